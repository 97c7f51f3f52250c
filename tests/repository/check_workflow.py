#!/usr/bin/python3
"""The Windows workflow parses, and runs what the documentation tells a
person to run: README's command that builds the release (its Commands
table) in a debian:12 container, whose dist/ goes to the Windows job; there,
on windows-latest, docs/windows.md's command that runs the test bundle,
found by the name make_bundle.py gives the bundle's folder, and the report
kept even when a test failed; Pillow installed before, only where Python's
py launcher is.

  check_workflow.py --repo DIR
"""

import argparse
import fnmatch
import re
import sys
import unittest
from pathlib import Path

import yaml

ARGS = None
ROW = re.compile(r"^\| (.+?) \| `([^`]+)` \|$", re.M)


def commands(markdown):
    """{what: command} of the two-column command tables of a Markdown file."""
    return {what: command for what, command in ROW.findall(markdown)}


def command_for(markdown, start):
    found = [command for what, command in commands(markdown).items() if what.startswith(start)]
    if len(found) != 1:
        raise AssertionError(f"{len(found)} command rows start with {start!r}")
    return found[0]


def step_lines(job):
    """(step index, line) of every line of every run: of a job."""
    return [(i, line.strip()) for i, step in enumerate(job.get("steps", []))
            for line in str(step.get("run", "")).splitlines()]


def uses(job, action):
    return [(i, step) for i, step in enumerate(job.get("steps", []))
            if str(step.get("uses", "")).startswith(action + "@")]


class WorkflowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        repo = Path(ARGS.repo)
        cls.repo = repo
        cls.workflow = yaml.safe_load((repo / ".github/workflows/windows.yml").read_text())
        cls.readme = (repo / "README.md").read_text(encoding="utf-8")
        cls.windows_doc = (repo / "docs/windows.md").read_text(encoding="utf-8")
        sys.path.insert(0, str(repo / "tests/bundle"))
        import make_bundle
        cls.bundle_folder = make_bundle.folder_name("9.99").rstrip("/")

    def jobs(self):
        jobs = self.workflow.get("jobs", {})
        self.assertEqual(sorted(jobs), ["build", "windows"])
        return jobs["build"], jobs["windows"]

    def test_runs_on_every_push(self):
        # YAML reads the key "on" as true.
        triggers = self.workflow.get("on", self.workflow.get(True))
        self.assertIn("push", triggers)

    def test_builds_with_readmes_release_command_in_debian_12(self):
        build, _ = self.jobs()
        command = command_for(self.readme, "build the release")
        self.assertTrue((self.repo / command.split()[0]).is_file(), command)
        self.assertTrue(str(build["runs-on"]).startswith("ubuntu-"))
        container = build.get("container")
        image = container.get("image") if isinstance(container, dict) else container
        self.assertEqual(image, "debian:12")
        runs = [i for i, line in step_lines(build) if line == command]
        self.assertTrue(runs, f"no step of the build runs {command!r}")
        checkout = uses(build, "actions/checkout")
        self.assertTrue(checkout and checkout[0][0] < runs[0], "no checkout before the build")
        uploads = [(i, step) for i, step in uses(build, "actions/upload-artifact")
                   if str(step["with"]["path"]).strip().rstrip("/") == "dist" and i > runs[0]]
        self.assertEqual(len(uploads), 1, "dist/ is not uploaded after the build")

    def test_runs_the_bundle_with_the_documented_command_and_keeps_the_report(self):
        build, windows = self.jobs()
        command = command_for(self.windows_doc, "run every test of the bundle")
        self.assertTrue((self.repo / "tests/bundle" / command).is_file(), command)
        self.assertEqual(windows["runs-on"], "windows-latest")
        self.assertIn("build", windows.get("needs", []))
        uploaded = uses(build, "actions/upload-artifact")[0][1]["with"]["name"]
        downloads = uses(windows, "actions/download-artifact")
        self.assertEqual([step["with"]["name"] for _, step in downloads], [uploaded])

        runs = [i for i, line in step_lines(windows) if re.search(r"[\\/]" + re.escape(command) +
                                                                   r"\b", line)]
        self.assertEqual(len(runs), 1, f"{command} is not run once")
        # The bundle's folder, found by a pattern that matches the name it has.
        run_text = windows["steps"][runs[0]]["run"]
        patterns = re.findall(r"bundle/(peronta-[^)\s\\/]*)", run_text)
        self.assertTrue(patterns and all(fnmatch.fnmatch(self.bundle_folder, p) for p in patterns),
                        f"{patterns} against {self.bundle_folder}")

        kept = [(i, step) for i, step in uses(windows, "actions/upload-artifact")
                if "test-report.txt" in str(step["with"]["path"])]
        self.assertEqual(len(kept), 1, "the report is not uploaded")
        index, step = kept[0]
        self.assertGreater(index, runs[0])
        self.assertEqual(str(step.get("if", "")).strip("${} "), "always()")


    def test_installs_pillow_only_where_the_py_launcher_is(self):
        # Without py the runner skips the scenarios with that reason; the
        # install must not fail the job before the tests run.
        _, windows = self.jobs()
        command = command_for(self.windows_doc, "run every test of the bundle")
        steps = windows.get("steps", [])
        installs = [i for i, step in enumerate(steps)
                    if re.search(r"\bpip install\b.*\bpillow\b", str(step.get("run", "")), re.I)]
        runs = [i for i, line in step_lines(windows) if command in line]
        self.assertEqual(len(installs), 1, "Pillow is not installed once")
        self.assertTrue(runs and installs[0] < runs[0], "Pillow is installed after the tests")
        text = str(steps[installs[0]]["run"])
        guard = re.search(r"if \(-not \(Get-Command py\b[^)]*\)\)\s*\{[^}]*\bexit 0\b[^}]*\}", text)
        self.assertTrue(guard, f"no check for py before the install:\n{text}")
        self.assertLess(guard.end(), re.search(r"\bpip install\b", text).start(), text)
        self.assertEqual(steps[installs[0]].get("shell"), "pwsh")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

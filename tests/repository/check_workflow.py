#!/usr/bin/python3
"""The Windows workflow is valid for GitHub Actions and runs what the
documentation tells a person to run.

- Valid: the workflow schema's validator (the npm package that
  scripts/setup.sh installs) accepts it, and refuses a copy with an unknown
  key or a misspelt runs-on, so that a validator that accepts anything
  fails too; every job runs on a label that GitHub hosts.
- What it runs: README's command that builds the release (its Commands
  table) in a debian:12 container, whose dist/ goes to the Windows job;
  there, on windows-latest, docs/testing.md's command that runs the test
  bundle, as that page says CI runs it, found by the name make_bundle.py
  gives the bundle's folder, and the report kept even when a test failed;
  Pillow installed before, only where Python's py launcher is.

  check_workflow.py --repo DIR --validator PATH
"""

import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import yaml

ARGS = None
# The labels of GitHub's own runners; a job on any other waits for a
# self-hosted runner that this project does not have.
HOSTED_LABELS = {
    "ubuntu-latest", "ubuntu-24.04", "ubuntu-22.04", "ubuntu-24.04-arm", "ubuntu-22.04-arm",
    "windows-latest", "windows-2025", "windows-2022", "windows-11-arm",
    "macos-latest", "macos-15", "macos-14", "macos-13",
}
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
        cls.testing_doc = (repo / "docs/testing.md").read_text(encoding="utf-8")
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
        command = command_for(self.testing_doc, "run every test of the bundle")
        self.assertTrue((self.repo / "tests/bundle" / command).is_file(), command)
        self.assertEqual(windows["runs-on"], "windows-latest")
        self.assertIn("build", windows.get("needs", []))
        uploaded = uses(build, "actions/upload-artifact")[0][1]["with"]["name"]
        downloads = uses(windows, "actions/download-artifact")
        self.assertEqual([step["with"]["name"] for _, step in downloads], [uploaded])

        runs = [i for i, line in step_lines(windows) if re.search(r"[\\/]" + re.escape(command) +
                                                                   r"\b", line)]
        self.assertEqual(len(runs), 1, f"{command} is not run once")
        # As the documentation says CI runs it: a window not tested fails.
        on_ci = command_for(self.testing_doc, "on CI")
        self.assertTrue(on_ci.startswith(command + " "), on_ci)
        self.assertTrue(any(re.search(r'[\\/]' + re.escape(command) + r'"? ' +
                                      re.escape(on_ci[len(command) + 1:]) + r"$", line)
                            for i, line in step_lines(windows) if i == runs[0]),
                        f"the workflow does not run {on_ci!r}")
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
        command = command_for(self.testing_doc, "run every test of the bundle")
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


class SchemaTest(unittest.TestCase):
    def validate(self, text):
        """The validator's exit code and output for a workflow's text."""
        if not os.access(ARGS.validator, os.X_OK):
            self.fail(f"no workflow validator at {ARGS.validator}: run scripts/setup.sh")
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "workflow.yml"
            path.write_text(text, encoding="utf-8")
            done = subprocess.run([ARGS.validator, str(path)], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    @classmethod
    def setUpClass(cls):
        cls.text = (Path(ARGS.repo) / ".github/workflows/windows.yml").read_text(encoding="utf-8")

    def test_workflow_matches_the_actions_schema(self):
        code, output = self.validate(self.text)
        self.assertEqual(code, 0, output)

    def test_validator_refuses_an_unknown_key_and_a_misspelt_runs_on(self):
        broken = {
            "runs-on misspelt": ("    runs-on: windows-latest", "    run-on: windows-latest"),
            "unknown key": ("    needs: build", "    needs: build\n    needz: build"),
        }
        for what, (line, wrong) in broken.items():
            with self.subTest(what):
                self.assertIn(line, self.text)
                code, _ = self.validate(self.text.replace(line, wrong))
                self.assertNotEqual(code, 0)

    def test_jobs_run_on_runners_github_hosts(self):
        jobs = yaml.safe_load(self.text).get("jobs", {})
        for name, job in jobs.items():
            with self.subTest(job=name):
                self.assertIn(job.get("runs-on"), HOSTED_LABELS)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--validator", required=True,
                        help="the action-validator command that scripts/setup.sh installs")
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

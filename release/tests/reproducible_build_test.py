#!/usr/bin/python3
"""Two fresh clones of the commit, at two different paths, built one after
the other by scripts/package.sh under different time zones, locales and
umasks, write the same bytes: both builds' exes and zips, SHA256SUMS, the
buildinfo and the test bundle.

  reproducible_build_test.py --repo DIR --work DIR [--compare-tree]

With --compare-tree, the repository's own release (the build under test)
must have the same bytes too. A tree with uncommitted changes to tracked
files is not the commit, so that comparison cannot be made: the test then
exits with SKIP (ctest's SKIP_RETURN_CODE) and names the changed files,
once the clones have agreed.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

# Different lengths, spaces and Japanese: a path that leaks into the output
# shows up as a difference.
CLONES = [
    ("一つ目", {"TZ": "UTC", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, 0o022),
    ("二つ目 の/もっと 深い フォルダー",
     {"TZ": "America/Los_Angeles", "LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8"}, 0o077),
]
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from dist_layout import (BUILDINFO, BUILDS, EXE_NAME, RELEASE_BUILD, SUMS, TEST_BUNDLE,  # noqa
                         release_zip)

# What package.sh leaves, and each build's exe where its build made it.
OUTPUTS = ([f"dist/{release_zip(arch)}" for arch in BUILDS] +
           [f"dist/{SUMS}", f"build/{BUILDS[RELEASE_BUILD]['preset']}/{TEST_BUNDLE}"] +
           [f"build/{build['preset']}/dialog/{EXE_NAME}" for build in BUILDS.values()])
SKIP = 77


def run(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace")[-4000:])
        raise SystemExit(f"{' '.join(command)} failed in {cwd}")
    return result.stdout.decode("utf-8", "replace")


def release_digests(tree):
    """SHA-256 of a tree's release outputs."""
    return {name: hashlib.sha256((tree / name).read_bytes()).hexdigest() for name in OUTPUTS}


def buildinfo(tree):
    """The tools a rebuilder must match, as package.sh wrote them; checked
    for the sums and the packages the bytes depend on."""
    sums = (tree / "dist" / SUMS).read_text(encoding="utf-8").splitlines()
    text = (tree / "dist" / BUILDINFO).read_text(encoding="utf-8")
    wanted = sums + [" python3 (= ", " zlib1g (= ", " zlib: "]
    for build in BUILDS.values():
        wanted += [f" g++-mingw-w64-{build['debian']}-win32 (= ",
                   f" binutils-mingw-w64-{build['debian']} (= ", f" {build['triplet']}-ld: "]
    for line in wanted:
        if line not in text:
            raise SystemExit(f"FAILED: {BUILDINFO} lacks {line!r}")
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--compare-tree", action="store_true",
                        help="also compare the repository's own release, when it is clean")
    args = parser.parse_args()
    repo, work = Path(args.repo).resolve(), Path(args.work).resolve()
    commit = run(["git", "rev-parse", "HEAD"], repo).strip()
    shutil.rmtree(work, ignore_errors=True)

    clone_digests = []
    buildinfos = []
    started = None
    for path, settings, umask in CLONES:
        # A build that let the clock in would differ from one a few seconds
        # later (zip times count in steps of two seconds).
        if started is not None:
            time.sleep(max(0.0, started + 3 - time.monotonic()))
        started = time.monotonic()
        clone = work / path
        clone.parent.mkdir(parents=True, exist_ok=True)
        run(["git", "clone", "--quiet", "--no-local", str(repo), str(clone)], work)
        run(["git", "checkout", "--quiet", "--detach", commit], clone)
        env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
        env.update(settings)
        previous_umask = os.umask(umask)
        try:
            run(["scripts/package.sh"], clone, env)
        finally:
            os.umask(previous_umask)
        clone_digests.append(release_digests(clone))
        buildinfos.append(buildinfo(clone))
        print(f"{clone}:")
        for name, digest in clone_digests[-1].items():
            print(f"  {digest}  {name}")

    first_digests, second_digests = clone_digests
    failed = first_digests != second_digests
    if failed:
        print("FAILED: the two clones wrote different bytes")
    if buildinfos[0] != buildinfos[1]:
        print("FAILED: the two clones wrote different buildinfo files")
        failed = True

    changed = []
    if args.compare_tree:
        status = run(["git", "status", "--porcelain", "--untracked-files=no"], repo)
        changed = status.splitlines()
        if not changed:
            own = release_digests(repo)
            print(f"{repo}: " + ", ".join(f"{n} {d[:12]}" for n, d in own.items()))
            if own != first_digests:
                print("FAILED: the tree's own release differs from the clones'")
                failed = True
    if failed:
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(f"commit {commit[:12]} gives the same bytes in both clones")
    if changed:
        print("skipped: the tree's own release was not compared with the clones': tracked "
              "files have uncommitted changes, so the build under test is not the commit:")
        print("\n".join("  " + line for line in changed))
        return SKIP
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

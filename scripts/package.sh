#!/usr/bin/env bash
# Builds the exe through the windows preset and writes the release:
# dist/peronta-<version>.zip and dist/SHA256SUMS, and beside them
# dist/peronta-<version>.buildinfo, the tools a rebuilder must match. Two
# runs on one commit with those tools, in any folder and at any time, write
# the same bytes. Also copies the test bundle for a real Windows,
# dist/peronta-<version>-tests.zip (unpack it there, run run-tests.cmd).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target release_archive test_bundle
version=$(sed -n 's/^#define PERONTA_VERSION_TEXT "\(.*\)"$/\1/p' resources/version.h)
[ -n "$version" ] || { echo "no PERONTA_VERSION_TEXT in resources/version.h" >&2; exit 1; }
cp "build/windows/peronta-$version-tests.zip" dist/
# The interpreter that wrote the zip, so that its zlib is the one named.
/usr/bin/python3 release/write_buildinfo.py --dist dist --repo .
echo "Written in $PWD/dist/, with SHA256SUMS:"
cat dist/SHA256SUMS
echo "and the test bundle:"
(cd dist && sha256sum "peronta-$version-tests.zip")
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "warning: the tree has uncommitted changes, so no commit rebuilds these bytes" >&2
fi

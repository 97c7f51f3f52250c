#!/usr/bin/env bash
# Builds both Windows builds through the windows preset (which builds the
# 32-bit one too) and writes the release into dist/: a zip for each build,
# SHA256SUMS over both, and beside them the buildinfo, the tools a
# rebuilder must match. Two runs on one commit with those tools, in any
# folder and at any time, write the same bytes. Also copies the test bundle
# for a real Windows (unpack it there, run run-tests.cmd). The names are
# release/dist_layout.py's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target release_sums test_bundle
bundle=$(/usr/bin/python3 release/dist_layout.py test-bundle)
cp "build/windows/$bundle" dist/
# The interpreter that wrote the zips, so that its zlib is the one named.
/usr/bin/python3 release/write_buildinfo.py --dist dist --repo .
echo "Written in $PWD/dist/, with SHA256SUMS:"
cat dist/SHA256SUMS
echo "and the test bundle:"
(cd dist && sha256sum "$bundle")
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "warning: the tree has uncommitted changes, so no commit rebuilds these bytes" >&2
fi

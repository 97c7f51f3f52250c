#!/usr/bin/env bash
# Builds everything and runs every test: the portable core natively (plain,
# with sanitizers, and under the fuzzer for about a minute), then the Windows
# build under Wine on a private display: unit tests, executable checks and
# end-to-end runs of the real program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

presets=$(cmake --list-presets=configure 2>/dev/null | sed -n 's/^ *"\([^"]*\)".*/\1/p')
has_preset() { grep -qx "$1" <<<"$presets"; }

for preset in host host-asan fuzz; do
  has_preset "$preset" || continue
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== windows"
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/with-display.sh ctest --preset windows

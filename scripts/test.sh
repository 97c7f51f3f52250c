#!/usr/bin/env bash
# Builds everything and runs every test: the portable core natively (plain,
# with sanitizers, and under the fuzzer for about a minute), then both
# Windows builds, 64-bit and 32-bit, under Wine on a private display: unit
# tests, executable checks and end-to-end runs of each real program, in one
# ctest run whose summary is the last line.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

# As many tests at once as there are CPUs, up to the test presets' own
# number (CMakePresets.json): the tests that drive a window take the one
# desktop in turn whatever the number.
jobs=$(python3 -c 'import json, sys; print(max(p["execution"]["jobs"] for p in json.load(sys.stdin)["testPresets"]))' <CMakePresets.json)
[ "$jobs" -gt "$(nproc)" ] && jobs=$(nproc)

presets=$(cmake --list-presets=configure 2>/dev/null | sed -n 's/^ *"\([^"]*\)".*/\1/p')
has_preset() { grep -qx "$1" <<<"$presets"; }

for preset in host host-asan fuzz; do
  has_preset "$preset" || continue
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs"
done

# The windows preset builds the 32-bit build (windows-x86) too, and its
# ctest runs the tests of both.
echo "== windows and windows-x86"
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/with-display.sh ctest --preset windows -j "$jobs"

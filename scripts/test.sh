#!/usr/bin/env bash
# Builds everything and runs every test: the portable core natively (plain,
# with sanitizers, and under the fuzzer for about a minute), then both
# Windows builds, 64-bit and 32-bit, under Wine on private displays: unit
# tests, executable checks and end-to-end runs of each real program, in one
# ctest run whose summary is the last line.
#
#   scripts/test.sh [--quick]
#
# --quick is the loop for the change at hand: the host build's tests and the
# Windows unit tests and checks of both builds, without the sanitizer and
# fuzz builds, the tests that drive windows on a desktop (the scenarios, the
# hardening runs, the bundle) and the rebuild of the release in two clones.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

quick=
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

scripts/setup.sh

# As many tests at once as there are CPUs; the tests that drive windows
# wait for a desktop, of which scripts/with-display.sh starts one a CPU.
jobs=$(nproc)

presets=$(cmake --list-presets=configure 2>/dev/null | sed -n 's/^ *"\([^"]*\)".*/\1/p')
has_preset() { grep -qx "$1" <<<"$presets"; }

host_presets=(host host-asan fuzz)
[ -n "$quick" ] && host_presets=(host)
for preset in "${host_presets[@]}"; do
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
if [ -n "$quick" ]; then
  PERONTA_DESKTOP_COUNT=0 scripts/with-display.sh \
    ctest --preset windows -j "$jobs" --label-exclude '^(desktop|rebuild)$'
else
  scripts/with-display.sh ctest --preset windows -j "$jobs"
fi

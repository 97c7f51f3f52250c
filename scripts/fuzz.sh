#!/usr/bin/env bash
# Fuzzes the Data.txt reader and its line splitting, or the reading of a
# command line and its failure box, for as long as asked:
#   scripts/fuzz.sh [seconds] [reader|command_line] [libFuzzer options...]
# seconds defaults to 600, the target to reader; 0 runs until stopped
# (Ctrl+C). For example `scripts/fuzz.sh 3600 command_line -fork=8` uses
# eight processes for an hour. Inputs that add coverage collect in the build
# tree, a failing input is written to <build>/tools/fuzz/<target>_artifacts/
# and named in the output; give that file to the fuzz program as its only
# argument to run it again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-600}
[ $# -gt 0 ] && shift
target=reader
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  target=$1
  shift
fi
case $target in
  reader) seeds=tools/fuzz/corpus ;;
  command_line) seeds=tools/fuzz/command_line_corpus ;;
  *) echo "no fuzz target $target: reader or command_line" >&2; exit 2 ;;
esac
build=${FUZZ_BUILD_DIR:-build/fuzz}

scripts/setup.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${target}_fuzz"

fuzz=$build/tools/fuzz
mkdir -p "$fuzz/${target}_corpus" "$fuzz/${target}_artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz/${target}_artifacts/" "$@" \
  "$fuzz/${target}_corpus" "$seeds"

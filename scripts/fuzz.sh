#!/usr/bin/env bash
# Fuzzes the Data.txt reader and its line splitting for as long as asked:
#   scripts/fuzz.sh [seconds] [libFuzzer options...]
# seconds defaults to 600; 0 runs until stopped (Ctrl+C). For example
# `scripts/fuzz.sh 3600 -fork=8` uses eight processes for an hour. Inputs that
# add coverage collect in the build tree, a failing input is written to
# <build>/tools/fuzz/artifacts/ and named in the output; give that file to
# the fuzz program as its only argument to run it again.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-600}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-build/fuzz}

scripts/setup.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target reader_fuzz

fuzz=$build/tools/fuzz
mkdir -p "$fuzz/corpus" "$fuzz/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$fuzz/reader_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/" "$@" \
  "$fuzz/corpus" tools/fuzz/corpus

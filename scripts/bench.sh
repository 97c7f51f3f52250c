#!/usr/bin/env bash
# Builds what the benchmarks need and prints every figure in one table: the
# start-up of the real exe under Wine against a bare window and against the
# floor window of its job (time to a visible window, peak working set), the
# size of the shipped exe and where its bytes go (from the linker's map), and
# the host reader benchmark's throughput.
#
#   scripts/bench.sh [ROUNDS]      (61 rounds per case unless given)
#
# Both Windows builds, each against a bare and a floor window built for its
# own architecture. WINDOWS_BUILD_DIR, WINDOWS_X86_BUILD_DIR and HOST_BUILD_DIR
# choose the build folders (default: the presets' own); BENCH_CASES, a regex
# of case labels, runs only those cases (the bare window always).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rounds=${1:-61}
# Absolute, so that folders given as absolute paths work too.
windows_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-build/windows}")
windows_x86_dir=$(realpath -m "${WINDOWS_X86_BUILD_DIR:-build/windows-x86}")
host_dir=$(realpath -m "${HOST_BUILD_DIR:-build/host}")

scripts/setup.sh

cmake --preset windows -B "$windows_dir" >/dev/null
cmake --build "$windows_dir" --target peronta bench_helpers
cmake --preset windows-x86 -B "$windows_x86_dir" >/dev/null
cmake --build "$windows_x86_dir" --target peronta bench_helpers

reader_output=$host_dir/reader-benchmark.txt
rm -f "$reader_output"
cmake --preset host -B "$host_dir" >/dev/null
if cmake --build "$host_dir" --target help | grep -q '^benchmark:'; then
  echo "== reader benchmark (host)"
  cmake --build "$host_dir" --target benchmark | tee "$reader_output"
else
  echo "== no reader benchmark in the host build (Google Benchmark missing?)"
fi

# Each build's figures against the targets of tools/bench/targets.py.
for build in x64:"$windows_dir" x86:"$windows_x86_dir"; do
  name=${build%%:*} dir=${build#*:}
  echo "== where the $name exe's bytes go (its linker map)"
  /usr/bin/python3 tools/bench/exe_size.py --map "$dir/dialog/peronta.map" \
    --exe "$dir/dialog/ペロンタ.exe" --members 12

  echo "== start-up benchmark of the $name build (Wine, $rounds rounds)"
  helpers=$dir/test-programs
  PERONTA_DESKTOP_COUNT=0 scripts/with-display.sh /usr/bin/python3 tools/bench/startup_bench.py \
    --bench "$helpers/startup_bench.exe" --exe "$dir/dialog/ペロンタ.exe" \
    --bare "$helpers/bare_window.exe" --floor "$helpers/floor_window.exe" \
    --scripts "$PWD/scripts" --work "$dir/bench-work" \
    --runs "$rounds" --reader-output "$reader_output" --build "$name" \
    ${BENCH_CASES:+--cases "$BENCH_CASES"}
done

#!/usr/bin/env bash
# Builds what the benchmarks need and prints every figure in one table: the
# start-up of the real exe under Wine against a bare window (time to a
# visible window, peak working set), the size of the shipped exe and where
# its bytes go (from the linker's map), and the host reader benchmark's
# throughput.
#
#   scripts/bench.sh [ROUNDS]      (61 rounds per case unless given)
#
# WINDOWS_BUILD_DIR and HOST_BUILD_DIR choose the build folders (default:
# the presets' own).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rounds=${1:-61}
# Absolute, so that folders given as absolute paths work too.
windows_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-build/windows}")
host_dir=$(realpath -m "${HOST_BUILD_DIR:-build/host}")

scripts/setup.sh

cmake --preset windows -B "$windows_dir" >/dev/null
cmake --build "$windows_dir" --target peronta bench_helpers

reader_output=$host_dir/reader-benchmark.txt
rm -f "$reader_output"
cmake --preset host -B "$host_dir" >/dev/null
if cmake --build "$host_dir" --target help | grep -q '^benchmark:'; then
  echo "== reader benchmark (host)"
  cmake --build "$host_dir" --target benchmark | tee "$reader_output"
else
  echo "== no reader benchmark in the host build (Google Benchmark missing?)"
fi

echo "== where the exe's bytes go (its linker map)"
/usr/bin/python3 dialog/bench/exe_size.py --map "$windows_dir/dialog/peronta.map" \
  --exe "$windows_dir/dialog/ペロンタ.exe" --members 12

echo "== start-up benchmark (Wine, $rounds rounds)"
helpers=$windows_dir/dialog/bench
scripts/with-display.sh /usr/bin/python3 dialog/bench/startup_bench.py \
  --bench "$helpers/startup_bench.exe" --exe "$windows_dir/dialog/ペロンタ.exe" \
  --bare "$helpers/bare_window.exe" --scripts "$PWD/scripts" --work "$helpers/work" \
  --runs "$rounds" --reader-output "$reader_output"

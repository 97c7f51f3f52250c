#!/usr/bin/env bash
# Builds the program and starts it under Wine with the sample Data.txt. With
# no display it runs on a private Xvfb, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target peronta

if [ -n "${DISPLAY:-}" ]; then
  source scripts/wine-env.sh
  wine_prefix_ready
  cd dist
  exec wine ペロンタ.exe
fi

screenshot=$PWD/build/run-screenshot.png
scripts/with-display.sh bash -c '
  cd dist
  wine ペロンタ.exe &
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "プログラムの強制終了" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1
  import -window root "$1"
' run "$screenshot"
echo "No display: the program ran on a private Xvfb. Screenshot: $screenshot"

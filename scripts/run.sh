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
window_shot=$PWD/build/run-window.png
PERONTA_DESKTOP_COUNT=0 scripts/with-display.sh bash -c '
  cd dist
  wine ペロンタ.exe &
  window=
  # The X window of ours, for a picture cut from the X screen: Linux looking
  # at Wine, which only this script does with xdotool.
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^プログラムの強制終了$" 2>/dev/null | tail -1)
    [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 1
  import -window root "$1"
  # The window alone with a margin of desktop, as docs/screenshot.png shows it.
  if [ -n "$window" ]; then
    # xwininfo: xdotool doubles the offset of a window inside Wine'"'"'s desktop.
    geometry=$(xwininfo -id "$window")
    x=$(sed -n "s/.*Absolute upper-left X: *//p" <<<"$geometry")
    y=$(sed -n "s/.*Absolute upper-left Y: *//p" <<<"$geometry")
    width=$(sed -n "s/^ *Width: *//p" <<<"$geometry")
    height=$(sed -n "s/^ *Height: *//p" <<<"$geometry")
    convert "$1" -crop "$((width + 24))x$((height + 24))+$((x - 12))+$((y - 12))" +repage "$2"
  fi
' run "$screenshot" "$window_shot"
echo "No display: the program ran on a private Xvfb. Screenshot: $screenshot"
[ -f "$window_shot" ] && echo "The window alone: $window_shot"

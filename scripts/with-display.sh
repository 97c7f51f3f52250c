#!/usr/bin/env bash
# Runs a command with private Xvfb displays and the project's Wine prefix,
# then ends every process it started, even when the command fails.
#
# The command itself gets the main display and the project's prefix, where
# the tests that need no desktop of their own run. Beside it come the
# desktops that ctest hands out to the tests that drive windows (the
# resource "desktop", taken by scripts/on-desktop.sh): each an Xvfb display
# of its own with a copy of the prefix and a wineserver of its own, so that
# the focus, the foreground, the clipboard and the registry are never
# shared. As many as the machine can hold, one a CPU as far as memory goes;
# PERONTA_DESKTOP_COUNT sets the number (0 for none).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_without_randomization "$0" "$@"

# What one desktop takes at most while a test drives it: its Xvfb, its
# wineserver with Wine's services and desktop, the program, the probe and
# the driver.
desktop_mib=400
count=${PERONTA_DESKTOP_COUNT:-}
if [ -z "$count" ]; then
  available_mib=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  count=$(nproc)
  [ $((available_mib / desktop_mib)) -lt "$count" ] && count=$((available_mib / desktop_mib))
  [ "$count" -lt 1 ] && count=1
fi

# The desktops' folder sits beside the prefix, so that their copies can
# share its system folders' files. One left by a run that was killed (its
# id is in the name) goes first, with the servers of its prefixes.
parent=$(dirname "$WINEPREFIX")
mkdir -p "$parent"
for stale in "$parent"/desktops.*; do
  [ -d "$stale" ] || continue
  id=${stale##*.}
  [ -d "/proc/$id" ] && continue
  for prefix in "$stale"/*/prefix; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  done
  rm -rf "$stale"
done
folder=$parent/desktops.$$
mkdir -p "$folder/main"

# Each display's folder gets its prefix (main's is the project's) and its
# display's name.
displays=("$folder/main")
for i in $(seq 1 "$count"); do
  mkdir -p "$folder/$i"
  displays+=("$folder/$i")
done
prefix_of() { if [ "$1" = "$folder/main" ]; then echo "$WINEPREFIX"; else echo "$1/prefix"; fi; }

xvfb_pids=()
cleanup() {
  local display pids=()
  for display in "${displays[@]}"; do
    WINEPREFIX=$(prefix_of "$display") wineserver -k >/dev/null 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${xvfb_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$folder"
}
trap cleanup EXIT

# Xvfb takes a free display number itself and writes it once it accepts
# connections. Picking one that merely looks free is a race: two runs
# started at once (other clones' test runs on the same machine) took the
# same number, and the second then drove the first one's display, its
# pointer and its X focus, and lost clicks and keys to it.
for display in "${displays[@]}"; do
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$display/number" \
    >/dev/null 2>&1 &
  xvfb_pids+=($!)
done

# The project's prefix, made once, then copied for each desktop: a copy
# takes a fraction of a second where making one takes twelve.
wine_prefix_ready
if [ "$count" -gt 0 ]; then
  python3 - "$repo_root/tests/helpers" "$WINEPREFIX" "${displays[@]:1}" <<'EOF' ||
import sys
sys.path.insert(0, sys.argv[1])
from harness import copy_prefix
for folder in sys.argv[3:]:
    copy_prefix(sys.argv[2], folder + "/prefix")
EOF
    { echo "the desktops' prefixes could not be made" >&2; exit 1; }
fi

for i in "${!displays[@]}"; do
  display=${displays[$i]} number=
  for _ in $(seq 400); do
    # The number is whole once its line has ended.
    if [ "$(wc -l <"$display/number")" -ge 1 ]; then number=$(tr -dc 0-9 <"$display/number"); break; fi
    kill -0 "${xvfb_pids[$i]}" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
  echo ":$number" >"$display/display"
done

# One server and Wine's services for the whole run on each display, detached
# from our output: otherwise each program's start leaves them holding ctest's
# pipe open.
on_display() {
  local display=$1
  shift
  DISPLAY=$(cat "$display/display") WINEPREFIX=$(prefix_of "$display") "$@"
}
booting=()
for display in "${displays[@]}"; do
  on_display "$display" bash -c 'wineserver -p; wine wineboot' </dev/null >/dev/null 2>&1 &
  booting+=($!)
done
wait "${booting[@]}"
# Wine closes a desktop a second after the last program on it has ended, and
# the next program to make a window starts it again, waiting at most 10 s:
# under load that can take longer, and the program then gets no display
# driver and cannot make its window. So each desktop is started once, here,
# and a program that never ends (cmd.exe reading a pipe that stays open)
# keeps it for the whole run.
for display in "${displays[@]}"; do
  exec {keep_alive}> >(on_display "$display" wine cmd.exe >/dev/null 2>&1)
  on_display "$display" wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
done
# Waiting for Wine's desktop window on the X display is a matter of Wine and
# X alone: the one use of xdotool left in the tests, which drive the program
# through window_probe.exe as on Windows.
for display in "${displays[@]}"; do
  for _ in $(seq 300); do
    on_display "$display" xdotool search --name "Wine desktop$" >/dev/null 2>&1 && break
    sleep 0.1
  done
done

# The desktops as ctest's resource spec file, which the windows test
# presets read from PERONTA_DESKTOPS_SPEC; scripts/on-desktop.sh finds each
# one's display and prefix in PERONTA_DESKTOPS.
export DISPLAY=$(cat "$folder/main/display")
export PERONTA_DESKTOPS=$folder PERONTA_DESKTOPS_SPEC=
if [ "$count" -gt 0 ]; then
  ids=$(seq 1 "$count" | sed 's/.*/{"id": "&", "slots": 1}/' | paste -sd,)
  echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desktop\": [$ids]}]}" \
    >"$folder/desktops.json"
  PERONTA_DESKTOPS_SPEC=$folder/desktops.json
fi
"$@"

#!/usr/bin/env bash
# Runs a command with a private Xvfb display and the project's Wine prefix,
# then ends every process it started, even when the command fails.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_without_randomization "$0" "$@"

display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

Xvfb ":$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

wine_prefix_ready
# One server and Wine's services for the whole run, detached from our output:
# otherwise each program's start leaves them holding ctest's pipe open.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
# Wine closes a desktop a second after the last program on it has ended, and
# the next program to make a window starts it again, waiting at most 10 s:
# under load that can take longer, and the program then gets no display
# driver and cannot make its window. So the desktop is started once, here,
# and a program that never ends (cmd.exe reading a pipe that stays open)
# keeps it for the whole run.
exec 8> >(exec wine cmd.exe >/dev/null 2>&1)
wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
# Waiting for Wine's desktop window on the X display is a matter of Wine and
# X alone: the one use of xdotool left in the tests, which drive the program
# through window_probe.exe as on Windows.
for _ in $(seq 300); do
  xdotool search --name "Wine desktop$" >/dev/null 2>&1 && break
  sleep 0.1
done
"$@"

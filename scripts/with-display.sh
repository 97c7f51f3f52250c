#!/usr/bin/env bash
# Runs a command with a private Xvfb display and the project's Wine prefix,
# then ends every process it started, even when the command fails.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_without_randomization "$0" "$@"

# Xvfb takes a free display number itself and writes it once it accepts
# connections. Picking one that merely looks free is a race: two runs
# started at once (other clones' test runs on the same machine) took the
# same number, and the second then drove the first one's display, its
# pointer and its X focus, and lost clicks and keys to it.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -f "$number_file"
}
trap cleanup EXIT
display=
for _ in $(seq 400); do
  # The number is whole once its line has ended.
  if [ "$(wc -l <"$number_file")" -ge 1 ]; then display=$(tr -dc 0-9 <"$number_file"); break; fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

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

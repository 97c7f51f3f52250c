#!/usr/bin/env bash
# Runs a test that drives windows on a desktop of its own, one of those that
# scripts/with-display.sh started: with that desktop's display and Wine
# prefix exported, so that the test and everything it starts find them
# there, and the project's prefix, which the desktop's copies, as
# PERONTA_PROJECT_PREFIX. ctest's command for such a test
# (peronta_add_desktop_test).
#
# The desktop is the one ctest gave the test (the resource "desktop",
# CTEST_RESOURCE_GROUP_0_DESKTOP is "id:N,slots:1"). A ctest that hands out
# no resources (no resource spec file) gets the first desktop free, waited
# for and held until the test ends. With no desktops the test skips (77);
# outside with-display.sh it runs as it is.
set -euo pipefail

[ -n "${PERONTA_DESKTOPS:-}" ] || exec "$@"

given=${CTEST_RESOURCE_GROUP_0_DESKTOP:-}
if [ -n "$given" ]; then
  id=${given#id:}
  id=${id%%,*}
  export PERONTA_PROJECT_PREFIX=$WINEPREFIX
  export DISPLAY=$(cat "$PERONTA_DESKTOPS/$id/display") WINEPREFIX=$PERONTA_DESKTOPS/$id/prefix
  exec "$@"
fi

# A lock for each desktop, held by flock itself (-o: not by the test's own
# processes, one of which may outlive it); 200 says it was taken.
desktops=("$PERONTA_DESKTOPS"/[0-9]*)
if [ ! -d "${desktops[0]}" ]; then
  echo "skipped: no desktop of its own to run on (PERONTA_DESKTOP_COUNT=0)"
  exit 77
fi
export PERONTA_PROJECT_PREFIX=$WINEPREFIX
while true; do
  for desktop in "${desktops[@]}"; do
    status=0
    DISPLAY=$(cat "$desktop/display") WINEPREFIX=$desktop/prefix \
      flock -n -o -E 200 "$desktop/taken" "$@" || status=$?
    [ "$status" -eq 200 ] || exit "$status"
  done
  sleep 0.2
done

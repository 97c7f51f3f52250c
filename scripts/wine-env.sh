# Sourced: the Wine environment the tests and the run command share, and a
# prefix of the project's own, made once and reused.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Which Windows the prefix is made like: unset, the project's own (a
# Japanese user's, elevated, UAC off); PERONTA_WINE_RUNNER=hosted, GitHub's
# hosted Windows runner (wine_prefix_as_runner), in a prefix of its own so
# that both kinds can stand side by side.
export PERONTA_WINE_RUNNER=${PERONTA_WINE_RUNNER:-}
case $PERONTA_WINE_RUNNER in
  '') export WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix} ;;
  hosted) export WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix-hosted} ;;
  *)
    echo "PERONTA_WINE_RUNNER=$PERONTA_WINE_RUNNER: unknown; leave it unset, or hosted" >&2
    exit 1
    ;;
esac
export WINEARCH=${WINEARCH:-win64}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEDEBUG=${WINEDEBUG:--all}
# The locale gives Wine its ANSI and OEM code pages: ja_JP.UTF-8 (932) is
# the user's; PERONTA_WINE_LANG=en_US.UTF-8 (1252) runs everything as on an
# English Windows, which the hosted runner is.
if [ "$PERONTA_WINE_RUNNER" = hosted ]; then
  export PERONTA_WINE_LANG=${PERONTA_WINE_LANG:-en_US.UTF-8}
else
  export PERONTA_WINE_LANG=${PERONTA_WINE_LANG:-ja_JP.UTF-8}
fi
export LANG=$PERONTA_WINE_LANG
export LC_ALL=$PERONTA_WINE_LANG

# Makes a new prefix a Windows like the one PERONTA_WINE_RUNNER names, in
# place of wineboot's first start: everything that makes a prefix
# "hosted" is here. GitHub's hosted Windows runner (its image's build
# scripts and its issues): an English Windows (the code page is the
# locale's, above); the account runneradmin, elevated, with UAC on but its
# prompt off (ConsentPromptBehaviorAdmin 0); TEMP and TMP in their 8.3
# form, C:\Users\RUNNER~1\AppData\Local\Temp; LongPathsEnabled 1; no new
# 8.3 names on its volumes (Wine makes short names all the same); a
# 1024x768 screen, which every prefix here has. Wine has no UAC and starts
# nothing elevated or not: the two values are for the bundle's report, and
# the stand-in tests of error 740 and 1223 run in both kinds.
wine_prefix_as_runner() {
  if [ "$PERONTA_WINE_RUNNER" != hosted ]; then
    DISPLAY= wine wineboot -i >/dev/null 2>&1 || true
    return
  fi
  # Wine names the profile after the Unix user of its first start, for good.
  DISPLAY= USER=runneradmin wine wineboot -i >/dev/null 2>&1 || true
  local profile=$WINEPREFIX/drive_c/users/runneradmin temp short
  mkdir -p "$profile/AppData/Local/Temp"
  temp='C:\users\runneradmin\AppData\Local\Temp'
  short=$(wine cmd /c "for %I in ($temp) do @echo %~sI" 2>/dev/null | tr -d '\r\n')
  [ -n "$short" ] && [ "$short" != "$temp" ] || {
    echo "Wine gave no short form of $temp (got '$short')" >&2
    return 1
  }
  local name
  for name in TEMP TMP; do
    wine reg add 'HKCU\Environment' /v "$name" /d "$short" /f >/dev/null 2>&1
  done
  local policies='HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System'
  wine reg add "$policies" /v EnableLUA /t REG_DWORD /d 1 /f >/dev/null 2>&1
  wine reg add "$policies" /v ConsentPromptBehaviorAdmin /t REG_DWORD /d 0 /f >/dev/null 2>&1
  local file_system='HKLM\System\CurrentControlSet\Control\FileSystem'
  wine reg add "$file_system" /v LongPathsEnabled /t REG_DWORD /d 1 /f >/dev/null 2>&1
  wine reg add "$file_system" /v NtfsDisable8dot3NameCreation /t REG_DWORD /d 1 /f >/dev/null 2>&1
}

# Makes the prefix on first use, as PERONTA_WINE_RUNNER asks (its .ready
# names the kind: a prefix of another kind, such as a copy, is made again);
# several callers may race for it.
wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ] || [ "$(cat "$WINEPREFIX/.ready")" != "$PERONTA_WINE_RUNNER" ]; then
      [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
      rm -rf "$WINEPREFIX"
      wine_prefix_as_runner || exit 1
      # A virtual desktop gives X a focus window for keystrokes and has Wine
      # draw the captions itself.
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
      wineserver -w
      printf %s "$PERONTA_WINE_RUNNER" >"$WINEPREFIX/.ready"
    fi
    # Wine draws the caption buttons with the Marlett symbol font. Debian's
    # Wine looks for fonts only in the prefix's Fonts folder and fontconfig's,
    # never in /usr/share/wine/fonts where fonts-wine puts Marlett, so it falls
    # back to a Japanese font and draws the letters "r", "0" and "1" instead.
    fonts=$WINEPREFIX/drive_c/windows/Fonts
    if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
      mkdir -p "$fonts"
      cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# The loader for a program: Debian's wine is the 32-bit one, which starts a
# 64-bit program through a 32-bit start.exe and a second loader; under load
# that start was seen to fail now and then ("ShellExecuteEx" failing with an
# internal error). A 64-bit program, given by its file, gets the 64-bit
# loader.
wine_loader() {
  local program=$1 offset machine
  if [ -f "$program" ] && [ "$(head -c 2 "$program")" = MZ ]; then
    offset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
    machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$program" | tr -d ' ')
    if [ "$machine" = 8664 ] && [ -x /usr/lib/wine/wine64 ]; then
      echo /usr/lib/wine/wine64
      return
    fi
  fi
  echo wine
}

# Debian's Wine has no preloader to reserve its fixed addresses before the
# kernel places anything else: with address-space randomization, a start now
# and then finds one taken and fails before the program's first instruction
# ("failed to map the shared user data", seen about once in three thousand
# starts here, more often under load). Without randomization the layout is
# the same on every start. Re-runs the calling script so, once, where the
# system allows it (a container's seccomp may not); everything it starts
# inherits it.
wine_without_randomization() {
  if [ -z "${PERONTA_NO_RANDOMIZE:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    export PERONTA_NO_RANDOMIZE=1
    exec setarch "$(uname -m)" -R "$@"
  fi
}

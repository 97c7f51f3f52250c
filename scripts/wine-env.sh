# Sourced: the Wine environment the tests and the run command share, and a
# prefix of the project's own, made once and reused.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix}
export WINEARCH=${WINEARCH:-win64}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEDEBUG=${WINEDEBUG:--all}
# The locale gives Wine its ANSI and OEM code pages: ja_JP.UTF-8 (932) is
# the user's; PERONTA_WINE_LANG=en_US.UTF-8 (1252) runs everything as on an
# English Windows.
export PERONTA_WINE_LANG=${PERONTA_WINE_LANG:-ja_JP.UTF-8}
export LANG=$PERONTA_WINE_LANG
export LC_ALL=$PERONTA_WINE_LANG

# Makes the prefix on first use; several callers may race for it.
wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      rm -rf "$WINEPREFIX"
      DISPLAY= wine wineboot -i >/dev/null 2>&1 || true
      # A virtual desktop gives X a focus window for keystrokes and has Wine
      # draw the captions itself.
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.ready"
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

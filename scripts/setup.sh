#!/usr/bin/env bash
# Installs what building, running and testing need, only what is missing:
# the one list of the project's packages. Safe to run again; uses sudo when
# not root.
set -euo pipefail

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-win32 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-win32 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32 wine64 xvfb xdotool x11-utils imagemagick
  fonts-ipafont-gothic fonts-wine locales
  python3 python3-pil python3-pefile python3-yaml
)
# Node.js and npm run the workflow's schema validator; a machine that has
# them from elsewhere keeps its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  arch_p=$p
  [ "$p" = wine32 ] && arch_p=wine32:i386
  dpkg-query -W -f='${Status}' "$arch_p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$arch_p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the locale: the Japanese one gives 932,
# which the tests run with; the English one gives 1252, for the test of a
# Windows whose code page is not Japanese's.
wanted_locales=()
for name in ja_JP en_US; do
  locale -a 2>/dev/null | grep -qi "^$name\.utf-\?8$" || wanted_locales+=("$name")
done
if [ ${#wanted_locales[@]} -gt 0 ]; then
  for name in "${wanted_locales[@]}"; do
    as_root sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen
fi

# The npm tools of the repository's checks, at the versions its lock file
# pins, in the build folder: installed again only when the lock changes.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
npm_tools=$repo_root/build/npm-tools
lock=$repo_root/tests/repository/package-lock.json
if ! cmp -s "$lock" "$npm_tools/package-lock.json" ||
   [ ! -x "$npm_tools/node_modules/.bin/action-validator" ]; then
  mkdir -p "$npm_tools"
  cp "$repo_root/tests/repository/package.json" "$lock" "$npm_tools/"
  (cd "$npm_tools" && npm ci --no-audit --no-fund --loglevel=error)
fi

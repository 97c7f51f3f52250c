#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix; ctest's emulator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
wine_prefix_ready
exec "$(wine_loader "$1")" "$@"

#!/usr/bin/env bash
# Puts each deliberate fault of tools/mutants/mutants.tsv into a scratch
# clone of HEAD, rebuilds, runs the tests that should catch it, and prints
# what caught each one, in the table's order; ends with "N passed, M
# failed". Several rows at once, each in a clone and on a desktop of its own
# (--workers N sets how many). Row ids as arguments run only those rows;
# --keep keeps the scratch folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
exec python3 tools/mutants/mutants.py "$@"

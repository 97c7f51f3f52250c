#!/usr/bin/env bash
# Puts one deliberate fault at a time from tools/mutants/mutants.tsv into a scratch
# clone of HEAD, rebuilds, runs the tests that should catch it, and prints
# what caught each one; ends with "N passed, M failed". Row ids as arguments
# run only those rows; --keep keeps the scratch folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh
exec python3 tools/mutants/mutants.py "$@"

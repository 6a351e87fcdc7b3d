#!/usr/bin/env bash
# Lexicon bundles on 5,000 terms and 20,000 rules against a database of the
# same size: import preview and apply beside sqlite3 importing the same rows
# in one transaction, and the export beside sqlite3 -json running the two
# SELECTs of the export.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
python3 "$ROOT/bench/lexicon_bundle_bench.py" "$ROOT/build/bin"

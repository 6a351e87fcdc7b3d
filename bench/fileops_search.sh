#!/usr/bin/env bash
# Welcome content search over 1,000,000 segment rows against the same LIKE
# query run by the sqlite3 program.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
python3 "$ROOT/bench/fileops_search.py" "$ROOT/build/bin/velto-desktop"

#!/usr/bin/env bash
# Segment save and file load timings (5,000 segments) against the sqlite3
# program, and FileDetail JSON write/read against python3's json module.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin"
python3 "$ROOT/bench/projects_save.py" "$BIN/velto-desktop"
if [ -x "$BIN/projects_json_bench" ]; then
  "$BIN/projects_json_bench"
fi

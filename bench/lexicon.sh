#!/usr/bin/env bash
# Glossary hot paths against reference tools in the same run: the bulk add
# (10,000 terms, 50,000 stored pairs) against sqlite3's .import, the hot-word
# build (20,000 terms) against the same SELECT in sqlite3, and the read of a
# 50,000-row xlsx against openpyxl's read-only load.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
# Debian's python3 carries python3-openpyxl (scripts/install-deps).
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
"$PY" "$ROOT/bench/lexicon_bench.py" "$ROOT/build/bin"

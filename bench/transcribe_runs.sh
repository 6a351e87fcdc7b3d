#!/usr/bin/env bash
# Asynchronous start (500 MB upload) against curl, and the finalize of a
# 10,000-segment job against python3 + sqlite3, both with the fake companion
# on 127.0.0.1:8741 (the port must be free).
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin"
python3 "$ROOT/bench/transcribe_runs.py" "$BIN/velto-desktop" "$BIN/fake_companion"

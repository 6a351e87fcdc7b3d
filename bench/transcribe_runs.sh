#!/usr/bin/env bash
# Asynchronous start (500 MB upload) against curl, and the finalize of a
# 10,000-segment job against python3 + sqlite3, both with the fake companion
# on 127.0.0.1:8741. That port belongs to the user's own companion, so the
# run moves into a private network namespace (root and unshare -n) and is
# skipped where it cannot.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
if [ -z "${VELTO_IN_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env VELTO_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$ROOT"
  fi
  echo "SKIPPED: needs a private network namespace (root and unshare -n) for the fake companion on 8741"
  exit 0
fi
BIN="$ROOT/build/bin"
python3 "$ROOT/bench/transcribe_runs.py" "$BIN/velto-desktop" "$BIN/fake_companion"

#!/usr/bin/env bash
# Served round trips under the writer loops: a page saving a 200-segment file
# in a loop and a page adding glossary terms in a loop, while a third page
# calls app_version and project_list; its round trips against the same round
# trips alone (goal: median within 2x, p99 <= 50 ms, max <= 200 ms), and the
# glossary writes' p99 under the save loop (goal <= 100 ms).
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_DATA_HOME="$WORK/data"
DATA="$XDG_DATA_HOME/studio.tarnowelde.velto"
project=$("$BIN" invoke create_empty_project '{"name":"bench"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
mkdir -p "$DATA/projects/$project"
ffmpeg -loglevel error -nostdin -f lavfi -i anullsrc=r=8000:cl=mono -t 200 -c:a pcm_s16le "$DATA/projects/$project/f.wav"
sqlite3 "$DATA/velto.sqlite3" "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms)
  VALUES ('bench-file', '$project', 'bench', 'paired', 'projects/$project/f.wav', 1, 1)"

"$BIN" --serve >"$WORK/out.txt" 2>"$WORK/err.txt" &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q "^Velto serving at " "$WORK/out.txt" 2>/dev/null && break; sleep 0.05; done
ADDRESS="$(sed -n 's/^Velto serving at //p' "$WORK/out.txt")"
[ -n "$ADDRESS" ] || { echo "served mode did not start: $(cat "$WORK/err.txt")" >&2; exit 1; }

python3 "$ROOT/bench/served_writers.py" "$ADDRESS" "$DATA/velto.sqlite3" bench-file

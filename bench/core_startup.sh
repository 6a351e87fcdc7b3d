#!/usr/bin/env bash
# Start-up on a data root with 1,000,000 segment rows versus an empty one:
# `invoke app_version` wall time, median of 15 runs each, and the ratio.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/empty" "$WORK/big"
XDG_DATA_HOME="$WORK/empty" "$BIN" invoke app_version >/dev/null
XDG_DATA_HOME="$WORK/big" "$BIN" invoke app_version >/dev/null
DB="$WORK/big/studio.tarnowelde.velto/velto.sqlite3"
sqlite3 "$DB" <<'SQL'
BEGIN;
INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms)
  SELECT 'f' || i, 'p', 'file ' || i || '.txt', 'text', 1, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO segments (file_id, idx, start_sec, end_sec, text, uid)
  SELECT 'f' || (i % 200), i / 200, i, i + 1, 'segment text number ' || i, lower(hex(randomblob(16))) FROM n;
COMMIT;
SQL
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_runs() {
  for _ in $(seq 15); do
    s=$(date +%s%N)
    XDG_DATA_HOME="$1" "$BIN" invoke app_version >/dev/null
    e=$(date +%s%N)
    echo $(( (e - s) / 1000 ))
  done | median
}
empty_us=$(time_runs "$WORK/empty")
big_us=$(time_runs "$WORK/big")
echo "startup empty: ${empty_us} us, with 1,000,000 segments: ${big_us} us"
awk -v a="$big_us" -v b="$empty_us" 'BEGIN { printf "ratio: %.2f (goal <= 1.5)\n", a / b }'

#!/usr/bin/env bash
# Start-up of `invoke app_version`: on an empty data root against a program
# that does nothing linked against libc and SQLite alone and against
# `sqlite3 DB 'select 1'` (interleaved, min/median/max of 101 runs each: a
# shared machine moves a median of 21 by a tenth), and
# on a data root with 1,000,000 segment rows against the empty one.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin/velto-desktop"
EMPTY="$ROOT/build/bin/velto-bench-empty-sqlite"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/empty" "$WORK/big"
# A command that uses the database creates and migrates it (app_version does not).
XDG_DATA_HOME="$WORK/empty" "$BIN" invoke project_list >/dev/null
XDG_DATA_HOME="$WORK/big" "$BIN" invoke project_list >/dev/null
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
EMPTY_DB="$WORK/empty/studio.tarnowelde.velto/velto.sqlite3"
python3 - "$BIN" "$EMPTY" "$EMPTY_DB" "$WORK/empty" "$WORK/big" <<'PY'
import os, statistics, subprocess, sys, time
binary, empty, empty_db, root_empty, root_big = sys.argv[1:]
EMPTY_PROGRAM, SQLITE, APP, APP_BIG = ("empty program (libc + SQLite)", "sqlite3 DB 'select 1'", "invoke app_version",
                                      "invoke app_version, 1,000,000 segments")
runs = {
    EMPTY_PROGRAM: ([empty], None),
    SQLITE: (["sqlite3", empty_db, "select 1"], None),
    APP: ([binary, "invoke", "app_version"], root_empty),
    APP_BIG: ([binary, "invoke", "app_version"], root_big),
}
times = {k: [] for k in runs}
for _ in range(101):  # interleaved: a busy moment of the machine hits every program alike
    for name, (argv, root) in runs.items():
        env = dict(os.environ, XDG_DATA_HOME=root) if root else None
        t0 = time.perf_counter()
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - t0)
med = {k: statistics.median(v) for k, v in times.items()}
for name, v in times.items():
    print(f"{name}: min {min(v) * 1e3:.2f} / median {med[name] * 1e3:.2f} / max {max(v) * 1e3:.2f} ms")
print(f"{APP} / {EMPTY_PROGRAM}: {med[APP] / med[EMPTY_PROGRAM]:.2f}x (goal <= 1.5x); / {SQLITE}: "
      f"{med[APP] / med[SQLITE]:.2f}x")
print(f"ratio 1,000,000 segments / empty data root: {med[APP_BIG] / med[APP]:.2f} (goal <= 1.5)")
PY

#!/usr/bin/env bash
# The diagnostics bundle over a 5 MiB database and ten 256 KiB logs through
# `invoke export_diagnostic_bundle`, against `sqlite3 .backup` plus
# `zip -q -6` of the same inputs; median of 3 alternating rounds and the
# ratio (goals: under 2 s, ratio <= 2). Then the member redaction on 1 MB
# and 8 MB of crowded log lines (goal: linear).
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

XDG="$WORK/xdg"
mkdir -p "$XDG"
# A command that uses the database creates and migrates it (app_build_info does not).
XDG_DATA_HOME="$XDG" "$BIN" invoke project_list >/dev/null
DATA="$XDG/studio.tarnowelde.velto"
# Transcript rows until the database file is just under 5 MiB.
python3 - "$DATA/velto.sqlite3" <<'PY'
import json, os, random, sqlite3, sys
path = sys.argv[1]
db = sqlite3.connect(path)
db.execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', 'bench', 1, 1)")
db.execute("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) VALUES ('f1', 'p1', 'f', 'text', 1, 1)")
rnd = random.Random(7)
words = ["转写", "校对", "访谈", "口述", "历史", "录音", "段落", "时间", "内容", "讲座"]
i = 0
while os.path.getsize(path) < 5_000_000:
    rows = []
    for _ in range(100):
        text = "".join(rnd.choice(words) for _ in range(40))
        rows.append(("f1", i, text, "u%d" % i))
        i += 1
    db.executemany("INSERT INTO segments (file_id, idx, text, uid) VALUES (?, ?, ?, ?)", rows)
    snap = json.dumps([{"uid": r[3], "text": r[2]} for r in rows[:10]], ensure_ascii=False)
    db.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p1', ?, 'save', ?)", (i, json.dumps({"count": 100})))
    db.execute("INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (last_insert_rowid(), 'f1', ?, 10)", (snap,))
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
size = os.path.getsize(path)
assert size <= 5242880, size
print("database bytes:", size)
PY
for n in 0 1 2 3 4 5 6 7 8 9; do
  python3 - "$DATA/logs/app$n.log" <<'PY'
import sys
line = '1700000000000\tINFO transcribe_done file_id=3f2a {"text":"校对后的内容","detail":"x"} url=https://h/x?key=abc\n'
with open(sys.argv[1], "w") as f:
    f.write(line * (262144 // len(line.encode()) + 1))
PY
done

ref=(); ours=()
run_ref() {
  local s; s=$(now_us)
  sqlite3 "$DATA/velto.sqlite3" ".backup '$WORK/copy.sqlite3'"
  (cd "$WORK" && zip -q -6 ref.zip copy.sqlite3 && cd "$DATA/logs" && zip -q -6 "$WORK/ref.zip" ./*.log)
  ref+=($(( $(now_us) - s ))); rm -f "$WORK/ref.zip" "$WORK/copy.sqlite3"
}
run_ours() {
  local s; s=$(now_us)
  echo "$WORK/ours.zip" > "$WORK/answers"
  XDG_DATA_HOME="$XDG" VELTO_DIALOG_SCRIPT="$WORK/answers" "$BIN" invoke export_diagnostic_bundle >/dev/null
  ours+=($(( $(now_us) - s ))); rm -f "$WORK/ours.zip"
}
for i in 1 2 3; do
  if (( i % 2 )); then run_ref; run_ours; else run_ours; run_ref; fi
done
r=$(printf '%s\n' "${ref[@]}" | median)
o=$(printf '%s\n' "${ours[@]}" | median)
echo "diagnostics bundle: ours ${o} us, sqlite3 .backup + zip -6 ${r} us"
awk -v o="$o" -v r="$r" 'BEGIN { printf "ratio ours/reference: %.2f (goal <= 2, ours < 2 s: %s)\n", o / r, (o < 2000000 ? "yes" : "no") }'

"$ROOT/build/bin/velto-bench-diagnostic-redact"

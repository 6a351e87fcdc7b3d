#!/usr/bin/env bash
# Relocating a library of 2,000 recordings (2 GB) to another file system
# (the data root on disk, the target on /dev/shm) against `cp -r` plus
# `rm -r` of the same tree. BENCH_RELOCATE_MB scales the total size.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin"
TOTAL_MB="${BENCH_RELOCATE_MB:-2048}"
FILES=2000
WORK="$(mktemp -d)"
SHM="$(mktemp -d /dev/shm/velto-bench-XXXXXX)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK" "$SHM"' EXIT
XDG="$WORK/xdg"; mkdir -p "$XDG"
DATA="$XDG/studio.tarnowelde.velto"
now_ms() { date +%s%3N; }

XDG_DATA_HOME="$XDG" "$BIN/velto-desktop" invoke create_empty_project '{"name":"bench"}' > /dev/null
# The library: 20 projects of 100 recordings each, rows pointing at them.
python3 - "$DATA" "$FILES" "$TOTAL_MB" <<'PY'
import hashlib, os, sqlite3, sys
data, files, total_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = total_mb * 1024 * 1024 // files
blob = os.urandom(size)
digest = hashlib.sha256(blob).hexdigest()
db = sqlite3.connect(os.path.join(data, "velto.sqlite3"))
for p in range(20):
    pid = f"p{p:02d}"
    db.execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?, ?, 1, 1)", (pid, pid))
    os.makedirs(os.path.join(data, "projects", pid), exist_ok=True)
    for f in range(files // 20):
        fid = f"{pid}f{f:03d}"
        with open(os.path.join(data, "projects", pid, fid + ".wav"), "wb") as out:
            out.write(blob)
        # Import provenance as an import records it, so start-up has nothing to back-fill.
        db.execute("INSERT INTO files (id, project_id, name, file_type, audio_path, import_content_sha256, "
                   "import_source_size, created_at_ms, updated_at_ms) VALUES (?, ?, ?, 'paired', ?, ?, ?, 1, 1)",
                   (fid, pid, fid, f"projects/{pid}/{fid}.wav", digest, size))
db.commit()
PY
sync

# The reference on a copy of the tree, which then takes its place again.
cp -r "$DATA/projects" "$WORK/projects-keep"; sync
s=$(now_ms); cp -r "$DATA/projects" "$SHM/ref-projects" && rm -r "$DATA/projects"; e=$(now_ms)
ref=$((e - s))
rm -rf "$SHM/ref-projects"
mv "$WORK/projects-keep" "$DATA/projects"; sync

mkdir -p "$SHM/target"
s=$(now_ms)
${WRAP:-} env XDG_DATA_HOME="$XDG" "$BIN/velto-desktop" invoke commit_media_base_dir_change \
  "{\"path\":\"$SHM/target\",\"relocate\":true}" > "$WORK/out.json"
e=$(now_ms)
ours=$((e - s))
moved=$(find "$SHM/target/projects" -type f | wc -l)
echo "relocate ${FILES} files (${TOTAL_MB} MB) to tmpfs: cp -r + rm -r ${ref} ms, commit_media_base_dir_change ${ours} ms (${moved} files arrived)"
awk -v a="$ours" -v b="$ref" 'BEGIN { printf "ratio relocation/(cp -r + rm -r): %.2f (goal <= 1.2)\n", a / b }'

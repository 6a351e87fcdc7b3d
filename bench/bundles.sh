#!/usr/bin/env bash
# Project bundles with large recordings.
# Export: a project with 1 GiB of audio (two recordings of noise, which
# deflate cannot shrink, as with compressed audio) through
# `invoke export_project_bundle`, against `zip -q -6 -X` of the same files;
# median of 3 alternating rounds and the ratio (goal <= 1.5).
# Import: a 2 GiB bundle through `invoke import_exchange_bundle_apply`, its
# peak RSS from /usr/bin/time -v (goal < 300 MB) and its wall time against
# `unzip -q -d` of the same bundle (goal <= 1.5).
# Shared recording: a library bundle of 200 files naming one audio entry,
# its import time (goal < 3 s) and the ffprobe children it starts (at most 1).
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin/velto-desktop"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# A data root with one project whose recordings add up to `mib` MiB.
make_library() {
  local xdg="$1" mib="$2" half root
  half=$(( mib / 2 ))
  mkdir -p "$xdg"
  XDG_DATA_HOME="$xdg" "$BIN" invoke project_list '{}' >/dev/null
  root="$xdg/studio.tarnowelde.velto"
  mkdir -p "$root/projects/p1"
  head -c $(( half * 1048576 )) /dev/urandom > "$root/projects/p1/f1.mp3"
  head -c $(( half * 1048576 )) /dev/urandom > "$root/projects/p1/f2.mp3"
  sqlite3 "$root/velto.sqlite3" "
    INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', 'bench', 1, 1);
    INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES
      ('f1', 'p1', 'one.mp3', 'paired', 'projects/p1/f1.mp3', 1, 1),
      ('f2', 'p1', 'two.mp3', 'paired', 'projects/p1/f2.mp3', 2, 2);"
}

export_bundle() {
  local xdg="$1" target="$2"
  echo "$target" > "$WORK/answers"
  XDG_DATA_HOME="$xdg" VELTO_DIALOG_SCRIPT="$WORK/answers" DISPLAY= WAYLAND_DISPLAY= "$BIN" invoke \
    export_project_bundle '{"projectId":"p1","fileId":"","defaultFilename":"b.zip","segments":[]}' >/dev/null
}

# --- export of 1 GiB ---
XDG1="$WORK/xdg1"
make_library "$XDG1" 1024
P1="$XDG1/studio.tarnowelde.velto/projects/p1"
ref=(); ours=()
run_ref() {
  local s; s=$(now_us)
  (cd "$P1" && zip -q -6 -X "$WORK/ref.zip" f1.mp3 f2.mp3)
  ref+=($(( $(now_us) - s ))); rm -f "$WORK/ref.zip"; sync
}
run_ours() {
  local s; s=$(now_us)
  export_bundle "$XDG1" "$WORK/ours.zip"
  ours+=($(( $(now_us) - s ))); rm -f "$WORK/ours.zip"; sync
}
sync
for i in 1 2 3; do
  if (( i % 2 )); then run_ref; run_ours; else run_ours; run_ref; fi
done
ref_us=$(printf '%s\n' "${ref[@]}" | median)
ours_us=$(printf '%s\n' "${ours[@]}" | median)
echo "export 1 GiB: zip -q -6 -X ${ref_us} us, export_project_bundle ${ours_us} us"
awk -v a="$ours_us" -v b="$ref_us" 'BEGIN { printf "ratio export: %.2f (goal <= 1.5)\n", a / b }'
rm -rf "$XDG1"

# --- import of 2 GiB ---
XDG2="$WORK/xdg2"
make_library "$XDG2" 2048
export_bundle "$XDG2" "$WORK/big.zip"
rm -rf "$XDG2"
echo "bundle: $(( $(stat -c %s "$WORK/big.zip") / 1048576 )) MiB"
XDG3="$WORK/xdg3"
mkdir -p "$XDG3"
XDG_DATA_HOME="$XDG3" "$BIN" invoke project_list '{}' >/dev/null
sync
s=$(now_us)
unzip -q "$WORK/big.zip" -d "$WORK/unzipped"
unzip_us=$(( $(now_us) - s ))
rm -rf "$WORK/unzipped"; sync
s=$(now_us)
XDG_DATA_HOME="$XDG3" /usr/bin/time -v -o "$WORK/time.txt" "$BIN" invoke import_exchange_bundle_apply \
  "{\"zipPath\":\"$WORK/big.zip\",\"resolutions\":[]}" >/dev/null
import_us=$(( $(now_us) - s ))
rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
echo "import 2 GiB: unzip -q -d ${unzip_us} us, import_exchange_bundle_apply ${import_us} us"
awk -v a="$import_us" -v b="$unzip_us" 'BEGIN { printf "ratio import: %.2f (goal <= 1.5)\n", a / b }'
awk -v k="$rss_kb" 'BEGIN { printf "import peak RSS: %.1f MB (goal < 300 MB)\n", k * 1024 / 1e6 }'
rm -rf "$XDG3"

# --- a library bundle of 200 files sharing one recording ---
# One nested project bundle whose 200 files all name the same audio entry
# (4 s of noise): its import, and the ffprobe children it starts (goal: the
# whole import under 3 s, ffprobe at most once).
ffmpeg -v error -nostdin -y -f lavfi -i "anoisesrc=d=4:c=white:r=8000" -ac 1 "$WORK/noise.wav"
python3 - "$WORK/noise.wav" "$WORK/shared.zip" <<'PY'
import io, json, sys, zipfile
audio = open(sys.argv[1], "rb").read()
files = [{"original_file_id": f"f{i:03d}", "name": f"录音{i:03d}", "file_type": "paired", "audio_entry": "audio/shared.wav"} for i in range(200)]
project = {"original_id": "p200", "name": "两百", "created_at_ms": 1, "updated_at_ms": 1}
manifest = {"kind": "velto_project_bundle", "version": 2, "exported_at_ms": 1, "project": project, "files": files}
document = {"name": "两百", "created_at_ms": 1, "updated_at_ms": 1,
            "files": [{"original_file_id": f["original_file_id"], "name": f["name"], "file_type": "paired", "segments": []} for f in files]}
nested = io.BytesIO()
with zipfile.ZipFile(nested, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("audio/shared.wav", audio)
    z.writestr("manifest.json", json.dumps(manifest, ensure_ascii=False))
    z.writestr("project.json", json.dumps(document, ensure_ascii=False))
library = {"kind": "velto_library_bundle", "version": 1, "exported_at_ms": 1,
           "projects": [{"original_id": "p200", "name": "两百", "entry": "projects/p200.zip"}]}
with zipfile.ZipFile(sys.argv[2], "w") as z:
    z.writestr("projects/p200.zip", nested.getvalue())
    z.writestr("manifest.json", json.dumps(library, ensure_ascii=False))
PY
XDG4="$WORK/xdg4"
shared_import() {
  rm -rf "$XDG4"; mkdir -p "$XDG4"
  XDG_DATA_HOME="$XDG4" "$BIN" invoke project_list '{}' >/dev/null
  XDG_DATA_HOME="$XDG4" "$@" "$BIN" invoke import_exchange_bundle_apply \
    "{\"zipPath\":\"$WORK/shared.zip\",\"resolutions\":[]}" >/dev/null
}
times=()
for i in 1 2 3; do
  s=$(now_us); shared_import env; times+=($(( $(now_us) - s )))
done
shared_us=$(printf '%s\n' "${times[@]}" | median)
files=$(sqlite3 "$XDG4/studio.tarnowelde.velto/velto.sqlite3" "SELECT count(*) FROM files WHERE duration_sec > 0")
echo "library bundle of 200 files sharing one recording ($(( $(stat -c %s "$WORK/shared.zip") / 1024 )) KB): import median of 3 ${shared_us} us, ${files} files with a duration (goal < 3 s)"
if command -v strace >/dev/null; then
  shared_import strace -f -qq -e trace=execve -o "$WORK/execve.txt"
  echo "ffprobe children of that import: $(grep -c 'ffprobe' "$WORK/execve.txt" || true) (goal at most 1)"
fi

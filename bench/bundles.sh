#!/usr/bin/env bash
# Project bundles with large recordings.
# Export: a project with 1 GiB of audio (two recordings of noise, which
# deflate cannot shrink, as with compressed audio) through
# `invoke export_project_bundle`, against `zip -q -6 -X` of the same files;
# median of 3 alternating rounds and the ratio (goal <= 1.5).
# Import: bundles of real recordings (a WAV and an MP3 made with ffmpeg) at
# 20 MiB and 2 GiB through `invoke import_exchange_bundle_apply`, against
# `unzip -q -d` of the same bundle (goal <= 1.2 at both, no ffprobe child),
# and the 2 GiB import's peak RSS from /usr/bin/time -v (goal < 300 MB).
# Shared recording: a library bundle of 200 files naming one audio entry,
# its import time (goal < 3 s) and the ffprobe children it starts (none).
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

# --- import of real recordings at 20 MiB and 2 GiB ---
# A WAV and an MP3 made with ffmpeg (a minute of pink noise each, looped by
# ffmpeg to the size; stereo 44.1 kHz, the MP3 at 320 kb/s), exported as one
# project bundle and imported into a fresh library, against `unzip -q -d` of
# the same bundle; median of alternating rounds (goal <= 1.2 at both sizes).
# An ffprobe that counts its starts stands in for the real one: both
# containers state their durations, so the import starts none.
ffmpeg -v error -nostdin -y -f lavfi -i "anoisesrc=d=60:c=pink:a=0.5:r=44100" -ac 2 -c:a pcm_s16le "$WORK/seed.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "anoisesrc=d=60:c=pink:a=0.5:r=44100" -ac 2 -c:a libmp3lame -b:a 320k \
  "$WORK/seed.mp3"
cat > "$WORK/ffprobe" <<SH
#!/bin/sh
echo "\$@" >> "$WORK/ffprobe-calls"
exec ffprobe "\$@"
SH
chmod +x "$WORK/ffprobe"
make_recordings_library() {
  local xdg="$1" mib="$2" half root
  half=$(( mib * 1048576 / 2 ))
  mkdir -p "$xdg"
  XDG_DATA_HOME="$xdg" "$BIN" invoke project_list '{}' >/dev/null
  root="$xdg/studio.tarnowelde.velto"
  mkdir -p "$root/projects/p1"
  ffmpeg -v error -nostdin -y -stream_loop -1 -i "$WORK/seed.wav" -c copy -fs "$half" "$root/projects/p1/f1.wav"
  ffmpeg -v error -nostdin -y -stream_loop -1 -i "$WORK/seed.mp3" -c copy -fs "$half" "$root/projects/p1/f2.mp3"
  sqlite3 "$root/velto.sqlite3" "
    INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', 'bench', 1, 1);
    INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES
      ('f1', 'p1', 'one.wav', 'paired', 'projects/p1/f1.wav', 1, 1),
      ('f2', 'p1', 'two.mp3', 'paired', 'projects/p1/f2.mp3', 2, 2);"
}
import_rounds() {
  local mib="$1" rounds="$2" zip="$WORK/real-$1.zip" xdg="$WORK/xdg-import" s i
  make_recordings_library "$WORK/xdg-src" "$mib"
  export_bundle "$WORK/xdg-src" "$zip"
  rm -rf "$WORK/xdg-src"
  rm -f "$WORK/ffprobe-calls"
  local unz=() imp=()
  run_unzip() {
    sync; s=$(now_us)
    unzip -q "$zip" -d "$WORK/unzipped"
    unz+=($(( $(now_us) - s ))); rm -rf "$WORK/unzipped"
  }
  run_import() {
    rm -rf "$xdg"; mkdir -p "$xdg"
    XDG_DATA_HOME="$xdg" "$BIN" invoke project_list '{}' >/dev/null
    sync; s=$(now_us)
    XDG_DATA_HOME="$xdg" VELTO_FFPROBE="$WORK/ffprobe" /usr/bin/time -v -o "$WORK/time.txt" "$BIN" invoke \
      import_exchange_bundle_apply "{\"zipPath\":\"$zip\",\"resolutions\":[]}" >/dev/null
    imp+=($(( $(now_us) - s )))
  }
  for (( i = 1; i <= rounds; i++ )); do
    if (( i % 2 )); then run_unzip; run_import; else run_import; run_unzip; fi
  done
  local unzip_us import_us rss_kb durations probes
  unzip_us=$(printf '%s\n' "${unz[@]}" | median)
  import_us=$(printf '%s\n' "${imp[@]}" | median)
  rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
  durations=$(sqlite3 "$xdg/studio.tarnowelde.velto/velto.sqlite3" "SELECT count(*) FROM files WHERE duration_sec > 0")
  probes=$( [ -f "$WORK/ffprobe-calls" ] && wc -l < "$WORK/ffprobe-calls" || echo 0)
  echo "import ${mib} MiB (a WAV and an MP3, bundle $(( $(stat -c %s "$zip") / 1048576 )) MiB): unzip -q -d ${unzip_us} us, import_exchange_bundle_apply ${import_us} us (median of ${rounds})"
  awk -v a="$import_us" -v b="$unzip_us" -v m="$mib" 'BEGIN { printf "ratio import %d MiB: %.2f (goal <= 1.2)\n", m, a / b }'
  echo "  files with a duration: ${durations} of 2; ffprobe children over the ${rounds} imports: ${probes} (goal 0)"
  if (( mib >= 1024 )); then
    awk -v k="$rss_kb" 'BEGIN { printf "import peak RSS: %.1f MB (goal < 300 MB)\n", k * 1024 / 1e6 }'
  fi
  rm -rf "$xdg" "$zip"
}
import_rounds 20 5
import_rounds 2048 3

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
  s=$(now_us)
  XDG_DATA_HOME="$XDG4" VELTO_FFPROBE="$WORK/ffprobe" "$BIN" invoke import_exchange_bundle_apply \
    "{\"zipPath\":\"$WORK/shared.zip\",\"resolutions\":[]}" >/dev/null
  times+=($(( $(now_us) - s )))
}
rm -f "$WORK/ffprobe-calls"
times=()
for i in 1 2 3; do shared_import; done
shared_us=$(printf '%s\n' "${times[@]}" | median)
files=$(sqlite3 "$XDG4/studio.tarnowelde.velto/velto.sqlite3" "SELECT count(*) FROM files WHERE duration_sec > 0")
probes=$( [ -f "$WORK/ffprobe-calls" ] && wc -l < "$WORK/ffprobe-calls" || echo 0)
echo "library bundle of 200 files sharing one recording ($(( $(stat -c %s "$WORK/shared.zip") / 1024 )) KB): import median of 3 ${shared_us} us, ${files} files with a duration (goal < 3 s)"
echo "ffprobe children of those 3 imports: ${probes} (goal 0: the WAV states its duration)"

#!/usr/bin/env bash
# Importing a 1 GiB recording: the copy with its SHA-256 (one read of the
# source) against `cp` followed by `sha256sum` on the same file, median of 5
# alternating rounds each, and the ratio. With the application's commands
# built in, the whole `import_audio_to_project` run is timed as well.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SRC="$WORK/interview.wav"
# A WAV header in front of 1 GiB of noise keeps the import's container check cheap.
{
  printf 'RIFF\x24\x00\x00\x40'
  printf 'WAVEfmt '; printf '\x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00'
  printf 'data'; printf '\x00\x00\x00\x40'
  head -c 1073741824 /dev/urandom
} > "$SRC"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ref=(); ours=(); cmd=()
XDG="$WORK/xdg"
mkdir -p "$XDG"
have_import=0
if XDG_DATA_HOME="$XDG" "$BIN/velto-desktop" invoke create_empty_project '{"name":"bench"}' >"$WORK/p.json" 2>/dev/null; then
  PID=$(sed -E 's/.*"id":"([^"]+)".*/\1/' "$WORK/p.json")
  have_import=1
fi
run_ref() {
  local s e
  s=$(date +%s%N); cp "$SRC" "$WORK/ref.wav"; sha256sum "$SRC" >/dev/null; e=$(date +%s%N)
  ref+=($(( (e - s) / 1000 )))
  rm -f "$WORK/ref.wav"; sync
}
run_ours() {
  local s e
  s=$(date +%s%N); "$BIN/velto-bench-intake-copy" "$SRC" "$WORK/ours.wav" >/dev/null; e=$(date +%s%N)
  ours+=($(( (e - s) / 1000 )))
  rm -f "$WORK/ours.wav"; sync
}
run_import() {
  local s e
  s=$(date +%s%N)
  XDG_DATA_HOME="$XDG" "$BIN/velto-desktop" invoke import_audio_to_project \
    "{\"projectId\":\"$PID\",\"name\":\"run $1\",\"srcPath\":\"$SRC\"}" >/dev/null
  e=$(date +%s%N)
  cmd+=($(( (e - s) / 1000 )))
  rm -rf "$XDG/studio.tarnowelde.velto/projects/$PID"/*; sync
}
sync
# Alternating order, so neither side always runs after the other's write-back.
for i in 1 2 3 4 5; do
  if (( i % 2 )); then run_ref; run_ours; else run_ours; run_ref; fi
  if [ "$have_import" = 1 ]; then run_import "$i"; fi
done
ref_us=$(printf '%s\n' "${ref[@]}" | median)
ours_us=$(printf '%s\n' "${ours[@]}" | median)
echo "1 GiB: cp + sha256sum ${ref_us} us, copy with hash ${ours_us} us"
awk -v a="$ours_us" -v b="$ref_us" 'BEGIN { printf "ratio copy+hash: %.2f (goal <= 1.0)\n", a / b }'
if [ "$have_import" = 1 ]; then
  cmd_us=$(printf '%s\n' "${cmd[@]}" | median)
  echo "1 GiB: import_audio_to_project ${cmd_us} us"
  awk -v a="$cmd_us" -v b="$ref_us" 'BEGIN { printf "ratio whole import: %.2f\n", a / b }'
fi

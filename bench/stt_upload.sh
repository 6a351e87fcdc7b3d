#!/usr/bin/env bash
# OpenAI-style upload of a 500 MB recording to the fake speech service on
# loopback: an online run of velto-desktop against `curl -F` posting the
# same file and fields to the same fake. Wall time and peak RSS come from
# /usr/bin/time -v; medians of five rounds.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin/velto-desktop"
FAKE="$ROOT/build/bin/velto-fake-stt"
WORK="$(mktemp -d)"
FAKE_PID=""
# The fake ends when its stdin closes; a kill only if it does not. Under
# `set -e` a `wait` on a killed child (status 143) would end the trap before
# the work folder goes, so no status of these steps is allowed to stop it,
# and the script keeps the status it had.
cleanup() {
  local status=$?
  exec 3>&-
  if [ -n "$FAKE_PID" ]; then
    for _ in $(seq 1 50); do kill -0 "$FAKE_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$FAKE_PID" 2>/dev/null || true
    wait "$FAKE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy
export XDG_DATA_HOME="$WORK/data"
DATA="$XDG_DATA_HOME/studio.tarnowelde.velto"

# 15,625 s of 16 kHz mono 16-bit silence: 500,000,000 bytes of samples.
ffmpeg -v error -nostdin -f lavfi -i anullsrc=r=16000:cl=mono -t 15625 -c:a pcm_s16le "$WORK/big.wav"
cat >"$WORK/routes.json" <<'JSON'
[{"method": "POST", "path": "/v1/audio/transcriptions",
  "replies": [{"status": 200, "body": {"text": "好。", "duration": 15625.0,
                                       "segments": [{"start": 0.0, "end": 1.0, "text": "好。"}]}}]}]
JSON
mkfifo "$WORK/fake.in"
"$FAKE" --script "$WORK/routes.json" --port-file "$WORK/port" <"$WORK/fake.in" >/dev/null &
FAKE_PID=$!
exec 3>"$WORK/fake.in"
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
URL="http://127.0.0.1:$(cat "$WORK/port")/v1/audio/transcriptions"

FID="$("$BIN" invoke project_create_from_audio "{\"name\":\"bench\",\"srcPath\":\"$WORK/big.wav\"}" | jq -r '.files[0].id')"
STORED="$DATA/$(sqlite3 "$DATA/velto.sqlite3" "SELECT audio_path FROM files WHERE id = '$FID'")"
SIZE="$(stat -c %s "$STORED")"
ARGS="{\"fileId\":\"$FID\",\"online\":{\"transcribeUrl\":\"$URL\",\"authorization\":\"Bearer bench\",\"nativeAdapter\":\"openaiAudio\"}}"

wall() { awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$1"; }
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Five interleaved rounds. Identical runs of either program differ by up to
# a third in wall time on a shared machine; the application's own log splits
# each of its runs into start-up, preflight (the duration probe) and upload,
# so the upload can be set against curl's on its own.
ROUNDS="1 2 3 4 5"
: >"$WORK/starts"
for i in $ROUNDS; do
  date +%s%3N >>"$WORK/starts"
  /usr/bin/time -v -o "$WORK/ours.$i" "$BIN" invoke project_run_transcribe "$ARGS" >"$WORK/ours.out"
  grep -q '"engine":"openai:whisper-1:verbose_json"' "$WORK/ours.out" || { cat "$WORK/ours.out"; exit 1; }
  /usr/bin/time -v -o "$WORK/curl.$i" curl -sS -o /dev/null -H "Authorization: Bearer bench" \
    -F "file=@$STORED" -F model=whisper-1 -F response_format=verbose_json \
    -F 'timestamp_granularities[]=word' -F 'timestamp_granularities[]=segment' "$URL"
done
OURS_S="$(for i in $ROUNDS; do wall "$WORK/ours.$i"; done | median)"
CURL_S="$(for i in $ROUNDS; do wall "$WORK/curl.$i"; done | median)"
OURS_KB="$(for i in $ROUNDS; do rss "$WORK/ours.$i"; done | sort -n | tail -1)"
CURL_KB="$(for i in $ROUNDS; do rss "$WORK/curl.$i"; done | sort -n | tail -1)"
echo "velto-desktop runs: $(for i in $ROUNDS; do wall "$WORK/ours.$i"; done | tr '\n' ' ')s; curl: $(for i in $ROUNDS; do wall "$WORK/curl.$i"; done | tr '\n' ' ')s"
# Per run, from the desktop log: start-up (to "database_ready"), preflight
# (to the upload's start) and the upload with the reply (to the parse).
awk -F'\t' -v starts="$WORK/starts" '
  BEGIN { while ((getline t < starts) > 0) s[++n] = t }
  { for (k = n; k >= 1 && $1 < s[k]; k--) ; if (k < 1) next }
  /database_ready/ && !(k in ready) { ready[k] = $1 }
  /INFO transcribe openai_native/ && !(k in up) { up[k] = $1 }
  /transcribe_stage=parse/ && !(k in done) { done[k] = $1 }
  END { for (k = 1; k <= n; k++) printf "  run %d: start-up %d ms, preflight %d ms, upload %d ms\n", k, ready[k] - s[k], up[k] - ready[k], done[k] - up[k] }
' "$DATA/logs/desktop.log"
awk -v o="$OURS_S" -v c="$CURL_S" -v ok="$OURS_KB" -v ck="$CURL_KB" -v size="$SIZE" 'BEGIN {
  printf "OpenAI-style upload of %.0f MB: velto-desktop %.2f s (peak RSS %.1f MB), curl -F %.2f s (peak RSS %.1f MB), ratio %.2fx\n",
    size / 1e6, o, ok / 1024, c, ck / 1024, o / c
  printf "goal: ratio <= 1.25 and RSS < 100 MB: %s\n", (o / c <= 1.25 && ok / 1024 < 100) ? "met" : "MISSED"
}'

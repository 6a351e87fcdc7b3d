#!/usr/bin/env bash
# OpenAI-style upload of a 500 MB recording to the fake speech service on
# loopback: an online run of velto-desktop against `curl -F` posting the
# same file and fields to the same fake. Wall time and peak RSS come from
# /usr/bin/time -v; medians of three rounds.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
BIN="$ROOT/build/bin/velto-desktop"
FAKE="$ROOT/build/bin/velto-fake-stt"
WORK="$(mktemp -d)"
FAKE_PID=""
cleanup() {
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null && wait "$FAKE_PID" 2>/dev/null
  rm -rf "$WORK"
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

for i in 1 2 3; do
  /usr/bin/time -v -o "$WORK/ours.$i" "$BIN" invoke project_run_transcribe "$ARGS" >"$WORK/ours.out"
  grep -q '"engine":"openai:whisper-1:verbose_json"' "$WORK/ours.out" || { cat "$WORK/ours.out"; exit 1; }
  /usr/bin/time -v -o "$WORK/curl.$i" curl -sS -o /dev/null -H "Authorization: Bearer bench" \
    -F "file=@$STORED" -F model=whisper-1 -F response_format=verbose_json \
    -F 'timestamp_granularities[]=word' -F 'timestamp_granularities[]=segment' "$URL"
done
OURS_S="$(for i in 1 2 3; do wall "$WORK/ours.$i"; done | median)"
CURL_S="$(for i in 1 2 3; do wall "$WORK/curl.$i"; done | median)"
OURS_KB="$(for i in 1 2 3; do rss "$WORK/ours.$i"; done | sort -n | tail -1)"
CURL_KB="$(for i in 1 2 3; do rss "$WORK/curl.$i"; done | sort -n | tail -1)"
awk -v o="$OURS_S" -v c="$CURL_S" -v ok="$OURS_KB" -v ck="$CURL_KB" -v size="$SIZE" 'BEGIN {
  printf "OpenAI-style upload of %.0f MB: velto-desktop %.2f s (peak RSS %.1f MB), curl -F %.2f s (peak RSS %.1f MB), ratio %.2fx\n",
    size / 1e6, o, ok / 1024, c, ck / 1024, o / c
  printf "goal: ratio <= 1.25 and RSS < 100 MB: %s\n", (o / c <= 1.25 && ok / 1024 < 100) ? "met" : "MISSED"
}'

#!/usr/bin/env bash
# Recognition with a real ONNX model through the companion. The suite ships
# no model: set VELTO_TEST_ONNX_MODEL_DIR to a Paraformer or SenseVoice
# folder (model.int8.onnx or model.onnx, and tokens.txt) to run it; the
# folder's name becomes the model id's second part ("sense-voice" or
# "sensevoice" in it picks SenseVoice). Runs on a free port, never 8741.
#   onnx_recognition_test.sh COMPANION_LAYOUT_DIR
set -euo pipefail
LAYOUT="$1"
SIDECAR="$LAYOUT/bundled-asr/velto-asr-sidecar/velto-asr-sidecar"
LIB="$LAYOUT/bundled-asr/velto-asr-sidecar/_internal/libsherpa-onnx-c-api.so"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${VELTO_TEST_ONNX_MODEL_DIR:-}" ]; then
  echo "SKIPPED: VELTO_TEST_ONNX_MODEL_DIR is not set. The suite downloads no model; point it at a Paraformer" \
    "or SenseVoice folder (model.int8.onnx or model.onnx, tokens.txt) to run ONNX recognition."
  exit 77
fi
if [ ! -f "$LIB" ]; then
  echo "SKIPPED: $LIB is absent: the build could not fetch sherpa-onnx-linux-x64@1.13.8 from the npm registry."
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
MODEL="$(cd "$VELTO_TEST_ONNX_MODEL_DIR" && pwd)"
[ -f "$MODEL/tokens.txt" ] && { [ -f "$MODEL/model.int8.onnx" ] || [ -f "$MODEL/model.onnx" ]; } ||
  fail "$MODEL has no tokens.txt with model.int8.onnx or model.onnx"
WORK="$(mktemp -d)"
COMPANION=""
cleanup() {
  [ -n "$COMPANION" ] && { kill "$COMPANION" 2>/dev/null; wait "$COMPANION" 2>/dev/null; }
  rm -rf "$WORK"
}
trap cleanup EXIT

NAME="$(basename "$MODEL")"
ID="velto-test/$NAME"
mkdir -p "$WORK/models/modelscope/models/velto-test"
ln -s "$MODEL" "$WORK/models/modelscope/models/velto-test/$NAME"

# Ten Chinese digits between a second of silence on either side.
REF="一二三四五六七八九十"
espeak-ng -v cmn -s 130 -w "$WORK/speech.22k.wav" "$REF"
sox -v 0.9 "$WORK/speech.22k.wav" -r 16000 -c 1 -b 16 "$WORK/speech.wav" pad 1 1
DURATION="$(soxi -D "$WORK/speech.wav")"

PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
URL="http://127.0.0.1:$PORT"
ASR_PORT="$PORT" VELTO_MODELS_ROOT="$WORK/models" VELTO_FUNASR_MODEL="$ID" "$SIDECAR" >"$WORK/companion.log" 2>&1 &
COMPANION=$!
for _ in $(seq 1 200); do curl -sf "$URL/health" >/dev/null && break; sleep 0.05; done
health="$(curl -s "$URL/health")"
expect_eq "$(jq -c '[.transcription_mode, .recognizer_backend, .sherpa_onnx_version]' <<<"$health")" \
  '["funasr","sherpa-onnx","1.13.8"]' "health with the model (stub_reason: $(jq -r .stub_reason <<<"$health"))"

reply="$(curl -s -F "file=@$WORK/speech.wav" "$URL/v1/transcribe")"
expect_eq "$(jq -r .engine <<<"$reply")" "sherpa-onnx:$ID" "engine (reply: $reply)"
text="$(jq -r '[.segments[].text] | join("")' <<<"$reply")"
[ -n "$text" ] || fail "no text: $reply"
while read -r s e; do
  python3 -c "import sys; sys.exit(0 if 0 <= $s < $e <= $DURATION + 0.05 else 1)" ||
    fail "segment $s-$e outside the recording (0-$DURATION)"
done < <(jq -r '.segments[] | "\(.start_sec) \(.end_sec)"' <<<"$reply")
# Characters as words; digits a model writes in figures count as the spoken ones.
chars() {
  python3 -c 'import sys, unicodedata
t = sys.argv[1].replace("10", "十").translate(str.maketrans("0123456789", "零一二三四五六七八九"))
print(" ".join(c for c in t if unicodedata.category(c)[0] in "LN"))' "$1"
}
cer="$(python3 "$HERE/wer.py" "$(chars "$REF")" "$(chars "$text")")"
echo "ONNX $ID: \"$text\" character error rate $cer"
python3 -c "import sys; sys.exit(0 if $cer <= 0.5 else 1)" || fail "character error rate $cer above 0.5"
echo "onnx recognition: all checks passed"

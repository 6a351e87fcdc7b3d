#!/usr/bin/env bash
# The companion end to end, in a network namespace of its own (so port 8741
# is ours alone): by hand with curl, and against pocketsphinx_continuous on
# the same espeak-ng recording. supervision_e2e_test.sh runs it under the
# application.
#   companion_e2e_test.sh VELTO_DESKTOP COMPANION_LAYOUT_DIR FAKE_COMPANION
set -euo pipefail
if [ -z "${VELTO_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec env VELTO_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
source "$(dirname "$0")/e2e_common.sh"

# ------------------------------------------------------------ by hand: no model
start_companion() {  # env assignments...
  env "$@" ASR_PORT=8741 VELTO_MODELS_ROOT="$WORK/models" "$SIDECAR" >"$WORK/companion.log" 2>&1 &
  COMPANION=$!
  PIDS+=("$COMPANION")
  wait_port up
}
stop_companion() { kill "$COMPANION"; wait "$COMPANION" 2>/dev/null || true; wait_port down; }

start_companion VELTO_LOCAL_TOKEN=velto-hand
expect_eq "$(curl -s "$URL/" | jq -c .routes)" \
  '["GET /","GET /health","POST /v1/transcribe","POST /v1/transcribe/async","GET /v1/transcribe/status","POST /v1/transcribe/cancel","GET /v1/models/catalog","POST /v1/models/prepare/async","GET /v1/models/prepare-status","POST /v1/models/prepare-cancel","POST /v1/models/warmup","POST /v1/models/unload"]' \
  "directory routes"
expect_eq "$(curl -s "$URL/health" | jq -c '[.transcription_mode, .selected_model_ready, .local_token_required]')" \
  '["stub",false,true]' "stub health"
# The default model not downloaded: the runtime still reads as loaded, only the model is missing.
if [ -f "$LAYOUT/bundled-asr/velto-asr-sidecar/_internal/libsherpa-onnx-c-api.so" ]; then
  expect_eq "$(curl -s "$URL/health" | jq -c '[.funasr_import_ok, .funasr_ready, .funasr_default_model_cached]')" \
    '[true,true,false]' "runtime ready without the model"
fi
T=(-H "x-velto-local-token: velto-hand")
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' "${T[@]}" -F "file=@$WORK/digits.wav" "$URL/v1/transcribe")" 503 \
  "stub transcribe"
expect_eq "$(curl -s -w ' %{http_code}' -H 'x-velto-local-token: nope' -F "file=@$WORK/digits.wav" "$URL/v1/transcribe")" \
  '{"detail":"invalid_local_token"} 401' "wrong token"
expect_eq "$(curl -s -o /dev/null -w '%{http_code}' -d '' "$URL/v1/models/unload")" 401 "token on model routes"
expect_eq "$(curl -s -d '' "${T[@]}" "$URL/v1/models/warmup" | jq -r .status)" skipped "stub warm-up"
stop_companion

# ------------------------------------------------------------ by hand: ONNX folders
CACHE="$WORK/models/modelscope/models/velto-test"
mkdir -p "$CACHE/no-tokens" "$CACHE/broken"
head -c 4096 /dev/urandom >"$CACHE/no-tokens/model.int8.onnx"
head -c 4096 /dev/urandom >"$CACHE/broken/model.onnx"
printf 'a 0\nb 1\n' >"$CACHE/broken/tokens.txt"
start_companion VELTO_FUNASR_MODEL=velto-test/no-tokens
health="$(curl -s "$URL/health")"
if [ -f "$LAYOUT/bundled-asr/velto-asr-sidecar/_internal/libsherpa-onnx-c-api.so" ]; then
  expect_eq "$(jq -r .sherpa_onnx_version <<<"$health")" 1.13.8 "sherpa-onnx version"
else
  echo "sherpa-onnx-linux-x64 was not fetched at build time: no version to check"
fi
expect_eq "$(jq -c '[.transcription_mode, .selected_model_ready]' <<<"$health")" '["stub",false]' "folder without tokens"
[[ "$(jq -r .stub_reason <<<"$health")" == *"tokens.txt missing"* ]] || fail "stub reason: $(jq -r .stub_reason <<<"$health")"
stop_companion
if [ -f "$LAYOUT/bundled-asr/velto-asr-sidecar/_internal/libsherpa-onnx-c-api.so" ]; then
  # A model the library cannot load fails in the checking child, not here.
  start_companion VELTO_FUNASR_MODEL=velto-test/broken
  expect_eq "$(curl -s "$URL/health" | jq -r .recognizer_backend)" sherpa-onnx "complete folder"
  reply="$(curl -s -w ' %{http_code}' -F "file=@$WORK/digits.wav" "$URL/v1/transcribe")"
  [[ "$reply" == *'"model_load_failed"'*' 500' ]] || fail "broken model: $reply"
  expect_eq "$(curl -s "$URL/health" | jq -r .status)" ok "companion alive after a broken model"
  stop_companion
fi

# ------------------------------------------------------------ by hand: PocketSphinx
start_companion VELTO_FUNASR_MODEL=velto/pocketsphinx-en-us
reply="$(curl -s -F "file=@$WORK/digits.wav" "$URL/v1/transcribe")"
expect_eq "$(jq -r .engine <<<"$reply")" "pocketsphinx:en-us" "engine"
expect_eq "$(curl -s "$URL/health" | jq -r .recognizer_backend)" pocketsphinx "backend"
ours="$(jq -r '[.segments[].text] | join(" ")' <<<"$reply")"
theirs="$(pocketsphinx_continuous -infile "$WORK/digits.wav" 2>/dev/null | tr '\n' ' ')"
wer_ours="$(python3 "$HERE/wer.py" "$REF" "$ours")"
wer_theirs="$(python3 "$HERE/wer.py" "$REF" "$theirs")"
echo "WER companion=$wer_ours pocketsphinx_continuous=$wer_theirs"
python3 -c "import sys; sys.exit(0 if $wer_ours <= $wer_theirs + 0.05 else 1)" ||
  fail "word error rate $wer_ours worse than $wer_theirs + 0.05"
# Every segment lies inside one spoken word.
while read -r s e; do
  inside=0
  for span in "${spans[@]}"; do
    read -r a b <<<"$span"
    python3 -c "import sys; sys.exit(0 if $s >= $a - 0.05 and $e <= $b + 0.05 else 1)" && inside=1
  done
  [ "$inside" == 1 ] || fail "segment $s-$e is not inside the speech"
done < <(jq -r '.segments[] | "\(.start_sec) \(.end_sec)"' <<<"$reply")

job="$(curl -s -F "file=@$WORK/digits.wav" "$URL/v1/transcribe/async" | jq -r .job_id)"
last=-1
grew=0
for _ in $(seq 1 200); do
  st="$(curl -s "$URL/v1/transcribe/status?job_id=$job")"
  n="$(jq '.segments_delta | length' <<<"$st")"
  [ "$n" == "$(jq .segments_total <<<"$st")" ] || fail "segments_total differs from the delta"
  [ "$n" -ge "$last" ] || fail "segments_delta shrank"
  [ "$n" -gt "$last" ] && [ "$last" -ge 1 ] && grew=1
  last="$n"
  [ "$(jq -r .phase <<<"$st")" == done ] && break
  sleep 0.1
done
expect_eq "$(jq -r .phase <<<"$st")" done "async done"
[ "$grew" == 1 ] || fail "segments_delta never grew while running"
expect_eq "$(jq -c '[.segments[].text]' <<<"$st")" "$(jq -c '[.segments[].text]' <<<"$reply")" "async segments"
expect_eq "$(jq -c '.segments_delta' <<<"$st")" "$(jq -c '.segments' <<<"$st")" "delta equals the final segments"

job="$(curl -s -F "file=@$WORK/digits.wav" "$URL/v1/transcribe/async" | jq -r .job_id)"
sleep 0.5
expect_eq "$(curl -s -d "{\"job_id\":\"$job\"}" "$URL/v1/transcribe/cancel" | jq .cancelled)" true "cancel"
for _ in $(seq 1 100); do
  phase="$(curl -s "$URL/v1/transcribe/status?job_id=$job" | jq -r .phase)"
  [ "$phase" == running ] || break
  sleep 0.05
done
expect_eq "$phase" cancelled "cancelled job"
expect_eq "$(curl -s -d '{}' "$URL/v1/models/unload" | jq -r .funasr_loaded_model_id)" "" "unload"
expect_eq "$(curl -s "$URL/health" | jq -r .funasr_loaded_model_id)" "" "nothing loaded"
stop_companion

# ------------------------------------------------------------ model preparation from a hub
# The application's loopback proxy drives the companion, as the page does.
python3 "$HERE/fake_hub.py" >"$WORK/hub.port" 2>"$WORK/hub.err" &
PIDS+=("$!")
for _ in $(seq 1 100); do [ -s "$WORK/hub.port" ] && break; sleep 0.05; done
HUB_PORT="$(cat "$WORK/hub.port")"
start_companion VELTO_ASR_HUB_URL="http://127.0.0.1:$HUB_PORT"
# The proxy refuses to reach 8741 under the suite's no-companion switch, so
# this runs only in a private network namespace, where the only listener
# there is ours and the switch can be left off.
app() { XDG_DATA_HOME="$WORK/app-data" VELTO_TEST_NO_COMPANION= VELTO_SKIP_BUNDLED_ASR=1 "$BIN" invoke asr_loopback_request "$1"; }
prepare_until_done() {  # model id; prints the final status body
  app "{\"path\":\"/v1/models/prepare/async\",\"method\":\"POST\",\"body\":{\"model_id\":\"$1\"}}" >/dev/null
  local st
  for _ in $(seq 1 300); do
    st="$(app '{"path":"/v1/models/prepare-status"}')"
    [ "$(jq -r .body.phase <<<"$st")" != running ] && break
    sleep 0.1
  done
  jq -c .body <<<"$st"
}
if [ -n "${VELTO_IN_NETNS:-}" ]; then
  st="$(prepare_until_done velto-test/gone)"
  expect_eq "$(jq -c '[.phase, .error_code, .error_message]' <<<"$st")" \
    '["error","model_prepare_incomplete","missing: config.yaml (hub answered HTTP 404)"]' "a listed file the hub lacks"
  st="$(prepare_until_done velto-test/cut)"
  expect_eq "$(jq -c '[.phase, .error_code]' <<<"$st")" '["error","model_prepare_network_error"]' "a cut connection"
  [[ "$(jq -r .error_message <<<"$st")" == model.onnx:* ]] || fail "cut connection message: $st"
else
  echo "companion e2e: hub preparation through the proxy skipped: no private network namespace"
fi
stop_companion

# Linux users are sent to the companion's guide, which exists.
hint="$(XDG_DATA_HOME="$WORK/app-data" VELTO_TEST_NO_COMPANION=1 "$BIN" invoke install_funasr_deps_interactive || true)"
[[ "$hint" == *companion/README.md* ]] || fail "set-up hint: $hint"
[ -s "$HERE/../../companion/README.md" ] || fail "companion/README.md is missing"

echo "companion e2e: all checks passed"

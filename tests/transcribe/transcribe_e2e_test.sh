#!/usr/bin/env bash
# Transcription runs end to end: velto-desktop (invoke and served mode)
# against the fake companion on 127.0.0.1:8741, recordings made by ffmpeg,
# results checked with sqlite3 and jq.
set -euo pipefail
BIN="$1"
FAKE="$2"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
contains() { [[ "$1" == *"$2"* ]] || fail "$3: [$2] not in [$1]"; }

export XDG_DATA_HOME="$WORK/data"
ROOT="$XDG_DATA_HOME/studio.tarnowelde.velto"
DB="$ROOT/velto.sqlite3"
TIMELINE="$ROOT/transcribe_timeline_last.json"
FAKE_URL="http://127.0.0.1:8741"

FAKE_PID=""
start_fake() {  # [host] [extra args]
  local host="${1:-127.0.0.1}"
  shift || true
  "$FAKE" --host "$host" --port 8741 "$@" >"$WORK/fake-$host.out" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  for _ in $(seq 1 200); do
    grep -q "^listening" "$WORK/fake-$host.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "fake on $host did not start: $(cat "$WORK/fake-$host.out")"
    sleep 0.05
  done
  [ "$host" == "127.0.0.1" ] && FAKE_PID=$pid
  LAST_PID=$pid
}
stop_fake() { kill "$FAKE_PID"; wait "$FAKE_PID" 2>/dev/null || true; }
script_fake() { curl -sf -X PUT --data-binary "$1" "$FAKE_URL/__fake/script" >/dev/null; }
fake_requests() { curl -sf "${1:-$FAKE_URL}/__fake/requests"; }
clear_fake() { curl -sf -X DELETE "$FAKE_URL/__fake/requests" >/dev/null; }
inv() { "$BIN" invoke "$@" || true; }
stages() { jq -r '[.transcribe_timeline[].stage] | join(",")' "$1"; }

tone() { ffmpeg -v error -y -nostdin -f lavfi -i "sine=frequency=440:duration=$2" -ac 1 -ar 16000 "$1"; }
new_file() {  # recording -> file id
  inv project_create_from_audio "{\"name\":\"p-$RANDOM$RANDOM\",\"srcPath\":\"$1\"}" | jq -r '.files[0].id'
}
stored_audio() { echo "$ROOT/$(sqlite3 "$DB" "SELECT audio_path FROM files WHERE id = '$1'")"; }

tone "$WORK/short.wav" 3
tone "$WORK/long.wav" 240.2
start_fake

# ---------------------------------------------------------------- asynchronous job
F1="$(new_file "$WORK/short.wav")"
coproc VELTO { VELTO_LOCAL_TOKEN=velto-e2e "$BIN" invoke -; }
send() { echo "$1" >&"${VELTO[1]}"; local line; read -r line <&"${VELTO[0]}"; echo "$line"; }

expect_eq "$(send "{\"cmd\":\"project_transcribe_async_start\",\"args\":{\"fileId\":\"$F1\"}}")" \
  '{"ok":{"jobId":"j1"}}' "async start"
upload="$(fake_requests | jq -c '[.[] | select(.path == "/v1/transcribe/async")][0]')"
expect_eq "$(jq -r '.parts | map(.name) | join(",")' <<<"$upload")" "file" "only the file part without hot words"
expect_eq "$(jq -r '.parts[0].sha256' <<<"$upload")" "$(sha256sum "$(stored_audio "$F1")" | cut -c1-64)" "uploaded bytes"
expect_eq "$(jq -r '.headers["x-velto-local-token"]' <<<"$upload")" "velto-e2e" "local token header"
[ ! -e "$TIMELINE" ] || fail "a successful start writes no timeline"

expect_eq "$(send '{"cmd":"record_transcribe_timeline_poll_progress","args":{"jobId":"j1","windowIndex":3,"windowCount":8}}')" \
  '{"ok":null}' "progress"
expect_eq "$(jq -c '[.outcome, .jobId, .windowIndex, .windowCount]' "$TIMELINE")" '["in_progress","j1",3,8]' "progress in file"

script_fake '{"GET /v1/transcribe/status": {"json": {"phase": "done", "engine": "funasr",
  "segmentation_mode": "transcribe_windowed", "warnings": ["transcribe_windowed:windows=4", 7],
  "window_index": 4, "window_count": 4,
  "segments": [{"start_sec": 1.5, "end_sec": 3.0, "text": "二"}, {"start_sec": 0, "end_sec": 2.0, "text": "一"},
               {"start_sec": 2.9, "end_sec": 3.0, "text": "三"}]}}}'
out="$(send "{\"cmd\":\"project_transcribe_async_finalize\",\"args\":{\"fileId\":\"$F1\",\"jobId\":\"j1\"}}")"
expect_eq "$(jq -c '.ok.transcribe_timeline | [.outcome, .windowCount]' <<<"$out")" '["success",4]' "finalize outcome"
expect_eq "$(jq -c '.ok.warnings' <<<"$out")" '["transcribe_windowed:windows=4","segmentation_mode:transcribe_windowed"]' \
  "finalize warnings"
expect_eq "$(sqlite3 "$DB" "SELECT group_concat(idx || ':' || start_sec || '-' || end_sec || ':' || text, ' ') FROM
  (SELECT * FROM segments WHERE file_id = '$F1' ORDER BY idx)")" "0:0.0-1.5:一 1:1.5-2.9:二 2:2.9-3.0:三" \
  "repaired and renumbered segments"
expect_eq "$(sqlite3 "$DB" "SELECT count(*) FROM edit_log WHERE kind = 'save_segments'")" 1 "one edit-log row"
expect_eq "$(stages "$TIMELINE")" "preflight,upload,transcribe,save" "async stages"
status_req="$(fake_requests | jq -c '[.[] | select(.path == "/v1/transcribe/status")][-1]')"
expect_eq "$(jq -r '.headers["x-velto-local-token"]' <<<"$status_req")" "velto-e2e" "status request token"

# A refused status request keeps the job pending; a retry finishes it.
clear_fake
script_fake '{"GET /v1/transcribe/status": {"json": {"phase": "done", "segments": []}}}'
send "{\"cmd\":\"project_transcribe_async_start\",\"args\":{\"fileId\":\"$F1\"}}" >/dev/null
stop_fake
out="$(send "{\"cmd\":\"project_transcribe_async_finalize\",\"args\":{\"fileId\":\"$F1\",\"jobId\":\"j1\"}}")"
contains "$out" "127.0.0.1:8741 拒绝连接" "finalize without the companion"
start_fake
script_fake '{"GET /v1/transcribe/status": {"json": {"phase": "done", "segments": []}}}'
out="$(send "{\"cmd\":\"project_transcribe_async_finalize\",\"args\":{\"fileId\":\"$F1\",\"jobId\":\"j1\"}}")"
expect_eq "$(jq -r '.ok.transcribe_timeline | [.transcribe_timeline[].stage] | join(",")' <<<"$out")" \
  "preflight,upload,transcribe,save" "retry continues the pending timeline"
exec {VELTO[1]}>&-
wait "$VELTO_PID" || true

# Job ids travel percent-encoded; a status without phase is an unknown job.
script_fake '{"GET /v1/transcribe/status": {"json": {"state": "?"}}}'
expect_eq "$(inv project_transcribe_async_finalize "{\"fileId\":\"$F1\",\"jobId\":\"a/b c\"}")" \
  '"转写任务不存在（侧车可能已重启）"' "unknown job"
contains "$(fake_requests | jq -r '.[-1].target')" "job_id=a%2Fb%20c" "encoded job id"
expect_eq "$(jq -c '[.outcome, .jobId, .errorCode]' "$TIMELINE")" '["failed","a/b c","transcribe_failed"]' \
  "unknown job timeline"
expect_eq "$(inv project_transcribe_async_finalize "{\"fileId\":\"$F1\"}")" \
  '"invalid args `jobId` for command `project_transcribe_async_finalize`: command project_transcribe_async_finalize missing required key jobId"' \
  "finalize without a job id"

# ---------------------------------------------------------------- gate
health="$(curl -sf "$FAKE_URL/health" | jq -c 'del(.transcription_mode)')"
script_fake "{\"GET /health\": {\"json\": $health}}"
expect_eq "$(inv project_transcribe_async_start "{\"fileId\":\"$F1\"}")" \
  '"本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。"' "stub companion"
expect_eq "$(jq -c '[.outcome, .failedStage, .errorCode]' "$TIMELINE")" '["failed","preflight","preflight_not_ready"]' \
  "gate failure timeline"
script_fake "{\"GET /health\": {\"json\": $(jq -c '. + {"transcription_mode": "funasr"}' <<<"$health")}}"

start_fake 127.0.0.2
expect_eq "$(inv project_transcribe_async_start "{\"fileId\":\"$F1\",\"asrBaseUrl\":\"http://127.0.0.2:8741\"}")" \
  '"本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。"' "foreign base"
expect_eq "$(fake_requests http://127.0.0.2:8741)" "[]" "nothing sent to 127.0.0.2"

# ---------------------------------------------------------------- synchronous run
F2="$(new_file "$WORK/long.wav")"
inv glossary_add '{"term":"老槐树","hotwordEnabled":true}' >/dev/null
clear_fake
out="$(inv project_run_transcribe "{\"fileId\":\"$F2\",\"asrBaseUrl\":null}")"
expect_eq "$(fake_requests | jq -c '[.[] | select(.path == "/v1/transcribe")][0].parts | map([.name, .text])')" \
  '[["file",null],["hotwords","老槐树"]]' "hot words of the glossary"
expect_eq "$(jq -c '[.engine, (.detail.segments | length), .transcribe_timeline.source]' <<<"$out")" \
  '["funasr",2,"local"]' "sync run"
contains "$(cat "$ROOT/logs/desktop.log")" "INFO transcribe local audio_duration_sec=Some(240.2) timeout_s=1261" "time limit"
expect_eq "$(stages "$TIMELINE")" "preflight,upload,transcribe,save" "sync stages"
ls "$ROOT/logs" | grep -q transcribe_recovery && fail "recovery file after a successful run"

sqlite3 "$DB" "CREATE TRIGGER refuse BEFORE INSERT ON segments WHEN NEW.file_id = '$F2' BEGIN SELECT RAISE(ABORT, 'refused'); END"
sqlite3 "$DB" "DELETE FROM segments WHERE file_id = '$F2'"
err="$(inv project_run_transcribe "{\"fileId\":\"$F2\"}" | jq -r .)"
recovery="$ROOT/logs/transcribe_recovery_$F2.json"
[[ "$err" == *"（未落库语段已写入 $recovery）" ]] || fail "save failure text: $err"
expect_eq "$(jq -c '[.segments[] | [.start_sec, .end_sec, .text]]' "$recovery")" '[[0,1.5,"你好"],[1.5,3,"世界"]]' \
  "recovery segments"
expect_eq "$(jq -c '[.outcome, .failedStage, .errorCode]' "$TIMELINE")" '["failed","save","save_failed"]' "save failure"
sqlite3 "$DB" "DROP TRIGGER refuse"

# ---------------------------------------------------------------- cancel in served mode
"$BIN" --serve --port 0 >"$WORK/serve.out" 2>"$WORK/serve.err" &
PIDS+=($!)
for _ in $(seq 1 200); do grep -q "^Velto serving at " "$WORK/serve.out" 2>/dev/null && break; sleep 0.05; done
[[ "$(head -n1 "$WORK/serve.out")" =~ ^Velto\ serving\ at\ (http://127\.0\.0\.1:[0-9]+)/\?token=([0-9a-f]+)$ ]] ||
  fail "served mode did not start: $(cat "$WORK/serve.err")"
BASE="${BASH_REMATCH[1]}"
TOKEN="${BASH_REMATCH[2]}"
ipc() { curl -s -H 'Content-Type: application/json' -H "X-Velto-Token: $TOKEN" -d "$2" "$BASE/__ipc/$1"; }

script_fake '{"POST /v1/transcribe": {"hang": true}}'
clear_fake
rm -f "$recovery"
ipc project_run_transcribe "{\"fileId\":\"$F2\",\"requestId\":\"local-1\"}" >"$WORK/run.out" &
RUN_PID=$!
for _ in $(seq 1 400); do
  [ "$(fake_requests | jq '[.[] | select(.path == "/v1/transcribe")] | length')" -gt 0 ] && break
  sleep 0.05
done
t0=$(date +%s%N)
expect_eq "$(ipc project_cancel_transcribe '{"requestId":" local-1 "}')" "true" "cancel"
wait "$RUN_PID"
t1=$(date +%s%N)
echo "cancel answered the run after $(((t1 - t0) / 1000000)) ms"
# The hanging request's own limit is 600 s or more: the bound sits at half of it.
[ $(((t1 - t0) / 1000000)) -lt 300000 ] || fail "the run outlived its cancel"
expect_eq "$(cat "$WORK/run.out")" '"转写已取消"' "cancelled run"
expect_eq "$(jq -c '[.outcome, .errorMessage, .jobId]' "$TIMELINE")" '["cancelled","转写已取消","local-1"]' "cancel timeline"
[ ! -e "$recovery" ] || fail "recovery file after a cancel"
expect_eq "$(ipc project_cancel_transcribe '{"requestId":"local-1"}')" "false" "second cancel"
echo "transcribe e2e: ok"

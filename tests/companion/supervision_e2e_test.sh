#!/usr/bin/env bash
# The companion under the application's supervision, in a network namespace
# of its own: restart, token, async job through the proxy, foreign port,
# clean-up, stale build, idle stop.
#   supervision_e2e_test.sh VELTO_DESKTOP COMPANION_LAYOUT_DIR FAKE_COMPANION
set -euo pipefail
# The clean-up ends whatever listens on 8741: outside a namespace of our own
# that could be a developer's companion, so the test then skips.
if [ -z "${VELTO_IN_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env VELTO_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  echo "SKIPPED: needs a private network namespace (root and unshare -n); nothing on 8741 is touched" >&2
  exit 77
fi
source "$(dirname "$0")/e2e_common.sh"

# ------------------------------------------------------------ under the application
export XDG_DATA_HOME="$WORK/data"
export VELTO_RESOURCE_DIR="$LAYOUT"
ROOT="$XDG_DATA_HOME/studio.tarnowelde.velto"
DB="$ROOT/velto.sqlite3"
coproc APP { "$BIN" invoke - 2>"$WORK/app.err"; echo "app exit=$?" >>"$WORK/app.err"; }
PIDS+=("$APP_PID")
send() { echo "$1" >&"${APP[1]}"; local line; read -r line <&"${APP[0]}"; echo "$line"; }
# Coproc descriptors are not open in a pipeline's subshells: the reply goes
# through a file, then jq reads it.
ask() { send "$1" >"$WORK/reply"; }
got() { jq -c "$1" "$WORK/reply" | sed 's/^"\(.*\)"$/\1/'; }
file_id="$("$BIN" invoke project_create_from_audio "{\"name\":\"digits\",\"srcPath\":\"$WORK/digits.wav\"}" |
  jq -r '.files[0].id')"
expect_eq "$(send '{"cmd":"set_local_asr_hub_model_pref","args":{"hubModelId":"velto/pocketsphinx-en-us","restartSidecar":true}}')" \
  '{"ok":null}' "model preference with restart"
snap="$(send '{"cmd":"asr_supervisor_snapshot","args":{}}')"
expect_eq "$(jq -c '.ok | [.phase, .executableSource, .healthFresh, .localTokenManaged]' <<<"$snap")" \
  '["ready","bundled_media",true,true]' "supervised companion"
pid="$(jq -r .ok.managedChildPid <<<"$snap")"
expect_eq "$(port_pid)" "$pid" "listening pid"
token="$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^VELTO_LOCAL_TOKEN=//p')"
[[ "$token" =~ ^velto-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "token [$token]"
expect_eq "${#token}" 42 "token length"
expect_eq "$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^VELTO_FUNASR_MODEL=//p')" velto/pocketsphinx-en-us \
  "model handed over"

job="$(ask "{\"cmd\":\"project_transcribe_async_start\",\"args\":{\"fileId\":\"$file_id\"}}"; got .ok.jobId)"
[ -n "$job" ] && [ "$job" != null ] || fail "async start"
for _ in $(seq 1 200); do
  st="$(send "{\"cmd\":\"asr_loopback_request\",\"args\":{\"path\":\"/v1/transcribe/status?job_id=$job\"}}")"
  [ "$(jq -r .ok.status <<<"$st")" == 200 ] || fail "status through the proxy: $st"
  [ "$(jq -r .ok.body.phase <<<"$st")" == done ] && break
  sleep 0.1
done
expect_eq "$(jq -r .ok.body.phase <<<"$st")" done "job done through the proxy"
out="$(send "{\"cmd\":\"project_transcribe_async_finalize\",\"args\":{\"fileId\":\"$file_id\",\"jobId\":\"$job\"}}")"
expect_eq "$(jq -r .ok.engine <<<"$out")" "pocketsphinx:en-us" "finalize engine"
expect_eq "$(sqlite3 "$DB" "SELECT count(*) FROM segments WHERE file_id = '$file_id'")" \
  "$(jq '.ok.body.segments | length' <<<"$st")" "saved segments"
[ "$(sqlite3 "$DB" "SELECT count(*) FROM segments WHERE file_id = '$file_id'")" -ge 5 ] || fail "too few segments"
exec {APP[1]}>&-
wait "$APP_PID" || true
wait_port down  # the application's exit ends its child

# A foreign program on the port: degraded, left alone, then ended on request.
python3 -m http.server 8741 --bind 127.0.0.1 >/dev/null 2>&1 &
PY=$!
PIDS+=("$PY")
for _ in $(seq 1 100); do [ -n "$(port_pid)" ] && break; sleep 0.05; done
coproc APP { "$BIN" invoke - 2>"$WORK/app.err"; echo "app exit=$?" >>"$WORK/app.err"; }
PIDS+=("$APP_PID")
send '{"cmd":"try_start_bundled_asr_sidecar","args":{}}' >/dev/null
# The start-up's own launch may run after this one on a busy machine: the
# phase is judged once no launch is probing any more.
for _ in $(seq 1 600); do
  phase="$(ask '{"cmd":"asr_supervisor_snapshot","args":{}}'; got .ok.phase)"
  [ "$phase" != probing ] && break
  sleep 0.05
done
expect_eq "$phase" degraded "foreign port phase"
expect_eq "$(ask '{"cmd":"bundled_asr_launch_report","args":{}}'; got .ok)" \
  '{"attempted":true,"success":false,"detail":"8741 端口被其他程序占用。"}' "foreign port report"
kill -0 "$PY" || fail "the foreign listener was ended"
expect_eq "$(send '{"cmd":"kill_loopback_asr_listeners_cmd","args":{"port":9000}}')" '{"ok":null}' "clean-up"
wait_port down
kill -0 "$PY" 2>/dev/null && fail "the listener survived the clean-up"
exec {APP[1]}>&-
wait "$APP_PID" || true

# A companion of another build (no current routes) is replaced at start-up.
"$FAKE" --host 127.0.0.1 --port 8741 >"$WORK/fake.out" 2>&1 &
FAKE_PID=$!
PIDS+=("$FAKE_PID")
wait_port up
curl -sf -X PUT --data-binary '{"GET /": {"json": {"service": "velto-asr"}}}' "$URL/__fake/script" >/dev/null
coproc APP { VELTO_ASR_WATCHDOG_SEC=5 VELTO_ASR_IDLE_STOP_SEC=2 "$BIN" invoke - 2>"$WORK/app.err"; }
PIDS+=("$APP_PID")
for _ in $(seq 1 200); do
  phase="$(ask '{"cmd":"asr_supervisor_snapshot","args":{}}'; got .ok.phase)"
  [ "$phase" == ready ] && break
  sleep 0.1
done
expect_eq "$phase" ready "stale build replaced"
kill -0 "$FAKE_PID" 2>/dev/null && fail "the stale companion still runs"
child="$(ask '{"cmd":"asr_supervisor_snapshot","args":{}}'; got .ok.managedChildPid)"
# Idle stop: watchdog every 5 s, idle limit 2 s.
for i in $(seq 1 100); do
  kill -0 "$child" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$child" 2>/dev/null && fail "idle companion not stopped within 10 s"
expect_eq "$(ask '{"cmd":"asr_supervisor_snapshot","args":{}}'; got '.ok | [.phase, .executableSource]')" \
  '["stopped","bundled_media"]' "idle stop"
expect_eq "$(ask '{"cmd":"bundled_asr_launch_report","args":{}}'; got .ok)" '{"attempted":true,"success":true}' \
  "idle stop counts as started"
exec {APP[1]}>&-
wait "$APP_PID" || true

# The suite's switch: with a companion beside it and the development build in
# reach, the application still leaves the port and its listener alone.
python3 -m http.server 8741 --bind 127.0.0.1 >/dev/null 2>&1 &
PY=$!
PIDS+=("$PY")
for _ in $(seq 1 100); do [ -n "$(port_pid)" ] && break; sleep 0.05; done
coproc APP { VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1 "$BIN" invoke - 2>"$WORK/app.err"; }
PIDS+=("$APP_PID")
expect_eq "$(send '{"cmd":"try_start_bundled_asr_sidecar","args":{}}')" '{"ok":null}' "start under the switch"
expect_eq "$(ask '{"cmd":"asr_supervisor_snapshot","args":{}}'; got .ok.phase)" unmanaged "phase under the switch"
ask '{"cmd":"retry_bundled_asr_sidecar","args":{}}'
[[ "$(got .err)" == *VELTO_TEST_NO_COMPANION* ]] || fail "development launch under the switch: $(cat "$WORK/reply")"
ask '{"cmd":"kill_loopback_asr_listeners_cmd","args":{}}'
[[ "$(got .err)" == *VELTO_TEST_NO_COMPANION* ]] || fail "clean-up under the switch: $(cat "$WORK/reply")"
ask '{"cmd":"asr_loopback_request","args":{"path":"/health"}}'
[[ "$(got .err)" == *VELTO_TEST_NO_COMPANION* ]] || fail "loopback request under the switch: $(cat "$WORK/reply")"
kill -0 "$PY" || fail "the listener was ended under the switch"
exec {APP[1]}>&-
wait "$APP_PID" || true

# The development launch clears the port and starts the build of the source
# tree, logging to a file of this user's only; it outlives the application.
coproc APP { VELTO_SKIP_BUNDLED_ASR=1 VELTO_ASR_VENV="$SIDECAR" "$BIN" invoke - 2>"$WORK/app.err"; }
PIDS+=("$APP_PID")
expect_eq "$(send '{"cmd":"retry_bundled_asr_sidecar","args":{}}')" '{"ok":null}' "development launch"
kill -0 "$PY" 2>/dev/null && fail "the development launch left the old listener"
dev="$(port_pid)"
PIDS+=("$dev")
expect_eq "$(readlink "/proc/$dev/cwd")" "$(cd "$HERE/../.." && pwd)/companion" "development companion folder"
expect_eq "$(curl -s "$URL/health" | jq -r .funasr_model_id)" velto/pocketsphinx-en-us "development model"
expect_eq "$(stat -c %a "$ROOT/logs/velto-asr-dev.log")" 600 "development log mode"
grep -q "velto-asr listening" "$ROOT/logs/velto-asr-dev.log" || fail "development log"
exec {APP[1]}>&-
wait "$APP_PID" || true
kill -0 "$dev" || fail "the development companion ended with the application"
echo "supervision e2e: all checks passed"

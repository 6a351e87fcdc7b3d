#!/usr/bin/env bash
# The set-up diagnosis end to end on port 8741, in a network namespace of
# its own: nothing listening and nothing shipped, the shipped companion with
# a fake that answers 503 with the companion's identity, a foreign program,
# and the real companion serving English.
#   setup_diagnose_e2e_test.sh VELTO_DESKTOP COMPANION_LAYOUT_DIR FAKE_COMPANION
set -euo pipefail
if [ -z "${VELTO_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec env VELTO_IN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
BIN="$1"
LAYOUT="$2"
FAKE="$3"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
export XDG_DATA_HOME="$WORK/xdg"
mkdir -p "$WORK/empty"
diagnose() { VELTO_RESOURCE_DIR="$1" "$BIN" invoke asr_setup_diagnose; }
wait_health() {
  for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:8741/health" && return 0; sleep 0.05; done
  fail "nothing answers on 8741"
}
stop_last() { kill "${PIDS[-1]}"; wait "${PIDS[-1]}" 2>/dev/null || true; unset 'PIDS[-1]'; }

# ------------------------------------------------------------ nothing listening, nothing shipped
d="$(diagnose "$WORK/empty")"
expect_eq "$(jq -c '[.portStatus, .portDetail, .bundledAvailable, .sidecarIntegrity, .readyForTranscribe, .health.healthReachable]' <<<"$d")" \
  '["free","8741 端口无监听，可启动内置侧车。",false,"not_installed",false,false]' "nothing there"
expect_eq "$(jq -c .summaryLines <<<"$d")" \
  '["8741 端口空闲，可启动内置推理侧车。","未检测到可用侧车（开发环境需先 build sidecar，或通过应用内下载 / 修复组件）。"]' "nothing there: lines"
expect_eq "$(jq -r .blockingIssue <<<"$d")" "无可用侧车且 ASR 未连通。请先构建侧车，或通过应用内下载 / 修复语音识别组件。" \
  "nothing there: blocking issue"
expect_eq "$(jq -r .modelsRoot <<<"$d")" "$XDG_DATA_HOME/studio.tarnowelde.velto/models" "models root"
[ "$(jq '.diskFreeBytes > 0' <<<"$d")" == true ] || fail "no free disk bytes: $d"

# ------------------------------------------------------------ the companion's identity with 503
cat >"$WORK/503.json" <<'JSON'
{"GET /health": {"status": 503, "json": {"service": "velto-asr", "status": "ok", "funasr_import_ok": true}}}
JSON
"$FAKE" --script "$WORK/503.json" >/dev/null &
PIDS+=($!)
wait_health
d="$(diagnose "$LAYOUT")"
expect_eq "$(jq -c '[.portStatus, has("portDetail"), .bundledAvailable, .sidecarIntegrity, .health.healthReachable, .health.transcriptionMode]' <<<"$d")" \
  '["velto_asr",false,true,"corrupt",false,"stub"]' "503 with identity"
corrupt="内置侧车包可能损坏（FunASR 资源缺失或 /health 异常）。需重新构建或应用内下载侧车（R3h-1）。"
expect_eq "$(jq -c .summaryLines <<<"$d")" \
  "[\"本机 velto-asr 已在 8741 响应 /health。\",\"安装包内已检测到内置侧车可执行文件。\",\"$corrupt\"]" "503: lines"
expect_eq "$(jq -r .blockingIssue <<<"$d")" "$corrupt" "503: blocking issue"
stop_last

# ------------------------------------------------------------ a foreign program, nothing shipped
cat >"$WORK/html.json" <<'JSON'
{"GET /health": {"status": 200, "body": "<html>hello</html>", "content_type": "text/html"}}
JSON
"$FAKE" --script "$WORK/html.json" >/dev/null &
PIDS+=($!)
wait_health
d="$(diagnose "$WORK/empty")"
detail="8741 有服务响应，但不是 velto-asr /health JSON（HTTP 200）。请先结束占用该端口的其他进程。"
expect_eq "$(jq -c '[.portStatus, .portDetail, .summaryLines[0], .blockingIssue]' <<<"$d")" \
  "[\"foreign\",\"$detail\",\"$detail\",\"$detail\"]" "foreign program"
stop_last

# ------------------------------------------------------------ the real companion serving English
ASR_PORT=8741 VELTO_MODELS_ROOT="$WORK/companion-models" VELTO_FUNASR_MODEL=velto/pocketsphinx-en-us \
  "$LAYOUT/bundled-asr/velto-asr-sidecar/velto-asr-sidecar" >"$WORK/companion.log" 2>&1 &
PIDS+=($!)
wait_health
d="$(diagnose "$LAYOUT")"
expect_eq "$(jq -c '[.portStatus, .sidecarIntegrity, .readyForTranscribe, .health.selectedModelReady, has("blockingIssue")]' <<<"$d")" \
  '["velto_asr","ok",true,true,false]' "real companion"
expect_eq "$(jq -r '.summaryLines[2]' <<<"$d")" "当前配置模型及必需辅助模型已齐备，可转写。" "real companion: ready line"
stop_last
echo "setup diagnose e2e: ok"

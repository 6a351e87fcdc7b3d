#!/usr/bin/env bash
# The model-hub preference through `invoke`: ids that are not "namespace/name"
# of plain names are refused with their text, store nothing and restart
# nothing; catalog-style ids are stored and read back.
#   hub_model_pref_invoke_test.sh VELTO_DESKTOP
set -euo pipefail
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
BIN="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/xdg"
fail() { echo "FAIL: $*" >&2; exit 1; }

set_pref() {  # id → prints the reply, returns invoke's exit status
  local args
  args=$(python3 -c 'import json,sys; print(json.dumps({"hubModelId": sys.argv[1], "restartSidecar": True}))' "$1")
  "$BIN" invoke set_local_asr_hub_model_pref "$args"
}

out=$(set_pref "iic/SenseVoiceSmall") || fail "legacy id refused: $out"
before=$("$BIN" invoke get_local_asr_hub_model_pref)
[ "$before" == '"iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch"' ] || fail "legacy id read as $before"

for bad in "a/../b" "../../etc" "has space/x" "a/b/c"; do
  rc=0
  out=$(set_pref "$bad") || rc=$?
  [ "$rc" == 1 ] || fail "$bad: exit $rc ($out)"
  [ "$out" == '"hub_model_id 格式无效：应为「命名空间/名称」"' ] || fail "$bad: answered $out"
  now=$("$BIN" invoke get_local_asr_hub_model_pref)
  [ "$now" == "$before" ] || fail "$bad: stored $now"
done
if grep -qi "restart" "$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log" 2>/dev/null; then
  fail "a refused id restarted the companion: $(grep -i restart "$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log")"
fi

for good in "iic/SenseVoiceSmall" "velto/pocketsphinx-en-us"; do
  set_pref "$good" >/dev/null || fail "$good refused"
done
[ "$("$BIN" invoke get_local_asr_hub_model_pref)" == '"velto/pocketsphinx-en-us"' ] || fail "catalog id not stored"
echo "hub model preference: ok"

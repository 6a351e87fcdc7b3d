#!/usr/bin/env bash
# The model pack seeding and the model cache end to end, through the served
# mode (event stream) and `invoke`: import with progress, reseed skip, link
# refusal, merge rollback, lost model, two imports at once with a clear in
# between, cache size and clear. The streaming modes run the application as
# it starts; the suite's switch keeps them off the companion's port.
#   model_seed_e2e_test.sh VELTO_DESKTOP
set -euo pipefail
export VELTO_TEST_NO_COMPANION=1
BIN="$1"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

export VELTO_RESOURCE_DIR="$WORK/res"
export XDG_DATA_HOME="$WORK/xdg"
PACK="$VELTO_RESOURCE_DIR/bundled-asr-models"
MODELS="$XDG_DATA_HOME/studio.tarnowelde.velto/models"
CACHE="$MODELS/modelscope"
PARA=iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch
VAD=iic/speech_fsmn_vad_zh-cn-16k-common-pytorch
ONNX=velto/paraformer-zh.int8
ONNX_DIR=velto/paraformer-zh___int8  # dots are stored as "___"

# ------------------------------------------------------------ the pack
mkdir -p "$PACK/modelscope/models/$PARA" "$PACK/modelscope/models/$VAD" "$PACK/modelscope/models/$ONNX_DIR"
truncate -s 101M "$PACK/modelscope/models/$PARA/model.pt"
echo "model: paraformer" >"$PACK/modelscope/models/$PARA/config.yaml"
echo '["<s>","</s>"]' >"$PACK/modelscope/models/$PARA/tokens.json"
head -c 1100000 /dev/urandom >"$PACK/modelscope/models/$VAD/model.pt"
head -c 3000000 /dev/urandom >"$PACK/modelscope/models/$ONNX_DIR/model.int8.onnx"
printf '<blk> 0\n<s> 1\n' >"$PACK/modelscope/models/$ONNX_DIR/tokens.txt"
cat >"$PACK/manifest.json" <<JSON
{"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [
  {"hub_id": "$PARA"},
  {"hub_id": "$VAD"},
  {"hub_id": "$ONNX", "required_files": ["model.int8.onnx", "tokens.txt"]}
]}
JSON

# ------------------------------------------------------------ served mode: import with progress
"$BIN" --serve --port 0 >"$WORK/serve.out" 2>"$WORK/serve.err" &
PIDS+=($!)
for _ in $(seq 1 200); do grep -q "^Velto serving at " "$WORK/serve.out" 2>/dev/null && break; sleep 0.05; done
[[ "$(head -n1 "$WORK/serve.out")" =~ ^Velto\ serving\ at\ (http://127\.0\.0\.1:[0-9]+)/\?token=([0-9a-f]+)$ ]] ||
  fail "served mode did not start: $(cat "$WORK/serve.err")"
BASE="${BASH_REMATCH[1]}"
AUTH=(-H "X-Velto-Token: ${BASH_REMATCH[2]}")
curl -sN "${AUTH[@]}" "$BASE/__events" >"$WORK/events.txt" &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q "connected" "$WORK/events.txt" 2>/dev/null && break; sleep 0.05; done
ipc() { curl -s "${AUTH[@]}" -H 'Content-Type: application/json' -d "${2:-{\}}" "$BASE/__ipc/$1"; }
seed_events() {  # "phase percent" of every progress event so far
  grep '^data: ' "$WORK/events.txt" | sed 's/^data: //' |
    jq -r 'select(.event == "bundled-asr-models-seed-progress") | "\(.payload.phase) \(.payload.percent)"'
}

reply="$(ipc seed_bundled_asr_models_if_needed)"
expect_eq "$(jq -r .status <<<"$reply")" seeded "first import"
expect_eq "$(jq -r '[.skippedReseed, .packVersion, .bundleId, .modelscopeCache] | join(" ")' <<<"$reply")" \
  "false 1 default-paraformer-v1 $CACHE" "first import result"
total=$(find "$PACK/modelscope" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
expect_eq "$(jq .importedBytes <<<"$reply")" "$total" "imported bytes"
for _ in $(seq 1 100); do [ "$(seed_events | tail -n1)" == "merge 100" ] && break; sleep 0.05; done
seed_events >"$WORK/seq.txt"
# validate 0, copy rising to 100, merge 0, merge rising to 100
awk '
  NR == 1 { if ($0 != "validate 0") bad = "first " $0; phase = "validate"; next }
  phase == "validate" { if ($1 != "copy") bad = "after validate " $0; phase = "copy"; last = $2; next }
  phase == "copy" && $1 == "copy" { if ($2 < last) bad = "copy fell " $0; last = $2; next }
  phase == "copy" && $1 == "merge" { if (last != 100 || $2 != 0) bad = "copy ended " last ", merge began " $2; phase = "merge"; last = 0; next }
  phase == "merge" && $1 == "merge" { if ($2 < last) bad = "merge fell " $0; last = $2; n++; next }
  { bad = "unexpected " $0 }
  END { if (bad == "" && (phase != "merge" || last != 100 || n < 2)) bad = "did not reach merge 100"; if (bad != "") { print bad; exit 1 } }
' "$WORK/seq.txt" || fail "event order: $(tr '\n' ',' <"$WORK/seq.txt")"
echo "import events: $(wc -l <"$WORK/seq.txt")"
diff -r "$PACK/modelscope" "$CACHE" || fail "cache differs from the pack"
MARKER="$MODELS/.velto-bundled-seed.json"
expect_eq "$(jq -c 'keys_unsorted' "$MARKER")" '["bundle_id","pack_version","seeded_at","velto_version"]' "marker keys"
expect_eq "$(jq -c '.velto_version' "$MARKER")" null "marker velto_version"
[ "$(tail -c1 "$MARKER" | od -An -c | tr -d ' ')" == "}" ] || fail "marker ends with a newline"

before=$(seed_events | wc -l)
reply="$(ipc seed_bundled_asr_models_if_needed)"
expect_eq "$(jq -r '[.status, .importedBytes, .skippedReseed] | join(" ")' <<<"$reply")" "skipped_reseed 0 true" "reseed"
expect_eq "$(jq -r .seededAt <<<"$reply")" "$(jq -r .seeded_at "$MARKER")" "reseed time"
sleep 0.3
expect_eq "$(seed_events | wc -l)" "$before" "events of a skipped reseed"
ipc app_exit '{"code":0}' >/dev/null 2>&1 || true

# ------------------------------------------------------------ failures through invoke
stale_marker() { jq -j '.bundle_id = "older"' "$MARKER" >"$MARKER.new" && mv "$MARKER.new" "$MARKER"; }
invoke() { "$BIN" invoke "$@" || true; }

stale_marker
ln -s /usr/share "$PACK/modelscope/models/iic/link"
find "$CACHE" | sort >"$WORK/before.txt"
expect_eq "$(invoke seed_bundled_asr_models_if_needed)" \
  "\"内置模型包含符号链接（$PACK/modelscope/models/iic/link），请重新安装应用。\"" "link in the pack"
find "$CACHE" | sort >"$WORK/after.txt"
diff "$WORK/before.txt" "$WORK/after.txt" || fail "a refused pack changed the cache"
rm "$PACK/modelscope/models/iic/link"

# A file where the pack has a folder: the merge fails and is undone.
rm -rf "$CACHE"/models/*
mkdir -p "$CACHE/models/iic"
echo obstacle >"$CACHE/models/$VAD"
cp "$MARKER" "$WORK/marker.before"
find "$MODELS" | sort >"$WORK/before.txt"
out="$(echo '{"cmd":"seed_bundled_asr_models_if_needed","args":{}}' | "$BIN" invoke -)"
err="$(jq -r 'select(.err) | .err' <<<"$out")"
[[ "$err" == 创建目录失败:* ]] || fail "merge failure: $out"
expect_eq "$(jq -r 'select(.event == "bundled-asr-models-seed-log") | .payload' <<<"$out")" \
  "ERROR bundled seed merge rollback: $err" "rollback log event"
find "$MODELS" | sort >"$WORK/after.txt"
diff "$WORK/before.txt" "$WORK/after.txt" || fail "the merge left files behind"
cmp "$MARKER" "$WORK/marker.before" || fail "a failed merge changed the marker"

rm "$CACHE/models/$VAD"
expect_eq "$(invoke seed_bundled_asr_models_if_needed | jq -r .status)" seeded "import after the obstacle"
rm -rf "$CACHE/models/$ONNX_DIR"
expect_eq "$(invoke seed_bundled_asr_models_if_needed)" "\"复制后仍缺少完整模型：$ONNX（请确认安装包未损坏）。\"" \
  "lost model"

# ------------------------------------------------------------ two imports at once, a clear in between
export XDG_DATA_HOME="$WORK/xdg2"
MODELS="$XDG_DATA_HOME/studio.tarnowelde.velto/models"
# The first import waits on a pipe in the pack until the test writes to it.
mkfifo "$PACK/modelscope/models/iic/hold.fifo"
coproc APP { "$BIN" invoke - 2>"$WORK/app.err"; }
PIDS+=("$APP_PID")
# Plain descriptors: command substitutions do not see a coprocess's own.
exec {FROM_APP}<&"${APP[0]}" {TO_APP}>&"${APP[1]}"
echo '{"cmd":"seed_bundled_asr_models_if_needed","args":{},"id":"first"}' >&"$TO_APP"
read_until() {  # pattern -> the matching line
  local line
  while IFS= read -r -t 20 line <&"$FROM_APP"; do
    [[ "$line" == *$1* ]] && { printf '%s\n' "$line"; return 0; }
  done
  fail "no line with $1"
}
read_until '"phase":"validate"' >/dev/null
mkdir -p "$MODELS/huggingface" && echo keep >"$MODELS/huggingface/keep.bin"
echo '{"cmd":"seed_bundled_asr_models_if_needed","args":{},"id":"second"}' >&"$TO_APP"
expect_eq "$(read_until '"id":"second"' | jq -r .err)" "内置语音模型正在准备中，请稍候。" "second import"
echo '{"cmd":"clear_asr_model_cache","args":{}}' >&"$TO_APP"
expect_eq "$(read_until '"err"' | jq -r .err)" "内置语音模型正在准备中，请等待完成后再清除缓存。" "clear during import"
[ -f "$MODELS/huggingface/keep.bin" ] || fail "the refused clear deleted files"
printf 'held' >"$PACK/modelscope/models/iic/hold.fifo"
expect_eq "$(read_until '"id":"first"' | jq -r .ok.status)" seeded "first import after release"
exec {TO_APP}>&- {APP[1]}>&-
wait "$APP_PID" || true
rm "$PACK/modelscope/models/iic/hold.fifo"

# ------------------------------------------------------------ the cache
export XDG_DATA_HOME="$WORK/xdg3"
MODELS="$XDG_DATA_HOME/studio.tarnowelde.velto/models"
expect_eq "$(invoke asr_model_cache_info | jq -c '[.exists, .total_bytes, .manifest_path, .manifest_exists]')" \
  '[true,0,null,false]' "fresh cache"
expect_eq "$(invoke seed_bundled_asr_models_if_needed | jq -r .status)" seeded "import into the third root"
mkdir -p "$MODELS/huggingface/hub" "$WORK/outside"
head -c 12345 /dev/urandom >"$MODELS/huggingface/hub/x.bin"
truncate -s 2G "$WORK/outside/large.bin"
ln -s "$WORK/outside" "$MODELS/huggingface/linked"
want=$(find "$MODELS" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
expect_eq "$(invoke asr_model_cache_info | jq .total_bytes)" "$want" "cache size"
mkdir -p "$MODELS/sub" && echo '{}' >"$MODELS/sub/m.json"
export VELTO_MODEL_VERIFY_MANIFEST=sub/m.json
for round in 1 2; do
  reply="$(invoke clear_asr_model_cache)"
  expect_eq "$(cd "$MODELS" && find . | sort | tr '\n' ' ')" ". ./sub ./sub/m.json " "clear round $round"
  expect_eq "$(jq -c '[.manifest_path, .manifest_exists, .total_bytes]' <<<"$reply")" "[\"$MODELS/sub/m.json\",true,3]" \
    "clear reply $round"
done
[ "$(stat -c %s "$WORK/outside/large.bin")" == 2147483648 ] || fail "the link's target was touched"
echo "model seed e2e: ok"

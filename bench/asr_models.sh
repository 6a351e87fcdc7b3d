#!/usr/bin/env bash
# The model pack import and the model cache size against the tools that do
# the same file work:
# - seeding a 1 GiB pack (one 1 GiB file, 1,000 small ones) against two
#   `cp -a` runs (pack into a staging folder, staging folder into the cache),
#   median of 3 alternating rounds, with the number of progress events;
# - the cache size of a 10,000-file cache against `du -sb`, median of 9.
set -euo pipefail
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

PARA=iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch
PACK="$WORK/res/bundled-asr-models"
M="$PACK/modelscope/models/$PARA"
mkdir -p "$M/extra"
head -c 1073741824 /dev/urandom >"$M/model.pt"
echo "model: paraformer" >"$M/config.yaml"
echo '["<s>"]' >"$M/tokens.json"
for i in $(seq 1 1000); do head -c 4096 /dev/urandom >"$M/extra/f$i.bin"; done
cat >"$PACK/manifest.json" <<JSON
{"pack_version": 1, "bundle_id": "default-paraformer-v1", "models": [{"hub_id": "$PARA"}]}
JSON
files=$(find "$PACK/modelscope" -type f | wc -l)
bytes=$(du -sb "$PACK/modelscope" | cut -f1)

ref=(); ours=(); events=""
run_ref() {
  local s e
  mkdir -p "$WORK/ref/cache"
  s=$(now_us)
  cp -a "$PACK/modelscope" "$WORK/ref/staged"
  cp -a "$WORK/ref/staged/." "$WORK/ref/cache/"
  e=$(now_us)
  ref+=($(( e - s )))
  rm -rf "$WORK/ref"; sync
}
run_ours() {
  local s e out
  s=$(now_us)
  out="$("$BIN/velto-bench-asr-models" seed "$WORK/data" "$WORK/res")"
  e=$(now_us)
  [ "${out%% *}" == seeded ] || { echo "seeding answered: $out" >&2; exit 1; }
  events="${out##* }"
  ours+=($(( e - s )))
  rm -rf "$WORK/data"; sync
}
sync
for i in 1 2 3; do
  if (( i % 2 )); then run_ref; run_ours; else run_ours; run_ref; fi
done
ref_us=$(printf '%s\n' "${ref[@]}" | median)
ours_us=$(printf '%s\n' "${ours[@]}" | median)
echo "seed 1 GiB + 1,000 files ($files files, $bytes bytes): two cp -a ${ref_us} us, seeding ${ours_us} us"
awk -v a="$ours_us" -v b="$ref_us" 'BEGIN { printf "ratio seeding: %.2f (goal <= 1.3)\n", a / b }'
awk -v n="$events" -v b="$bytes" -v f="$files" \
  'BEGIN { printf "progress events: %d over the copy and merge phases (each about size / 8 MiB + files = %d)\n", n, b / 8388608 + f }'

# ------------------------------------------------------------ the cache size
CACHE_ROOT="$WORK/cache-data"
C="$CACHE_ROOT/models/modelscope/models/iic"
for d in $(seq 1 100); do
  mkdir -p "$C/m$d"
  for f in $(seq 1 100); do printf '%*s' $(( (d * f) % 5000 )) "" >"$C/m$d/f$f.bin"; done
done
ref=(); ours=()
for i in 1 2 3 4 5 6 7 8 9; do
  s=$(now_us); du -sb "$CACHE_ROOT/models" >"$WORK/du.txt"; e=$(now_us); ref+=($(( e - s )))
  s=$(now_us); "$BIN/velto-bench-asr-models" cache-info "$CACHE_ROOT" >"$WORK/ours.txt"; e=$(now_us); ours+=($(( e - s )))
done
# du counts the folders' own sizes as well; the cache counts file bytes only.
want=$(find "$CACHE_ROOT/models" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
[ "$(cat "$WORK/ours.txt")" == "$want" ] || { echo "cache size $(cat "$WORK/ours.txt") != $want" >&2; exit 1; }
ref_us=$(printf '%s\n' "${ref[@]}" | median)
ours_us=$(printf '%s\n' "${ours[@]}" | median)
echo "cache of $(find "$CACHE_ROOT/models" -type f | wc -l) files: du -sb ${ref_us} us, asr_model_cache_info ${ours_us} us"
awk -v a="$ours_us" -v b="$ref_us" 'BEGIN { printf "ratio cache size: %.2f (goal <= 1.5)\n", a / b }'

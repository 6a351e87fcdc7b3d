#!/usr/bin/env bash
# POST /v1/transcribe of a 60 s espeak-ng recording to the companion
# (PocketSphinx, model kept loaded) against `pocketsphinx_continuous
# -infile` on the same WAV; medians of five interleaved rounds (wall and CPU
# time), plus the companion's first request (which loads the model). Runs on
# a free port, never 8741.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
SIDECAR="$ROOT/build/bin/resources/bundled-asr/velto-asr-sidecar/velto-asr-sidecar"
WORK="$(mktemp -d)"
COMPANION=""
cleanup() {
  [ -n "$COMPANION" ] && { kill "$COMPANION" 2>/dev/null; wait "$COMPANION" 2>/dev/null; }
  rm -rf "$WORK"
}
trap cleanup EXIT
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_ms() { date +%s%3N; }

# Plain English read at a fixed rate, three times over, cut to exactly 60 s.
TEXT="The quick brown fox jumps over the lazy dog. We met at the station at nine and walked to the old market.
The weather was cold but the coffee was warm. Please send the report before Friday, and call me if the numbers
change. Seven people joined the meeting, three of them from the north office. The river rose after the rain, so
the bridge was closed for two days. She read the letter twice and then put it away in the drawer."
espeak-ng -v en-us -s 150 -w "$WORK/one.22k.wav" "$TEXT"
sox "$WORK/one.22k.wav" "$WORK/one.22k.wav" "$WORK/one.22k.wav" "$WORK/long.22k.wav"
sox -v 0.9 "$WORK/long.22k.wav" -r 16000 -c 1 -b 16 "$WORK/speech.wav" trim 0 60
echo "recording: $(soxi -D "$WORK/speech.wav") s, 16 kHz mono"

PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
URL="http://127.0.0.1:$PORT"
ASR_PORT="$PORT" VELTO_MODELS_ROOT="$WORK/models" VELTO_FUNASR_MODEL=velto/pocketsphinx-en-us "$SIDECAR" \
  >"$WORK/companion.log" 2>&1 &
COMPANION=$!
for _ in $(seq 1 200); do curl -sf "$URL/health" >/dev/null && break; sleep 0.05; done

post() { curl -sf -o "$WORK/reply.json" -F "file=@$WORK/speech.wav" "$URL/v1/transcribe"; }
# CPU time of the companion process (utime + stime), in ms.
companion_cpu_ms() { awk -v t="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / t)}' "/proc/$COMPANION/stat"; }
s=$(now_ms); post; e=$(now_ms)
first=$((e - s))
# Identical runs of either program differ by 10-20 % in CPU time alone on a
# shared machine, so five interleaved rounds, and the CPU time beside the wall.
ref=(); ours=(); ref_cpu=(); ours_cpu=()
for _ in 1 2 3 4 5; do
  /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" pocketsphinx_continuous -infile "$WORK/speech.wav" >"$WORK/ref.txt" 2>/dev/null
  read -r wall user sys <"$WORK/time.txt"
  ref+=("$(awk -v w="$wall" 'BEGIN { printf "%d", w * 1000 }')")
  ref_cpu+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')")
  c=$(companion_cpu_ms); s=$(now_ms); post; e=$(now_ms)
  ours+=($((e - s)))
  ours_cpu+=($(( $(companion_cpu_ms) - c )))
done
r=$(printf '%s\n' "${ref[@]}" | median); o=$(printf '%s\n' "${ours[@]}" | median)
rc=$(printf '%s\n' "${ref_cpu[@]}" | median); oc=$(printf '%s\n' "${ours_cpu[@]}" | median)
rmin=$(printf '%s\n' "${ref[@]}" | sort -n | head -1); omin=$(printf '%s\n' "${ours[@]}" | sort -n | head -1)
echo "segments: companion $(jq '.segments | length' "$WORK/reply.json"), pocketsphinx_continuous $(grep -c . "$WORK/ref.txt") lines"
echo "pocketsphinx_continuous -infile: wall ${ref[*]} ms, CPU ${ref_cpu[*]} ms"
echo "POST /v1/transcribe:             wall ${ours[*]} ms, CPU ${ours_cpu[*]} ms (first request, model load included: ${first} ms)"
awk -v a="$o" -v b="$r" 'BEGIN { printf "ratio POST /v1/transcribe / pocketsphinx_continuous: %.2f (goal <= 1.2)\n", a / b }'
awk -v a="$omin" -v b="$rmin" -v c="$oc" -v d="$rc" 'BEGIN { printf "ratio of the fastest rounds: %.2f; of the median CPU times: %.2f\n", a / b, c / d }'
awk -v a="$first" -v b="$r" 'BEGIN { printf "ratio with the model load: %.2f\n", a / b }'

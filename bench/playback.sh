#!/usr/bin/env bash
# Native playback: decode + time-stretch of 10 minutes of 48 kHz stereo at
# rates 3.0 and 0.5 into the fake output, drained as fast as it fills, against
# `rubberband -R -T3` / `-T0.5` on the same WAV (CPU time, median of 3 each),
# and the time from a seek to the first new sample SDL's disk driver writes
# (100 seeks during play, against the driver's own callback period).
set -euo pipefail
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
WAV="$WORK/talk.wav"
# Pink noise under a wandering tone: broadband like speech, not a pure sine.
ffmpeg -v error -y -nostdin -f lavfi -i "anoisesrc=d=600:c=pink:a=0.15:r=48000" \
  -f lavfi -i "aevalsrc=0.2*sin(2*PI*(200+150*sin(0.5*t))*t):s=48000:d=600" \
  -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" -c:a pcm_s16le "$WAV"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
cpu_of() {  # user+sys seconds of one command
  /usr/bin/env python3 - "$@" <<'PY'
import os, resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{u.ru_utime + u.ru_stime:.3f}")
PY
}
for rate in 3.0 0.5; do
  ref=(); ours=()
  for i in 1 2 3; do
    ref+=("$(cpu_of rubberband -q -R -T"$rate" "$WAV" "$WORK/rb.wav")")
    ours+=("$("$BIN/velto-bench-playback" stretch "$WAV" "$rate" 2>/dev/null)")
  done
  r=$(printf '%s\n' "${ref[@]}" | median)
  o=$(printf '%s\n' "${ours[@]}" | median)
  echo "10 min 48 kHz stereo at x$rate: rubberband -R -T$rate ${r} s CPU, player ${o} s CPU"
  awk -v a="$o" -v b="$r" -v x="$rate" 'BEGIN { printf "ratio x%s: %.2f (goal <= 1.5)\n", x, a / b }'
done
/usr/bin/python3 "$ROOT/bench/playback_seek_output.py" "$BIN/velto-desktop" 100

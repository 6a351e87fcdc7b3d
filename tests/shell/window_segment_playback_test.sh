#!/usr/bin/env bash
# A segment's ▷ in the window under Xvfb with SDL's disk audio driver: the
# row [10, 20] of a tone plays through the native engine and stops by
# itself at the segment's end, so the disk file holds 10 s of sound (counted
# in samples, however long this machine took to write them).
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=window_harness.sh
source "$HERE/window_harness.sh"
window_harness_init "$@"

ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=440:duration=40" -ac 2 -ar 48000 "$WORK/tone.wav"
project="$("$BIN" invoke project_create_from_audio "{\"name\":\"语段播放\",\"srcPath\":\"$WORK/tone.wav\"}")"
file="$(jq -r '.files[0].id' <<<"$project")"
seg() { printf '{"uid":"w%s","idx":%s,"start_sec":%s,"end_sec":%s,"text":"第%s句","confidence":null,"low_confidence":false,"detail":null,"kind":"speech","annotation":null,"frozen":false}' "$1" "$1" "$2" "$3" "$1"; }
"$BIN" invoke file_save_segments "{\"fileId\":\"$file\",\"segments\":[$(seg 0 2 8),$(seg 1 10 20),$(seg 2 24 30)],\"countHits\":false,\"explicitPairs\":[],\"learnBaselineTexts\":[]}" >/dev/null

measure_clicks window_segment_play_coords.mjs "$file"

start_window

open_until open '[s4] native audio loaded' || fail "native engine not loaded"
PY3=/usr/bin/python3; [ -x "$PY3" ] || PY3=python3
# Whether the last 0.2 s written to the disk device hold sound.
sounding_now() {
  "$PY3" - "$PLAYED" <<'PY'
import os, sys
import numpy as np
n = os.path.getsize(sys.argv[1])
k = min(n, 48000 * 2 * 4 // 5) // 8 * 8
with open(sys.argv[1], "rb") as f:
    f.seek(n - k)
    x = np.frombuffer(f.read(k), dtype=np.float32)
sys.exit(0 if x.size and float(np.sqrt(np.mean(x * x))) > 1e-3 else 1)
PY
}

click fold
sleep 1
# The row's ▷ shows while the row is hovered; on a busy machine the layout may
# still be settling, so the click is repeated until the device sounds (each
# click given 6 s to be heard).
started=0
for _ in $(seq 1 5); do
  move play
  sleep 0.6
  xdotool click 1
  until_s=$((SECONDS + 6))
  while [ "$SECONDS" -lt "$until_s" ]; do
    sounding_now && { started=1; break; }
    sleep 0.1
  done
  [ "$started" -eq 1 ] && break
done
[ "$started" -eq 1 ] || fail "the row's ▷ never started the native engine"
# Until the engine has stopped by itself at the segment's end (2 s of
# silence written after it), however long this machine takes to play the
# 10 s: the amount is judged on what was written.
quiet_since=$SECONDS
until_s=$((SECONDS + 100))
while [ "$SECONDS" -lt "$until_s" ]; do
  sounding_now && quiet_since=$SECONDS
  [ $((SECONDS - quiet_since)) -ge 2 ] && break
  sleep 0.1
done
stop_app

"$PY3" - "$PLAYED" "$WORK/err.txt" <<'PY' || fail "the segment did not play 10 s through the native engine"
import re, sys
import numpy as np
played, err = sys.argv[1], open(sys.argv[2]).read()
m = re.search(r"native_audio: output rate=(\d+) channels=(\d+) format=F32", err)
assert m, "no output line on stderr"
rate, channels = int(m.group(1)), int(m.group(2))
raw = np.fromfile(played, dtype=np.float32)
x = raw[: len(raw) // channels * channels].reshape(-1, channels)[:, 0]
# Samples that carry sound: where nothing played the device wrote exact
# zeros, so gaps a busy machine leaves do not count (a wave's single zero
# crossing does).
s = np.abs(x) > 0
c = s.copy()
c[1:-1] |= s[:-2] & s[2:]
sounding = float(np.count_nonzero(c)) / rate
print(f"sounding {sounding:.2f} s")
assert abs(sounding - 10.0) <= 0.3, sounding
PY
echo "window segment playback: all checks passed"

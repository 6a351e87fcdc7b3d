#!/usr/bin/env bash
# A segment's ▷ in the window under Xvfb with SDL's disk audio driver: the
# row [10, 20] of a tone plays through the native engine and stops by
# itself at the segment's end, so the disk file holds 10 s of sound.
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${VELTO_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing (scripts/install-deps)"; exit 1; }
  VELTO_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "xdotool missing (scripts/install-deps)"; exit 1; }
[ -x /usr/bin/chromium ] || { echo "chromium missing (scripts/install-deps)"; exit 1; }

WORK="$(mktemp -d)"
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then
    kill -TERM "$APP_PID" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- desktop.log" >&2; tail -n 40 "$LOG" >&2 2>/dev/null || true; exit 1; }
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" NO_AT_BRIDGE=1
export VELTO_SKIP_BUNDLED_ASR=1 VELTO_TEST_NO_COMPANION=1
LOG="$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log"
PLAYED="$WORK/played.f32"

ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=440:duration=40" -ac 2 -ar 48000 "$WORK/tone.wav"
project="$("$BIN" invoke project_create_from_audio "{\"name\":\"语段播放\",\"srcPath\":\"$WORK/tone.wav\"}")"
file="$(jq -r '.files[0].id' <<<"$project")"
seg() { printf '{"uid":"w%s","idx":%s,"start_sec":%s,"end_sec":%s,"text":"第%s句","confidence":null,"low_confidence":false,"detail":null,"kind":"speech","annotation":null,"frozen":false}' "$1" "$1" "$2" "$3" "$1"; }
"$BIN" invoke file_save_segments "{\"fileId\":\"$file\",\"segments\":[$(seg 0 2 8),$(seg 1 10 20),$(seg 2 24 30)],\"countHits\":false,\"explicitPairs\":[],\"learnBaselineTexts\":[]}" >/dev/null

cp -a "$XDG_DATA_HOME" "$WORK/copy"
coords="$(node "$HERE/window_segment_play_coords.mjs" "$WORK/copy" "$file")" || fail "no click positions: $coords"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PLAYED" "$BIN" >"$WORK/out.txt" 2>"$WORK/err.txt" &
APP_PID=$!
wid=""
for _ in $(seq 1 150); do
  wid="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Velto": ("velto-desktop" "[^"]*")  1280x800+.*/\1/p' | head -n1 || true)"
  [ -n "$wid" ] && break
  kill -0 "$APP_PID" 2>/dev/null || fail "exited early: $(cat "$WORK/err.txt")"
  sleep 0.1
done
[ -n "$wid" ] || fail "no 1280x800 window"
for _ in $(seq 1 150); do
  grep -q 'ui parity csp: style_nonce=present' "$LOG" 2>/dev/null && break
  sleep 0.1
done
eval "$(xwininfo -id "$wid" | sed -n 's/^ *Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/^ *Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p')"
at() { jq -r ".$1[$2]" <<<"$coords"; }
move() { xdotool mousemove --sync $((wx + $(at "$1" 0))) $((wy + $(at "$1" 1))); }
click() { move "$1"; xdotool click 1; }
wait_log() {
  for _ in $(seq 1 "${2:-200}"); do
    [ "$(grep -c -F "$1" "$LOG" 2>/dev/null || true)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}

for _ in $(seq 1 20); do
  click open
  wait_log '[s4] native audio loaded' 15 && break
done
wait_log '[s4] native audio loaded' || fail "native engine not loaded"
click fold
sleep 1
# The row's ▷ shows while the row is hovered.
move play
sleep 0.6
xdotool click 1
sleep 13
kill -TERM "$APP_PID" 2>/dev/null || true
for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" 2>/dev/null || true
APP_PID=""

PY3=/usr/bin/python3; [ -x "$PY3" ] || PY3=python3
"$PY3" - "$PLAYED" "$WORK/err.txt" <<'PY' || fail "the segment did not play 10 s through the native engine"
import re, sys
import numpy as np
played, err = sys.argv[1], open(sys.argv[2]).read()
m = re.search(r"native_audio: output rate=(\d+) channels=(\d+) format=F32", err)
assert m, "no output line on stderr"
rate, channels = int(m.group(1)), int(m.group(2))
raw = np.fromfile(played, dtype=np.float32)
x = raw[: len(raw) // channels * channels].reshape(-1, channels)[:, 0]
w = int(rate * 0.01)
n = len(x) // w
rms = np.sqrt(np.mean(x[: n * w].reshape(n, w) ** 2, axis=1))
sounding = float(np.count_nonzero(rms > 1e-3)) * 0.01
print(f"sounding {sounding:.2f} s")
assert abs(sounding - 10.0) <= 0.3, sounding
PY
echo "window segment playback: all checks passed"

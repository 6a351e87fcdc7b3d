#!/usr/bin/env bash
# The waveform in the window under Xvfb with SDL's disk audio driver: opening
# a recording (clicked with xdotool) mounts the visual-only media host and
# loads the native engine; leaving it for another recording closes the first
# engine's device before the next one opens, so the disk file (re-created by
# each device) never again receives the first engine's output.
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
WATCH_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then
    kill -TERM "$APP_PID" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  if [ -n "$WATCH_PID" ]; then kill "$WATCH_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- desktop.log" >&2; tail -n 40 "$LOG" >&2 2>/dev/null || true; exit 1; }
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" NO_AT_BRIDGE=1
export VELTO_SKIP_BUNDLED_ASR=1 VELTO_TEST_NO_COMPANION=1
LOG="$XDG_DATA_HOME/studio.tarnowelde.velto/logs/desktop.log"
PLAYED="$WORK/played.f32"

# Two recordings in one project.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=440:duration=30" -ac 2 -ar 48000 "$WORK/a.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=660:duration=20" -ac 2 -ar 48000 "$WORK/b.wav"
project="$("$BIN" invoke project_create_from_audio "{\"name\":\"窗口波形\",\"srcPath\":\"$WORK/a.wav\"}")"
pid="$(jq -r .id <<<"$project")"
file_a="$(jq -r '.files[0].id' <<<"$project")"
file_b="$("$BIN" invoke import_audio_to_project "{\"projectId\":\"$pid\",\"name\":\"b\",\"srcPath\":\"$WORK/b.wav\"}" |
  jq -r '.files[] | select(.name=="b") | .id')"
[ -n "$file_b" ] || fail "second recording not imported"

# Where to click, from the same data served to Chromium at the window's size.
cp -a "$XDG_DATA_HOME" "$WORK/copy"
coords="$(node "$HERE/window_playback_coords.mjs" "$WORK/copy" "$file_a" "$file_b")" || fail "no click positions: $coords"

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
click() {
  local x y
  x="$(jq -r ".$1[0]" <<<"$coords")"
  y="$(jq -r ".$1[1]" <<<"$coords")"
  xdotool mousemove --sync $((wx + x)) $((wy + y)) click 1
}
wait_log() {
  for _ in $(seq 1 "${2:-200}"); do
    [ "$(grep -c -F "$1" "$LOG" 2>/dev/null || true)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}

# The recent-file list fills after start-up; retry the click until the editor opens.
for _ in $(seq 1 20); do
  click a
  wait_log '[s4] WaveSurfer visual-only (no MediaElement url)' 15 && break
done
wait_log '[s4] WaveSurfer visual-only (no MediaElement url)' || fail "visual-only host not logged"
wait_log '[s4] native audio loaded' || fail "native engine not loaded"
for _ in $(seq 1 50); do [ -s "$PLAYED" ] && break; sleep 0.1; done
[ -s "$PLAYED" ] || fail "the engine's device wrote nothing"

# Size of the disk file every 2 ms from here on.
python3 - "$PLAYED" "$WORK/sizes.txt" <<'PY' &
import os, sys, time
path, out = sys.argv[1], sys.argv[2]
with open(out, "w") as f:
    while True:
        try:
            s = os.stat(path).st_size
        except FileNotFoundError:
            s = -1
        f.write(f"{time.monotonic():.4f} {s}\n")
        f.flush()
        time.sleep(0.002)
PY
WATCH_PID=$!
sleep 0.5
click back
sleep 0.4
for _ in $(seq 1 20); do
  click b
  wait_log '[s4] native audio loaded' 15 2 && break
done
wait_log '[s4] native audio loaded' 50 2 || fail "the second recording did not load"
sleep 1
kill "$WATCH_PID" 2>/dev/null || true
WATCH_PID=""

# The first device stopped before the second opened: after the file was
# re-created, it grows at one device's real-time rate only (a first device
# still open would keep writing at its old offset and make the size jump).
python3 - "$WORK/sizes.txt" <<'PY' || fail "the first engine kept writing after the second device opened"
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
drop = next((i for i in range(1, len(rows)) if 0 <= rows[i][1] < rows[i - 1][1]), None)
assert drop is not None, "the disk file was never re-created by the second device"
before = rows[drop - 1][1]
t0 = rows[drop][0]
rate = 48000 * 2 * 4  # f32 stereo at 48 kHz, the most a device writes
for t, s in rows[drop:]:
    assert s <= (t - t0) * rate * 1.5 + 65536, f"size {s} at {t - t0:.3f}s after re-creation (before: {before})"
stall = max((rows[i][0] - rows[i - 1][0]) for i in range(1, drop + 1) if rows[i][1] == rows[i - 1][1]) if drop > 1 else 0
print(f"re-created after {before:.0f} bytes; longest stall before it {stall * 1000:.0f} ms")
PY
grep -q 'ui native audio load failed' "$LOG" && fail "a load failed"
echo "window playback: all checks passed"

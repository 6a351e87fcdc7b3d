#!/usr/bin/env bash
# The waveform in the window under Xvfb with SDL's disk audio driver: opening
# a recording (clicked with xdotool) mounts the visual-only media host and
# loads the native engine; leaving it for another recording closes the first
# engine's device before the next one opens, so the disk file (re-created by
# each device) never again receives the first engine's output.
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=window_harness.sh
source "$HERE/window_harness.sh"
window_harness_init "$@"

# Two recordings in one project.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=440:duration=30" -ac 2 -ar 48000 "$WORK/a.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=660:duration=20" -ac 2 -ar 48000 "$WORK/b.wav"
project="$("$BIN" invoke project_create_from_audio "{\"name\":\"窗口波形\",\"srcPath\":\"$WORK/a.wav\"}")"
pid="$(jq -r .id <<<"$project")"
file_a="$(jq -r '.files[0].id' <<<"$project")"
file_b="$("$BIN" invoke import_audio_to_project "{\"projectId\":\"$pid\",\"name\":\"b\",\"srcPath\":\"$WORK/b.wav\"}" |
  jq -r '.files[] | select(.name=="b") | .id')"
[ -n "$file_b" ] || fail "second recording not imported"

measure_clicks window_playback_coords.mjs "$file_a" "$file_b"

start_window

open_until a '[s4] WaveSurfer visual-only (no MediaElement url)' || fail "visual-only host not logged"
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
EXTRA_PIDS+=("$!")
sleep 0.5
click back
sleep 0.4
click expand
sleep 0.4
open_until b '[s4] native audio loaded' 2 || wait_log '[s4] native audio loaded' 50 2 || fail "the second recording did not load"
sleep 1
kill "${EXTRA_PIDS[-1]}" 2>/dev/null || true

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

#!/usr/bin/env bash
# Waveform peaks of 3-hour recordings (44.1 kHz stereo, AAC M4A and PCM WAV)
# against a plain decode by `ffmpeg -i x -f null -` of the same file, with
# the peak resident memory; a 3-hour 8 kHz mono WAV (where the level
# computation, not the decode, would set the pace) as a whole ensure: one
# `invoke ensure_waveform_peaks` process (its start, the ensure's probes
# and the generation it waits for) against `ffmpeg -f null` (its start
# too); then `ensure_waveform_peaks` on a current set against one `ffprobe`
# of the file (a current set answers from the probe kept in its meta), and
# `waveform_peaks_status` latency.
set -euo pipefail
# The application leaves whatever listens on the companion's port 8741 alone.
export VELTO_TEST_NO_COMPANION=1 VELTO_SKIP_BUNDLED_ASR=1
ROOT="$1"
BIN="$ROOT/build/bin"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SECONDS_LONG="${BENCH_PEAKS_SECONDS:-10800}"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_ms() { date +%s%3N; }

tone="aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*220*t):s=44100:d=$SECONDS_LONG"
ffmpeg -v error -nostdin -f lavfi -i "$tone" -c:a aac -b:a 128k "$WORK/long.m4a"
ffmpeg -v error -nostdin -f lavfi -i "$tone" "$WORK/long.wav"

for f in long.m4a long.wav; do
  src="$WORK/$f"
  cat "$src" >/dev/null
  ref=(); ours=(); rss=0
  for i in 1 2 3; do
    s=$(now_ms); ffmpeg -v error -nostdin -i "$src" -f null - ; e=$(now_ms)
    ref+=($((e - s)))
    rm -rf "$WORK/peaks"
    read -r secs kb < <("$BIN/velto-bench-peaks" "$src" "$WORK/peaks")
    ours+=($(awk -v s="$secs" 'BEGIN { printf "%d", s * 1000 }'))
    rss=$kb
  done
  r=$(printf '%s\n' "${ref[@]}" | median); o=$(printf '%s\n' "${ours[@]}" | median)
  echo "$f (${SECONDS_LONG} s): ffmpeg -f null ${r} ms, peaks ${o} ms, peak RSS $((rss / 1024)) MB"
  awk -v a="$o" -v b="$r" -v f="$f" 'BEGIN { printf "ratio peaks/%s decode: %.2f (goal <= 1.3 for the M4A; RSS < 120 MB)\n", f, a / b }'
done

# 8 kHz mono: the whole ensure, interleaved with the reference, both reading
# the stored copy.
ffmpeg -v error -nostdin -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*97*t):s=8000:d=$SECONDS_LONG" \
  -c:a pcm_s16le "$WORK/long8k.wav"
XDG8="$WORK/xdg8"; mkdir -p "$XDG8"
XDG_DATA_HOME="$XDG8" "$BIN/velto-desktop" invoke project_create_from_audio \
  "{\"name\":\"bench\",\"srcPath\":\"$WORK/long8k.wav\"}" > "$WORK/p8.json"
rm -f "$WORK/long8k.wav"
python3 - "$BIN/velto-desktop" "$XDG8" "$WORK/p8.json" "$SECONDS_LONG" <<'PY'
import glob, json, os, shutil, statistics, subprocess, sys, time
binary, xdg, pfile, seconds = sys.argv[1:5]
p = json.load(open(pfile))
args = json.dumps({"projectId": p["id"], "fileId": p["files"][0]["id"]})
root = os.path.join(xdg, "studio.tarnowelde.velto")
audio = glob.glob(os.path.join(root, "projects", p["id"], "*.wav"))[0]
peaks = os.path.join(os.path.dirname(audio), "peaks")
env = dict(os.environ, XDG_DATA_HOME=xdg)
def timed(argv, **kw):
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, **kw)
    _, status, usage = os.wait4(proc.pid, 0)
    dt = time.perf_counter() - t0
    assert os.waitstatus_to_exitcode(status) == 0, argv
    return dt, usage.ru_maxrss
subprocess.run(["cat", audio], stdout=subprocess.DEVNULL, check=True)
ref, ours, rss = [], [], 0
for _ in range(5):
    ref.append(timed(["ffmpeg", "-v", "error", "-nostdin", "-i", audio, "-f", "null", "-"])[0])
    shutil.rmtree(peaks, ignore_errors=True)
    dt, kb = timed([binary, "invoke", "ensure_waveform_peaks", args], env=env)
    ours.append(dt)
    rss = max(rss, kb)
    assert all(os.path.isfile(os.path.join(peaks, f"{p['files'][0]['id']}_L{n}.dat")) for n in range(4))
r, o = statistics.median(ref), statistics.median(ours)
print(f"long8k.wav, 8 kHz mono ({seconds} s): ffmpeg -f null {r * 1000:.0f} ms, "
      f"invoke ensure_waveform_peaks (start-up, probes, generation) {o * 1000:.0f} ms, peak RSS {rss // 1024} MB")
print(f"ratio ensure/8 kHz decode: {o / r:.2f} (goal <= 1.3; RSS < 120 MB)")
PY

# ensure on a current set, and the status poll, through one invoke process.
XDG="$WORK/xdg"; mkdir -p "$XDG"
XDG_DATA_HOME="$XDG" "$BIN/velto-desktop" invoke project_create_from_audio \
  "{\"name\":\"bench\",\"srcPath\":\"$WORK/long.m4a\"}" > "$WORK/p.json"
python3 - "$BIN/velto-desktop" "$XDG" "$WORK/p.json" "$ROOT/bench" <<'PY'
import json, os, statistics, subprocess, sys, time
binary, xdg, pfile, bench = sys.argv[1:5]
sys.path.insert(0, bench)
from velto_invoke import Invoker
p = json.load(open(pfile))
args = {"projectId": p["id"], "fileId": p["files"][0]["id"]}
env = dict(os.environ, XDG_DATA_HOME=xdg)
inv = Invoker(binary, env)
inv.call("ensure_waveform_peaks", args)
while True:
    _, s = inv.call("waveform_peaks_status", args)
    if not s["generating"]:
        break
    time.sleep(0.2)
assert all(l["exists"] for l in s["levels"]), s
inv.close()
row = subprocess.run(["sqlite3", os.path.join(xdg, "studio.tarnowelde.velto", "velto.sqlite3"),
                      "SELECT audio_path FROM files"], capture_output=True, text=True).stdout.strip()
audio = os.path.join(xdg, "studio.tarnowelde.velto", row)
probe, first, ensure, status = [], [], [], []
for _ in range(9):
    t0 = time.perf_counter()
    subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                    "default=noprint_wrappers=1:nokey=1", audio], capture_output=True, check=True)
    probe.append(time.perf_counter() - t0)
for _ in range(5):
    inv = Invoker(binary, env)
    inv.call("waveform_peaks_status", args)  # the process has finished starting
    dt, s = inv.call("ensure_waveform_peaks", args)  # first ensure of a process
    assert not s["generating"]
    first.append(dt)
    for _ in range(9):
        dt, _ = inv.call("ensure_waveform_peaks", args)
        ensure.append(dt)
    for _ in range(50):
        dt, _ = inv.call("waveform_peaks_status", args)
        status.append(dt)
    inv.close()
m = lambda xs: statistics.median(xs) * 1000
print(f"ffprobe {m(probe):.1f} ms; ensure on a current set: first in a process {m(first):.1f} ms, later {m(ensure):.1f} ms")
print(f"ratio ensure(first)/ffprobe: {m(first) / m(probe):.2f} (goal <= 2.0)")
print(f"waveform_peaks_status median {m(status):.2f} ms (goal < 5 ms)")
PY

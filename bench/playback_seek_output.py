#!/usr/bin/env python3
"""Seek latency at the output: one `velto-desktop invoke -` plays a ramp
recording (each sample's value names its own position) through SDL's disk
driver; during play it seeks N times, far from where it is, and times each
seek from the command's write to the moment the first sample of the new
position appears in the driver's output file. Also reports the silence each
seek leaves and, as the reference measured in the same run, the wall time of
one block the driver adds to its file.

Usage: playback_seek_output.py VELTO_BINARY N
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

BIN, N = sys.argv[1], int(sys.argv[2])
RATE, SECONDS = 48000, 60.0


def value_at(t):
    return 0.05 + 0.9 * t / SECONDS


class Player:
    def __init__(self, work):
        self.xdg = os.path.join(work, "xdg")
        self.root = os.path.join(self.xdg, "studio.tarnowelde.velto")
        self.out_file = os.path.join(work, "played.f32")
        env = dict(os.environ, XDG_DATA_HOME=self.xdg, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.out_file,
                   VELTO_TEST_NO_COMPANION="1", VELTO_SKIP_BUNDLED_ASR="1")
        os.makedirs(self.xdg)
        self.p = subprocess.Popen([BIN, "invoke", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=env, bufsize=1)
        self.replies = queue.Queue()
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            msg = json.loads(line)
            if msg.get("type") == "channel":
                self.events.put(msg["message"])
            elif msg.get("type") != "event":
                self.replies.put(msg)

    def send(self, cmd, args=None, channel=None):
        req = {"cmd": cmd, "args": args or {}}
        if channel:
            req["channel"] = channel
        self.p.stdin.write(json.dumps(req) + "\n")
        self.p.stdin.flush()

    def call(self, cmd, args=None, channel=None):
        self.send(cmd, args, channel)
        return self.replies.get(timeout=60)

    def wait_event(self, name, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                if self.events.get(timeout=0.05)["event"] == name:
                    return True
            except queue.Empty:
                pass
        return False

    def close(self):
        self.p.stdin.close()
        err = self.p.stderr.read()
        self.p.wait(timeout=30)
        return err


def main():
    work = tempfile.mkdtemp(prefix="velto-seek-bench-")
    try:
        pl = Player(work)
        pl.call("get_media_base_dir_info")
        wav = os.path.join(pl.root, "ramp.wav")
        raw = os.path.join(work, "ramp.f32")
        ramp = value_at(np.arange(int(RATE * SECONDS)) / RATE).astype(np.float32)
        np.repeat(ramp, 2).tofile(raw)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "f32le", "-ar", str(RATE), "-ac", "2",
                        "-i", raw, "-c:a", "pcm_f32le", wav], check=True)
        r = pl.call("native_audio_load", {"path": wav, "durationSec": SECONDS, "onEvent": "__CHANNEL__:1"},
                    channel="1")
        if "ok" not in r:
            raise SystemExit(f"load failed: {r}")
        pl.call("native_audio_play")
        if not pl.wait_event("playing", 10):
            raise SystemExit("no playing event")
        while not os.path.exists(pl.out_file):
            time.sleep(0.01)
        f = open(pl.out_file, "rb")
        buf = bytearray()
        frames_read = 0

        def pull():
            nonlocal frames_read
            chunk = f.read()
            if not chunk:
                return None
            buf.extend(chunk)
            n = len(buf) // 8
            x = np.frombuffer(bytes(buf[: n * 8]), dtype=np.float32)[0::2]
            del buf[: n * 8]
            start = frames_read
            frames_read += n
            return start, x

        chunks = []  # (arrival time, first frame index, left channel)

        def drain_until(deadline):
            while time.perf_counter() < deadline:
                got = pull()
                if got:
                    chunks.append((time.perf_counter(), *got))
                else:
                    time.sleep(0.0002)

        drain_until(time.perf_counter() + 0.6)  # the ring fills, playback settles
        rng = np.random.default_rng(7)
        latencies, gaps = [], []
        pos = 0.6
        for i in range(N):
            target = float(rng.uniform(2.0, SECONDS - 8.0))
            while abs(target - pos) < 6.0:
                target = float(rng.uniform(2.0, SECONDS - 8.0))
            lo, hi = value_at(target) - 1e-4, value_at(target + 1.0)
            # Catch up with what was written so far, then send.
            drain_until(time.perf_counter() + 0.001)
            mark = len(chunks)
            t_cmd = time.perf_counter()
            pl.send("native_audio_seek", {"timeSec": target})
            found = None
            while found is None and time.perf_counter() - t_cmd < 2.0:
                got = pull()
                if not got:
                    time.sleep(0.0002)
                    continue
                now = time.perf_counter()
                chunks.append((now, *got))
                x = got[1]
                hit = np.nonzero((x >= lo) & (x <= hi))[0]
                if len(hit):
                    found = now
            if found is None:
                raise SystemExit(f"seek {i} to {target:.2f} s never sounded")
            latencies.append((found - t_cmd) * 1000)
            pl.replies.get(timeout=10)
            # Silence between the last old sample and the first new one.
            tail = np.concatenate([c[2] for c in chunks[mark - 1 if mark else 0:]])
            first_new = np.nonzero((tail >= lo) & (tail <= hi))[0][0]
            loud = np.nonzero(np.abs(tail[:first_new]) > 1e-4)[0]
            gaps.append((first_new - (loud[-1] + 1 if len(loud) else 0)) / RATE * 1000)
            pos = target
            # A varying wait, so commands fall anywhere in the device period.
            wait = 0.15 + float(rng.uniform(0, 0.05))
            drain_until(time.perf_counter() + wait)
            pos += wait
        f.close()
        err = pl.close()
        m = re.search(r"native_audio: output rate=(\d+) channels=(\d+)", err)
        # The driver's file grows in blocks (its own write buffering): a new
        # sample can only show up with the next block, so one block's wall time
        # is the reference any player is measured against here.
        sizes = [len(c[2]) for c in chunks if len(c[2])]
        block = int(np.median(sizes))
        block_ms = (chunks[-1][0] - chunks[0][0]) * 1000 / max(1, (chunks[-1][1] - chunks[0][1]) / block)
        lat = np.array(latencies)
        gap = np.array(gaps)
        print(f"output {m.group(1) if m else '?'} Hz; the disk driver's file grows by {block} frames "
              f"every {block_ms:.1f} ms")
        print(f"seek to the first new sample written ({N} seeks during play): median {np.median(lat):.1f} ms, "
              f"worst {lat.max():.1f} ms (goal median < 15, worst < 30)")
        print(f"silence left by a seek: median {np.median(gap):.1f} ms, worst {gap.max():.1f} ms")
        print(f"ratio to one write block: median {np.median(lat) / block_ms:.2f}, worst {lat.max() / block_ms:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Native playback end to end: one `velto-desktop invoke -` process driven line
by line while SDL's disk driver writes what would be played to a file in real
time. The file is read as f32 at the rate and channel count the player prints
on stderr ("native_audio: output ...") and measured with numpy.

Every check compares what was played with what was asked (the recording,
the rate, the positions the engine reports), never with wall time: the disk
driver writes in real time, and a busy machine only writes later or leaves
gaps, so waits are for the engine's own events (with generous guards) and
amounts are counted in the samples that carry sound. The silence a seek or a
rate change leaves is printed for information; its goal is scripts/bench's
(bench/playback_seek_output.py), and the player's own test shows a device
that waits for the decoder hears none.

Usage: native_audio_e2e.py VELTO_BINARY CASE   (CASE: tone, rates, steps,
seeks, commands, remux, nodevice)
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

BIN = sys.argv[1]
CASE = sys.argv[2]
FAILURES = []
# Waits end on an event; this only ends a wait that would never end.
GUARD = 120


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", *args], check=True)


def tone(path, seconds, hz=440, rate=48000, channels=2):
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency={hz}:duration={seconds}", "-ar", str(rate), "-ac", str(channels),
           path)


class Player:
    """A running `invoke -` with the disk audio driver."""

    def __init__(self, work, driver_env=None):
        self.work = work
        self.xdg = os.path.join(work, "xdg")
        os.makedirs(self.xdg, exist_ok=True)
        self.root = os.path.join(self.xdg, "studio.tarnowelde.velto")
        self.out_file = os.path.join(work, "played.f32")
        env = dict(os.environ, XDG_DATA_HOME=self.xdg, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.out_file)
        env.update(driver_env or {})
        self.p = subprocess.Popen([BIN, "invoke", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=env, bufsize=1)
        self.replies = queue.Queue()
        self.events = []  # (time, event object)
        self.lock = threading.Lock()
        self.t0 = time.monotonic()
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = ""
        self.closed = False

    def _read(self):
        for line in self.p.stdout:
            msg = json.loads(line)
            if msg.get("type") == "channel":
                with self.lock:
                    self.events.append((time.monotonic() - self.t0, msg["message"]))
            elif msg.get("type") != "event":
                self.replies.put(msg)

    def call(self, cmd, args=None, channel=None):
        req = {"cmd": cmd, "args": args or {}}
        if channel:
            req["channel"] = channel
        self.p.stdin.write(json.dumps(req, ensure_ascii=False) + "\n")
        self.p.stdin.flush()
        return self.replies.get(timeout=60)

    def load(self, path, duration=0):
        return self.call("native_audio_load", {"path": path, "durationSec": duration, "onEvent": "__CHANNEL__:1"},
                         channel="1")

    def event_list(self):
        with self.lock:
            return [e for _, e in self.events]

    def wait_event(self, name, timeout=GUARD, after=0):
        return self.wait_for(lambda evs: any(e["event"] == name for e in evs[after:]), timeout)

    def wait_for(self, pred, timeout=GUARD):
        """Until `pred` holds for the events so far."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if pred(self.event_list()):
                return True
            time.sleep(0.005)
        return False

    def wait_played_to(self, sec, after=0, seeked=False):
        """Until the engine reports a position of `sec` or more, among the
        events after `after` (and after their first "seeked" when asked)."""
        def reached(evs):
            evs = evs[after:]
            start = 0
            if seeked:
                start = next((i for i, e in enumerate(evs) if e["event"] == "seeked"), None)
                if start is None:
                    return False
            return any(e["event"] == "timeUpdate" and e["data"]["sec"] >= sec for e in evs[start:])
        return self.wait_for(reached)

    def close(self):
        if not self.closed:
            self.p.stdin.close()
            self.stderr = self.p.stderr.read()
            self.p.wait(timeout=30)
            self.closed = True

    def audio(self):
        """Channel 0 of what was played and its rate."""
        self.close()
        m = re.search(r"native_audio: output rate=(\d+) channels=(\d+) format=F32", self.stderr)
        assert m, self.stderr
        rate, channels = int(m.group(1)), int(m.group(2))
        raw = np.fromfile(self.out_file, dtype=np.float32)
        return raw[: len(raw) // channels * channels].reshape(-1, channels)[:, 0], rate


def carried(x):
    """Samples that carry sound: the output is exact zeros where nothing was
    played, so the gaps a busy machine leaves do not count, while a wave's
    single zero crossing does."""
    s = np.abs(x) > 0
    c = s.copy()
    c[1:-1] |= s[:-2] & s[2:]
    return c


def played_seconds(x, rate):
    return float(np.count_nonzero(carried(x))) / rate


def sounding_seconds(x, rate, win_s=0.01):
    """Total time in 10 ms windows that carry sound (gaps inside excluded)."""
    w = int(rate * win_s)
    n = len(x) // w
    rms = np.sqrt(np.mean(x[: n * w].reshape(n, w) ** 2, axis=1))
    return float(np.count_nonzero(rms > 1e-3)) * win_s


def longest_quiet_run(x, rate):
    """Seconds of the longest run of silent samples between the first and the
    last sound: the gap a seek or a rate change leaves."""
    loud = np.abs(x) > 1e-4
    nz = np.nonzero(loud)[0]
    if len(nz) < 2:
        return 0.0
    return float(np.max(np.diff(nz)) - 1) / rate


def peak_hz(x, rate, lo=200, hi=1000):
    nz = np.nonzero(np.abs(x) > 1e-3)[0]
    seg = x[nz[0]:nz[-1]]
    mid = seg[len(seg) // 4: 3 * len(seg) // 4]
    spectrum = np.abs(np.fft.rfft(mid * np.hanning(len(mid)), rate * 4))
    band = slice(lo * 4, hi * 4)
    return (np.argmax(spectrum[band]) + lo * 4) / 4.0


def step_sequence(x, rate, win_s=0.05):
    """Dominant frequency (rounded to 50 Hz) of each sounding window, as runs
    with the seconds of sound they carry (gaps inside excluded)."""
    w = int(rate * win_s)
    c = carried(x)
    runs = []
    for i in range(0, len(x) - w, w):
        n = int(np.count_nonzero(c[i:i + w]))
        if n < w // 5:
            continue
        seg = x[i:i + w]
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(w), rate))
        f = int(round((np.argmax(spectrum[100:2000]) + 100) / 50.0)) * 50
        if runs and runs[-1][0] == f:
            runs[-1][1] += n
        else:
            runs.append([f, n])
    return [(f, n / rate) for f, n in runs]


def case_tone(work):
    pl = Player(work)
    pl.call("get_media_base_dir_info")  # creates the data root
    wav = os.path.join(pl.root, "tone.wav")
    tone(wav, 4)
    r = pl.load(wav)
    check("ok" in r and r["ok"]["durationSec"] == 4.0 and r["ok"]["playing"] is False, f"load reply {r}")
    check(pl.wait_event("ready"), "ready event")
    check(pl.call("native_audio_play") == {"ok": None}, "play")
    check(pl.wait_event("ended"), "ended event")
    evs = pl.event_list()
    names = [e["event"] for e in evs]
    check(names[0] == "ready" and evs[0]["data"] == {"durationSec": 4.0}, f"first event {evs[:1]}")
    check(names[1] == "playing", f"second event {names[:3]}")
    check(names[-1] == "ended" and names[-2] == "timeUpdate" and evs[-2]["data"]["sec"] == 4.0,
          f"last events {evs[-2:]}")
    check(all(n == "timeUpdate" for n in names[2:-1]) and len(names) > 20, f"time updates {names[:5]}...")
    secs = [e["data"]["sec"] for e in evs[2:-1]]
    check(secs == sorted(secs), "time updates move forward")
    x, rate = pl.audio()
    played = played_seconds(x, rate)
    check(abs(played - 4.0) <= 0.01, f"played {played} s of a 4 s recording")
    hz = peak_hz(x, rate)
    check(abs(hz - 440) <= 4.4, f"frequency {hz}")


def case_rates(work):
    os.makedirs(work, exist_ok=True)
    threads = []
    for rate, want in ((1.5, 4 / 1.5), (0.5, 8.0)):
        sub = os.path.join(work, f"rate{rate}")
        os.makedirs(sub)

        def run(rate=rate, want=want, sub=sub):
            pl = Player(sub)
            pl.call("get_media_base_dir_info")
            wav = os.path.join(pl.root, "tone.wav")
            tone(wav, 4)
            check("ok" in pl.load(wav), f"load at {rate}")
            check(pl.call("native_audio_set_rate", {"rate": rate}) == {"ok": None}, "set rate")
            pl.call("native_audio_play")
            check(pl.wait_event("ended"), f"ended at {rate}")
            snap = pl.call("native_audio_snapshot")["ok"]
            check(abs(snap["rate"] - rate) < 1e-6 and snap["currentTimeSec"] == 4.0, f"snapshot {snap}")
            x, sr = pl.audio()
            played = played_seconds(x, sr)
            check(abs(played - want) <= 0.02 * want, f"played at {rate}: {played} s, want {want}")
            hz = peak_hz(x, sr)
            check(abs(hz - 440) <= 4.4, f"frequency at {rate}: {hz}")

        t = threading.Thread(target=run)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()


def steps_wav(pl, seconds=10):
    wav = os.path.join(pl.root, "steps.wav")
    # One-second steps: 300, 350, 400 Hz and so on.
    ffmpeg("-f", "lavfi", "-i", f"aevalsrc=0.2*sin(2*PI*(300+50*floor(t))*t):s=48000:d={seconds}", "-ac", "2", wav)
    return wav


def case_steps(work):
    pl = Player(work)
    pl.call("get_media_base_dir_info")
    check("ok" in pl.load(steps_wav(pl)), "load")
    pl.call("native_audio_play")
    check(pl.wait_event("playing"), "playing")
    check(pl.wait_played_to(2.0), "played to 2 s")
    check(pl.call("native_audio_set_rate", {"rate": 2}) == {"ok": None}, "set rate 2")
    check(pl.wait_event("ended"), "ended")
    x, rate = pl.audio()
    print(f"longest silence at the rate change: {longest_quiet_run(x, rate) * 1000:.1f} ms (goal in scripts/bench)")
    # Every one-second step in order: whole seconds at rate 1 up to where the
    # change took hold (2 s or later, however late this machine applied it),
    # one step cut there, and half seconds after it.
    runs = [(f, d) for f, d in step_sequence(x, rate) if d >= 0.15]
    check([f for f, _ in runs] == list(range(300, 800, 50)), f"steps {step_sequence(x, rate)}")
    durations = [d for _, d in runs]
    if len(durations) == 10:
        change = next((i for i, d in enumerate(durations) if d < 0.95), 10)
        check(change >= 2, f"rate 2 before 2 s: {durations}")
        check(all(abs(d - 1.0) <= 0.06 for d in durations[:change]), f"steps at rate 1: {durations}")
        check(all(abs(d - 0.5) <= 0.06 for d in durations[change + 1:]), f"steps at rate 2: {durations}")
        check(0.44 <= durations[min(change, 9)] <= 1.0, f"the step of the change: {durations}")


def case_seeks(work):
    pl = Player(work)
    pl.call("get_media_base_dir_info")
    # Long enough that the decoder, four seconds ahead, never meets the end
    # of the file (where it looks for requests only every 20 ms).
    check("ok" in pl.load(steps_wav(pl, 20)), "load")
    pl.call("native_audio_play")
    check(pl.wait_event("playing"), "playing")
    check(pl.wait_played_to(0.5), "played to 0.5 s")
    targets = [0.5 + (i * 3.7) % 10 for i in range(20)]
    for i, target in enumerate(targets):
        n = len(pl.event_list())
        check(pl.call("native_audio_seek", {"timeSec": target}) == {"ok": None}, f"seek {i}")
        # 0.15 s played from the target, by the engine's own account.
        check(pl.wait_played_to(target + 0.15, after=n, seeked=True), f"played on after seek {i}")
    n = len(pl.event_list())
    check(pl.call("native_audio_pause") == {"ok": None}, "pause")
    check(pl.wait_event("paused", after=n), "paused")
    x, rate = pl.audio()
    print(f"longest silence a seek left: {longest_quiet_run(x, rate) * 1000:.1f} ms (goal in scripts/bench)")
    played = played_seconds(x, rate)
    check(played >= 0.5 + 20 * 0.15 - 0.05, f"played {played} s, asked for at least {0.5 + 20 * 0.15} s")
    # After each seek the recording goes on from its target: the step of
    # every target, in the order sought (a run may cross into the next step).
    want = []
    for target in targets:
        f = 300 + 50 * int(target)
        if not want or want[-1] != f:
            want.append(f)
    heard = iter([f for f, _ in step_sequence(x, rate)])
    check(all(any(f == h for h in heard) for f in want), f"steps {step_sequence(x, rate)}, want in order {want}")


def case_commands(work):
    pl = Player(work)
    check(pl.call("native_audio_play") == {"err": "未加载音频"}, "play before load")
    check(pl.call("native_audio_stop") == {"ok": None}, "first stop")
    check(pl.call("native_audio_stop") == {"ok": None}, "second stop")
    wav = os.path.join(pl.root, "a.wav")
    tone(wav, 3)
    check("ok" in pl.load(wav), "load")
    check(pl.wait_event("ready"), "ready")
    n = len(pl.event_list())
    check(pl.call("native_audio_seek", {"timeSec": -3}) == {"ok": None}, "seek")
    check(pl.wait_event("timeUpdate", after=n), "seek events")
    evs = pl.event_list()[n:]
    check(evs[:2] == [{"event": "seeked", "data": {"sec": 0.0}}, {"event": "timeUpdate", "data": {"sec": 0.0}}],
          f"seek events {evs[:2]}")
    check(pl.call("native_audio_set_rate", {"rate": 10}) == {"ok": None}, "rate 10")
    # The engine applies the command on its own thread, shortly after.
    end = time.monotonic() + GUARD
    while pl.call("native_audio_snapshot")["ok"]["rate"] != 3.0 and time.monotonic() < end:
        time.sleep(0.01)
    check(pl.call("native_audio_snapshot")["ok"]["rate"] == 3.0, "rate kept at 3")
    pl.call("native_audio_set_rate", {"rate": 1})
    check(pl.call("native_audio_play") == {"ok": None}, "play")
    check(pl.wait_event("playing"), "playing")
    # A second load outside the data root and the media folder is refused ...
    outside = os.path.join(work, "outside.wav")
    tone(outside, 1)
    r = pl.load(outside)
    check(r.get("err", "").startswith("拒绝读取"), f"guarded load {r}")
    # ... and the first recording plays on.
    n = len(pl.event_list())
    check(pl.wait_played_to(0.3, after=n), "first plays on")
    snap = pl.call("native_audio_snapshot")["ok"]
    check(snap["playing"] is True and snap["currentTimeSec"] > 0.2 and snap["path"].endswith("a.wav"),
          f"first still playing {snap}")
    check(pl.call("native_audio_seek", {"timeSec": "1"}).get("err", "").startswith("invalid args"), "seek text arg")
    x, rate = pl.audio()
    check(sounding_seconds(x, rate) > 0.3, "first recording sounded")


def case_remux(work):
    pl = Player(work)
    src = os.path.join(work, "interview.m4a")  # a WAV under an .m4a name
    tone(src + ".wav", 1)
    os.rename(src + ".wav", src)
    created = pl.call("project_create_from_audio", {"name": "访谈", "srcPath": src})["ok"]
    pid, fid = created["id"], created["files"][0]["id"]
    db = os.path.join(pl.root, "velto.sqlite3")
    stored = subprocess.run(["sqlite3", db, f"SELECT audio_path FROM files WHERE id='{fid}'"], capture_output=True,
                            text=True, check=True).stdout.strip()
    check(stored == f"projects/{pid}/{fid}.m4a", f"stored {stored}")
    m4a = os.path.join(pl.root, stored)
    with open(m4a, "r+b") as f:  # a recorder that never wrote the RIFF size
        f.seek(4)
        f.write(b"\0\0\0\0")
    r = pl.load(stored)
    check("ok" in r and r["ok"]["path"].endswith(f"{fid}.wav"), f"load {r}")
    check(not os.path.exists(m4a), "m4a removed")
    check(os.path.exists(os.path.join(pl.root, "projects", pid, f"{fid}.wav")), "wav written")
    stored = subprocess.run(["sqlite3", db, f"SELECT audio_path FROM files WHERE id='{fid}'"], capture_output=True,
                            text=True, check=True).stdout.strip()
    check(stored == f"projects/{pid}/{fid}.wav", f"row now {stored}")
    pl.call("native_audio_play")
    check(pl.wait_event("ended"), "ended")
    with open(os.path.join(pl.root, "logs", "desktop.log"), encoding="utf-8") as f:
        check("audio_normalize stage=remux ok" in f.read(), "remux logged")
    x, rate = pl.audio()
    check(abs(played_seconds(x, rate) - 1.0) <= 0.01, f"played {played_seconds(x, rate)} s of a 1 s recording")


def case_nodevice(work):
    """ALSA without a card: the load is refused with the system's text, the
    driver's own words reach only the desktop log."""
    pl = Player(work, {"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "hw:97,0"})
    pl.call("get_media_base_dir_info")
    wav = os.path.join(pl.root, "tone.wav")
    tone(wav, 1)
    r = pl.load(wav)
    check(r == {"err": "无可用音频输出设备"}, f"load reply {r}")
    evs = pl.event_list()
    check(evs == [{"event": "error", "data": {"message": "无可用音频输出设备"}}], f"events {evs}")
    check(pl.call("native_audio_snapshot") == {"err": "未加载音频"}, "nothing loaded")
    pl.close()
    log = open(os.path.join(pl.root, "logs", "desktop.log"), encoding="utf-8").read()
    check("WARN native_audio output_open_failed driver=ALSA" in log, f"driver words in the log: {log[-400:]}")


def main():
    work = tempfile.mkdtemp(prefix="velto-playback-")
    try:
        {"tone": case_tone, "rates": case_rates, "steps": case_steps, "seeks": case_seeks, "commands": case_commands,
         "remux": case_remux, "nodevice": case_nodevice}[CASE](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Transcription runs against the fake companion on 127.0.0.1:8741:
1. the asynchronous start uploading a 500 MB recording, against curl posting
   the same file to the same fake (wall time), with the peak memory growth of
   the application process;
2. the finalize of a 10,000-segment job, against python3 parsing the same
   reply plus the sqlite3 program inserting its rows."""
import json, os, shutil, sqlite3, statistics, subprocess, sys, tempfile, time, urllib.request

from velto_invoke import Invoker

FAKE_URL = "http://127.0.0.1:8741"
UPLOAD_SECONDS = 2600  # 16-bit stereo at 48 kHz: 499.2 MB
ROUNDS_UPLOAD = 3
N_SEG = 10000
ROUNDS_FINALIZE = 5


def put_script(script):
    req = urllib.request.Request(FAKE_URL + "/__fake/script", data=json.dumps(script).encode(), method="PUT",
                                 headers={"Content-Type": "application/json"})
    urllib.request.urlopen(req).read()


def vm(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def add_file(root, pid, fid, seconds, rate, channels):
    pdir = os.path.join(root, "projects", pid)
    os.makedirs(pdir, exist_ok=True)
    audio = os.path.join(pdir, fid + ".wav")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"anullsrc=r={rate}:cl={'stereo' if channels == 2 else 'mono'}", "-t", str(seconds),
                    "-c:a", "pcm_s16le", audio], check=True)
    db = sqlite3.connect(os.path.join(root, "velto.sqlite3"))
    db.execute("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
               "VALUES (?, ?, ?, 'paired', ?, 1, 1)", (fid, pid, fid, f"projects/{pid}/{fid}.wav"))
    db.commit()
    db.close()
    return audio


def segments():
    out = []
    for i in range(N_SEG):
        start = i * 0.5
        out.append({"start_sec": round(start, 3), "end_sec": round(start + 0.55, 3),  # overlapping, repaired
                    "text": f"第{i}句：今天我们在村口的老槐树下聊起了过去的日子。", "confidence": 0.9,
                    "low_confidence": False})
    return out


def main():
    binary, fake = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velto-bench-")
    fake_proc = subprocess.Popen([fake, "--port", "8741"], stdout=subprocess.PIPE, text=True)
    try:
        if not fake_proc.stdout.readline().startswith("listening"):
            raise SystemExit("fake companion could not bind 127.0.0.1:8741")
        env = dict(os.environ, XDG_DATA_HOME=work)
        root = os.path.join(work, "studio.tarnowelde.velto")
        inv = Invoker(binary, env)
        _, project = inv.call("create_empty_project", {"name": "bench"})
        pid = project["id"]

        # ---- upload
        big = add_file(root, pid, "big", UPLOAD_SECONDS, 48000, 2)
        size = os.path.getsize(big)
        inv.call("load_file", {"fileId": "big"})  # warm: duration probe cached, pool open
        rss_before = vm(inv.p.pid, "VmRSS")
        ours, ref = [], []
        for _ in range(ROUNDS_UPLOAD):
            dt, started = inv.call("project_transcribe_async_start", {"fileId": "big"})
            assert started["jobId"] == "j1"
            ours.append(dt)
            t0 = time.perf_counter()
            subprocess.run(["curl", "-s", "-o", "/dev/null", "-F", f"file=@{big}", FAKE_URL + "/v1/transcribe/async"],
                           check=True)
            ref.append(time.perf_counter() - t0)
        growth = vm(inv.p.pid, "VmHWM") - rss_before
        mo, mr = statistics.median(ours), statistics.median(ref)
        print(f"async start, {size / 1e6:.1f} MB upload: {mo * 1000:.0f} ms vs curl -F {mr * 1000:.0f} ms "
              f"-> ratio {mo / mr:.2f}x (goal <= 1.3x); peak memory growth {growth / 2**20:.1f} MiB (goal < 50 MiB)")

        # ---- finalize
        add_file(root, pid, "small", 3, 16000, 1)
        reply = {"phase": "done", "engine": "funasr", "segments": segments(), "warnings": []}
        put_script({"GET /v1/transcribe/status": {"json": reply}})
        body = json.dumps(reply, ensure_ascii=False)
        inv.call("project_transcribe_async_finalize", {"fileId": "small", "jobId": "warm"})
        fin = []
        for r in range(ROUNDS_FINALIZE):
            dt, out = inv.call("project_transcribe_async_finalize", {"fileId": "small", "jobId": f"j{r}"})
            assert len(out["detail"]["segments"]) == N_SEG
            fin.append(dt)
        inv.close()

        # Reference: python3 parses the reply; sqlite3 inserts the rows.
        parse = []
        for _ in range(ROUNDS_FINALIZE):
            t0 = time.perf_counter()
            json.loads(body)
            parse.append(time.perf_counter() - t0)
        ref_db = os.path.join(work, "ref.sqlite3")
        schema = sqlite3.connect(os.path.join(root, "velto.sqlite3")).execute(
            "SELECT sql FROM sqlite_master WHERE name = 'segments'").fetchone()[0]
        lines = ["BEGIN;"]
        for i, s in enumerate(reply["segments"]):
            text = s["text"].replace("'", "''")
            lines.append(f"INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence) VALUES "
                         f"('small', 'u{i}', {i}, {s['start_sec']}, {s['end_sec']}, '{text}', 0.9);")
        lines.append("COMMIT;")
        sql = "\n".join(lines)
        insert = []
        for _ in range(ROUNDS_FINALIZE):
            if os.path.exists(ref_db):
                os.remove(ref_db)
            subprocess.run(["sqlite3", ref_db, schema.replace("REFERENCES files(id) ON DELETE CASCADE", "") + ";"],
                           check=True)
            t0 = time.perf_counter()
            subprocess.run(["sqlite3", ref_db], input=sql, text=True, check=True)
            insert.append(time.perf_counter() - t0)
        mf = statistics.median(fin)
        mref = statistics.median(parse) + statistics.median(insert)
        print(f"finalize, {N_SEG} segments: {mf * 1000:.0f} ms (goal < 1000 ms) vs python3 parse "
              f"{statistics.median(parse) * 1000:.0f} ms + sqlite3 insert {statistics.median(insert) * 1000:.0f} ms "
              f"-> ratio {mf / mref:.2f}x")
    finally:
        fake_proc.terminate()
        fake_proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

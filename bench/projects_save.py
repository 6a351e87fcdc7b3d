#!/usr/bin/env python3
"""Segment save and file load through the real dispatcher, against the same
row changes run by the sqlite3 program, at 5,000 and at 50,000 segments.
Prints min/median/max, the ratios to the references and how each grows
from the small file to the large one."""
import json, os, shutil, sqlite3, statistics, subprocess, sys, tempfile, time

from velto_invoke import Invoker

SIZES = (5000, 50000)
ROUNDS = {5000: 21, 50000: 7}


def make_segments(file_id, n):
    segs = []
    for i in range(n):
        segs.append({
            "uid": f"{file_id}-seg-{i:05d}",
            "idx": i,
            "start_sec": round(i * 0.5, 3),
            "end_sec": round(i * 0.5 + 0.45, 3),
            "text": f"第{i}句：今天我们在村口的老槐树下聊起了过去的日子，大家都很感慨。",
            "confidence": 0.9,
            "low_confidence": False,
            "detail": None,
            "kind": "speech",
            "text_stage": "auto_transcribe",
            "frozen": False,
        })
    return segs



def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def measure(binary, n):
    """Save and load timings of one file of `n` segments, with the sqlite3
    program's references, in seconds."""
    rounds = ROUNDS[n]
    work = tempfile.mkdtemp(prefix="velto-bench-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=work)
        root = os.path.join(work, "studio.tarnowelde.velto")
        inv = Invoker(binary, env)
        _, project = inv.call("create_empty_project", {"name": "bench"})
        pid = project["id"]
        fid = "bench-file"
        pdir = os.path.join(root, "projects", pid)
        os.makedirs(pdir)
        audio = os.path.join(pdir, fid + ".wav")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=1000:cl=mono",
                        "-t", str(int(n * 0.5) + 100), "-c:a", "pcm_u8", audio], check=True)
        db_path = os.path.join(root, "velto.sqlite3")
        db = sqlite3.connect(db_path)
        db.execute("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
                   "VALUES (?, ?, 'bench', 'paired', ?, 1, 1)", (fid, pid, f"projects/{pid}/{fid}.wav"))
        db.commit()
        db.close()

        segs = make_segments(fid, n)
        inv.call("file_save_segments", {"fileId": fid, "segments": segs})  # first save fills the rows

        save_times = []
        for r in range(rounds):
            segs[(r * 37) % n]["text"] += "改"
            dt, _ = inv.call("file_save_segments", {"fileId": fid, "segments": segs})
            save_times.append(dt)
        load_times = []
        for _ in range(rounds):
            dt, detail = inv.call("load_file", {"fileId": fid})
            load_times.append(dt)
        assert len(detail["segments"]) == n
        inv.close()
        # The same row changes as one transaction through the sqlite3 program:
        # the changed segment, the two touches, the edit-log row, the snapshot
        # and its pruning ("minimal"); and, for reference, the same with every
        # row moved aside and rewritten one statement per segment ("per-row").
        snapshot = json.dumps(segs, ensure_ascii=False, separators=(",", ":"))
        changed = segs[0]
        changed_sql = (f"UPDATE segments SET idx = 0, start_sec = {changed['start_sec']}, end_sec = "
                       f"{changed['end_sec']}, text = {sql_text(changed['text'] + '!')}, confidence = 0.9, "
                       f"low_confidence = 0, detail = '', kind = 'speech', text_stage = 'auto_transcribe', "
                       f"finalize_via = NULL, annotation = '', frozen = 0 WHERE file_id = '{fid}' AND uid = "
                       f"'{changed['uid']}';\n")
        tail = (f"UPDATE files SET updated_at_ms = 2 WHERE id = '{fid}';\n"
                f"UPDATE projects SET updated_at_ms = 2 WHERE id = '{pid}';\n"
                f"INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('{pid}', 2, 'save_segments', "
                f"{sql_text(json.dumps({'op': 'save_segments', 'file_id': fid, 'count': n, 'at_ms': 2}))});\n"
                f"INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count, schema_version) "
                f"VALUES (last_insert_rowid(), '{fid}', {sql_text(snapshot)}, {n}, 1);\n"
                f"DELETE FROM edit_log_snapshots WHERE file_id = '{fid}' AND edit_log_id NOT IN (SELECT edit_log_id "
                f"FROM edit_log_snapshots WHERE file_id = '{fid}' ORDER BY edit_log_id DESC LIMIT 30);\n")
        minimal = "PRAGMA foreign_keys = ON;\nBEGIN IMMEDIATE;\n" + changed_sql + tail + "COMMIT;\n"
        per_row = ["PRAGMA foreign_keys = ON;\nBEGIN IMMEDIATE;\n"]
        for k, s in enumerate(segs):
            per_row.append(f"UPDATE segments SET idx = {-(k + 1)} WHERE file_id = '{fid}' AND uid = '{s['uid']}';\n")
        for s in segs:
            per_row.append(f"UPDATE segments SET idx = {s['idx']}, start_sec = {s['start_sec']}, end_sec = "
                           f"{s['end_sec']}, text = {sql_text(s['text'])}, confidence = 0.9, low_confidence = 0, "
                           f"detail = '', kind = 'speech', text_stage = 'auto_transcribe', finalize_via = NULL, "
                           f"annotation = '', frozen = 0 WHERE file_id = '{fid}' AND uid = '{s['uid']}';\n")
        per_row.append(tail + "COMMIT;\n")
        per_row = "".join(per_row)

        def sqlite_times(script):
            out = []
            for _ in range(rounds):
                t0 = time.perf_counter()
                subprocess.run(["sqlite3", db_path], input=script, text=True, check=True, stdout=subprocess.DEVNULL)
                out.append(time.perf_counter() - t0)
            return out

        raw_min = sqlite_times(minimal)
        raw_rows = sqlite_times(per_row)

        return {"save": save_times, "load": load_times, "sql_min": raw_min, "sql_rows": raw_rows}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def spread(xs):
    ms = [x * 1000 for x in xs]
    return f"min {min(ms):.1f} / median {statistics.median(ms):.1f} / max {max(ms):.1f} ms"


def main():
    binary = sys.argv[1]
    runs = {n: measure(binary, n) for n in SIZES}
    med = lambda n, key: statistics.median(runs[n][key])
    for n in SIZES:
        r = runs[n]
        save = med(n, "save")
        print(f"file_save_segments ({n} segments, one text changed): {spread(r['save'])}"
              + (" (goal < 50 ms)" if n == 5000 else ""))
        print(f"  sqlite3 program, same row changes in one transaction: {spread(r['sql_min'])} -> ratio "
              f"{save / med(n, 'sql_min'):.2f}x" + (" (goal <= 3x)" if n == 5000 else ""))
        print(f"  sqlite3 program, every row moved and rewritten: {spread(r['sql_rows'])} -> ratio "
              f"{save / med(n, 'sql_rows'):.2f}x")
        print(f"load_file ({n} segments): {spread(r['load'])}" + (" (goal < 30 ms)" if n == 5000 else ""))
    small, large = SIZES
    grow = large / small
    print(f"growth x{grow:.0f} rows: save {med(large, 'save') / med(small, 'save'):.2f}x (goal <= 10x), "
          f"load_file {med(large, 'load') / med(small, 'load'):.2f}x (goal about {grow:.0f}x), sqlite3 same changes "
          f"{med(large, 'sql_min') / med(small, 'sql_min'):.2f}x")


if __name__ == "__main__":
    main()

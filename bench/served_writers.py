#!/usr/bin/env python3
"""Served round trips under two writer loops. Three pages, each its own
process with its own keep-alive connection and page id: one saves a
200-segment file in a loop, one adds glossary terms in a loop, and a third
alternates `app_version` and `project_list`. The third page's round trips
(and the glossary writes) are timed with the loops running for 10 s, against
the same round trips alone (no loop running) in the same session."""
import http.client, json, multiprocessing, os, sqlite3, statistics, subprocess, sys, time, urllib.parse

LOAD_SECONDS = 10.0
ALONE_CALLS = 1000
SEGMENTS = 200


def connect(address):
    u = urllib.parse.urlsplit(address)
    token = urllib.parse.parse_qs(u.query)["token"][0]
    return u.hostname, u.port, token


class Page:
    def __init__(self, address, page_id):
        host, port, token = connect(address)
        self.conn = http.client.HTTPConnection(host, port)
        self.headers = {"Content-Type": "application/json", "X-Velto-Token": token, "X-Velto-Page": page_id}

    def call(self, cmd, args):
        body = json.dumps(args, ensure_ascii=False).encode()
        t0 = time.perf_counter()
        self.conn.request("POST", "/__ipc/" + cmd, body=body, headers=self.headers)
        r = self.conn.getresponse()
        data = r.read()
        dt = time.perf_counter() - t0
        if r.status != 200:
            raise SystemExit(f"{cmd} failed: {r.status} {data[:300]!r}")
        return dt * 1000.0, data


def segments(file_id, round_no):
    out = []
    for i in range(SEGMENTS):
        text = f"第{i}句：今天我们在村口的老槐树下聊起了过去的日子，大家都很感慨。"
        if i == (round_no * 37) % SEGMENTS:
            text += f"（第{round_no}次修改）"
        out.append({"uid": f"{file_id}-seg-{i:03d}", "idx": i, "start_sec": round(i * 0.5, 3),
                    "end_sec": round(i * 0.5 + 0.45, 3), "text": text, "confidence": 0.9,
                    "low_confidence": False, "detail": None, "kind": "speech",
                    "text_stage": "auto_transcribe", "frozen": False})
    return out


def saver(address, file_id, stop, out):
    page = Page(address, "bench-saver")
    times, n = [], 0
    while not stop.is_set():
        n += 1
        dt, _ = page.call("file_save_segments", {"fileId": file_id, "segments": segments(file_id, n)})
        times.append(dt)
    out.put(("save", times))


def glossary(address, tag, stop, out, rounds=None):
    page = Page(address, "bench-glossary")
    times, n = [], 0
    while (rounds is None and not stop.is_set()) or (rounds is not None and n < rounds):
        n += 1
        dt, _ = page.call("glossary_add", {"term": f"术语{tag}-{n}", "aliases": "", "domain": "bench", "note": ""})
        times.append(dt)
    out.put(("glossary", times))


def reader(address, stop, out, rounds=None):
    page = Page(address, "bench-reader")
    times = {"app_version": [], "project_list": []}
    n = 0
    while (rounds is None and not stop.is_set()) or (rounds is not None and n < rounds):
        cmd = "app_version" if n % 2 == 0 else "project_list"
        dt, _ = page.call(cmd, {})
        if n >= 20:  # warm-up
            times[cmd].append(dt)
        n += 1
    out.put(("reads", times))


def stats(xs):
    xs = sorted(xs)
    p99 = xs[max(0, int(len(xs) * 0.99) - 1)]
    return statistics.median(xs), p99, xs[-1]


def show(label, xs):
    med, p99, mx = stats(xs)
    return f"{label} x{len(xs)}: median {med:.2f} ms, p99 {p99:.2f} ms, max {mx:.2f} ms"


def main():
    address, db_path, file_id = sys.argv[1], sys.argv[2], sys.argv[3]
    ctx = multiprocessing.get_context("fork")
    out = ctx.Queue()

    # First save fills the rows.
    Page(address, "bench-setup").call("file_save_segments", {"fileId": file_id, "segments": segments(file_id, 0)})

    # Alone: the reader's round trips, then the glossary writes, nothing else running.
    stop = ctx.Event()
    reader(address, stop, out, rounds=ALONE_CALLS + 20)
    alone = out.get()[1]
    glossary(address, "alone", stop, out, rounds=300)
    alone_glossary = out.get()[1]

    # Under the two writer loops.
    stop = ctx.Event()
    procs = [ctx.Process(target=saver, args=(address, file_id, stop, out)),
             ctx.Process(target=glossary, args=(address, "load", stop, out)),
             ctx.Process(target=reader, args=(address, stop, out))]
    for p in procs:
        p.start()
    time.sleep(LOAD_SECONDS)
    stop.set()
    got = dict(out.get() for _ in procs)
    for p in procs:
        p.join()
    loaded = got["reads"]

    print(f"served pages, {LOAD_SECONDS:.0f} s of a 200-segment save loop and a glossary_add loop beside the reads")
    print("  " + show("file_save_segments (loop)", got["save"]))
    print("  " + show("glossary_add alone", alone_glossary))
    print("  " + show("glossary_add under the save loop", got["glossary"]) + " (goal p99 <= 100 ms)")
    worst = 0.0
    for cmd in ("app_version", "project_list"):
        a, l = stats(alone[cmd]), stats(loaded[cmd])
        print("  " + show(f"{cmd} alone", alone[cmd]))
        print("  " + show(f"{cmd} under the writer loops", loaded[cmd]) + " (goal p99 <= 50 ms, max <= 200 ms)")
        ratio = l[0] / a[0]
        worst = max(worst, ratio)
        print(f"  {cmd}: median under the loops / alone {ratio:.2f}x, p99 {l[1] / a[1]:.2f}x")
    print(f"ratio served round trips under the writer loops / alone (median, worst command): {worst:.2f}x "
          f"(goal <= 2x)")
    con = sqlite3.connect(db_path)
    terms = con.execute("SELECT count(*) FROM glossary_terms").fetchone()[0]
    con.close()
    print(f"  glossary terms written: {terms}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""welcome_search_content over 200 files and 1,000,000 segment rows through
the real dispatcher, against the same LIKE query run by the sqlite3 program.
Prints medians and ratios for a rare and a frequent two-character query."""
import json, os, re, shutil, statistics, subprocess, sys, tempfile, time

from velto_invoke import Invoker

N_FILES = 200
N_SEGMENTS = 1_000_000
PER_FILE = N_SEGMENTS // N_FILES  # a file's rows are stored together, as a save writes them
ROUNDS = 11

CONTENT_SQL = ("SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments s "
               "JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id "
               "WHERE s.text LIKE {pattern} ESCAPE '\\' COLLATE NOCASE "
               "ORDER BY f.updated_at_ms DESC, s.idx ASC LIMIT 40")



def sqlite(db, script):
    r = subprocess.run(["sqlite3", db], input=script, text=True, capture_output=True, check=True)
    return r.stdout


def raw_query_seconds(db, query):
    pattern = "'%" + query.replace("'", "''") + "%'"
    script = ".timer on\n.output /dev/null\n" + CONTENT_SQL.format(pattern=pattern) + ";\n"
    out = sqlite(db, script)
    m = re.search(r"Run Time: real ([0-9.]+)", out)
    if not m:
        raise SystemExit(f"no timer line: {out!r}")
    return float(m.group(1))


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="velto-bench-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=work, DISPLAY="", WAYLAND_DISPLAY="")
        root = os.path.join(work, "studio.tarnowelde.velto")
        inv = Invoker(binary, env)
        projects = [inv.call("create_empty_project", {"name": f"项目{i}"})[1]["id"] for i in range(10)]
        db = os.path.join(root, "velto.sqlite3")
        files = ",".join(f"('f{i}', '{projects[i % 10]}', '访谈{i}.wav', 'text', {1000 + i}, {1000 + i})"
                         for i in range(N_FILES))
        t0 = time.perf_counter()
        sqlite(db, "BEGIN;\n"
                   "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) VALUES "
                   + files + ";\n"
                   f"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {N_SEGMENTS - 1}) "
                   "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) "
                   f"SELECT 'f' || (i / {PER_FILE}), lower(hex(randomblob(16))), i % {PER_FILE}, "
                   f"(i % {PER_FILE}) * 2.0, (i % {PER_FILE}) * 2.0 + 1.5, "
                   "CASE WHEN i % 9973 = 0 THEN '那年村口的老槐树下，大家聊起了过去的日子，第' || i || '句。' "
                   "ELSE '今天我们在村口聊起了过去的日子，大家都很感慨，第' || i || '句。' END FROM n;\n"
                   "COMMIT;\n")
        print(f"library: {N_FILES} files, {N_SEGMENTS} segment rows (built in {time.perf_counter() - t0:.1f} s)")

        for query in ["槐树", "我们"]:
            ours, raw = [], []
            hits = None
            inv.call("welcome_search_content", {"query": query})  # warm the page cache and statement cache
            raw_query_seconds(db, query)
            for _ in range(ROUNDS):
                dt, hits = inv.call("welcome_search_content", {"query": query})
                ours.append(dt)
                raw.append(raw_query_seconds(db, query))
            m_ours, m_raw = statistics.median(ours), statistics.median(raw)
            ratio = m_ours / m_raw if m_raw > 0 else float("inf")
            print(f"welcome_search_content '{query}' ({len(hits)} hits): median {m_ours * 1000:.1f} ms; "
                  f"sqlite3 program {m_raw * 1000:.1f} ms; ratio {ratio:.2f}x (goal < 300 ms, <= 1.5x)")
        inv.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

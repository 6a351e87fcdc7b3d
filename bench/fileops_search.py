#!/usr/bin/env python3
"""welcome_search_content over 200 files and 1,000,000 segment rows through
the real dispatcher. Two-character queries (rare and frequent) are scanned:
reference, the same LIKE query run by the sqlite3 program. Three-character
queries go through the trigram index: reference, the sqlite3 program
answering the same ranked query from the same FTS5 index (rare term), and
the LIKE query (frequent term). Prints medians, ratios and the index's size."""
import json, os, re, shutil, sqlite3, statistics, subprocess, sys, tempfile, time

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


FTS_SQL = ("SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments_fts "
           "JOIN segments s ON s.id = segments_fts.rowid JOIN files f ON f.id = s.file_id "
           "JOIN projects p ON p.id = f.project_id WHERE segments_fts MATCH ? "
           "ORDER BY f.updated_at_ms DESC, s.idx ASC LIMIT 40")


def raw_query_seconds(db, query, fts=False):
    if fts:
        sql = FTS_SQL.replace("?", "'\"" + query.replace("'", "''").replace('"', '""') + "\"'")
    else:
        sql = CONTENT_SQL.format(pattern="'%" + query.replace("'", "''") + "%'")
    script = ".timer on\n.output /dev/null\n" + sql + ";\n"
    out = sqlite(db, script)
    m = re.search(r"Run Time: real ([0-9.]+)", out)
    if not m:
        raise SystemExit(f"no timer line: {out!r}")
    return float(m.group(1))


class FtsReference:
    """The ranked FTS5 query on one open connection of the same SQLite
    library, timed in-process: the program's timer counts whole milliseconds."""

    def __init__(self, db):
        self.conn = sqlite3.connect(db)

    def __call__(self, query):
        phrase = '"' + query.replace('"', '""') + '"'
        t0 = time.perf_counter()
        self.conn.execute(FTS_SQL, (phrase,)).fetchall()
        return time.perf_counter() - t0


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

        index_bytes = int(sqlite(db, "SELECT SUM(pgsize) FROM dbstat WHERE name LIKE 'segments_fts%';").strip())
        db_bytes = os.path.getsize(db)
        print(f"database {db_bytes / 2**20:.1f} MiB, of which the trigram index {index_bytes / 2**20:.1f} MiB")

        fts_reference = FtsReference(db)

        def measure(query, reference):
            ours, raw = [], []
            inv.call("welcome_search_content", {"query": query})  # warm the page cache and statement cache
            reference(query)
            for _ in range(ROUNDS):
                dt, hits = inv.call("welcome_search_content", {"query": query})
                ours.append(dt)
                raw.append(reference(query))
            return ours, statistics.median(raw), len(hits)

        def report(query, ours, hits, ref_name, ref, goal):
            m = statistics.median(ours)
            print(f"welcome_search_content '{query}' ({hits} hits): median {m * 1000:.2f} ms "
                  f"(min {min(ours) * 1000:.2f}, max {max(ours) * 1000:.2f}); {ref_name} {ref * 1000:.2f} ms; "
                  f"ratio {m / ref if ref > 0 else float('inf'):.2f}x (goal {goal})")

        # Scanned: two characters, and a three-character term in every row.
        for query, goal in [("槐树", "<= 1.5x"), ("我们", "<= 1.0x"), ("聊起了", "<= 1.0x")]:
            ours, ref, hits = measure(query, lambda q: raw_query_seconds(db, q))
            report(query, ours, hits, "sqlite3 program, LIKE scan", ref, goal)
        # Through the index: a rare three-character term, against the same
        # ranked FTS5 query run by the sqlite3 program (its timer counts whole
        # milliseconds and a fresh connection) and on a warm connection in-process.
        query = "老槐树"
        ours, ref, hits = measure(query, lambda q: raw_query_seconds(db, q, fts=True))
        report(query, ours, hits, "sqlite3 program, FTS5 MATCH", ref, "<= 1.5x, < 10 ms")
        ours, ref, hits = measure(query, fts_reference)
        report(query, ours, hits, "FTS5 MATCH on a warm connection in-process", ref, "none, for the record")
        # What every command pays through `invoke -` (the line across two
        # pipes, the hand-over to a reader thread): an empty query, answered
        # before any database work, timed between the same reference queries.
        trip = []
        for _ in range(ROUNDS):
            trip.append(inv.call("welcome_search_content", {"query": ""})[0])
            fts_reference(query)
        t = statistics.median(trip)
        net = statistics.median(ours) - t
        print(f"command round trip (empty query): median {t * 1000:.2f} ms; '{query}' less it {net * 1000:.2f} ms, "
              f"{net / ref if ref > 0 else float('inf'):.2f}x the in-process FTS5 MATCH (for the record)")
        inv.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

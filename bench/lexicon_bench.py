#!/usr/bin/env python3
"""Glossary timings through the real dispatcher and in process, each beside a
reference tool run on the same data. Prints medians and ratios."""
import os, shutil, sqlite3, statistics, subprocess, sys, tempfile, time

from velto_invoke import Invoker

ROUNDS = 7


def median_ms(xs):
    return statistics.median(xs) * 1000


def timed(fn, rounds=ROUNDS):
    out = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        out.append(time.perf_counter() - t0)
    return out


def main():
    bin_dir = sys.argv[1]
    work = tempfile.mkdtemp(prefix="velto-bench-lexicon-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=work)
        inv = Invoker(os.path.join(bin_dir, "velto-desktop"), env)
        inv.call("glossary_list", {})
        db_path = os.path.join(work, "studio.tarnowelde.velto", "velto.sqlite3")
        db = sqlite3.connect(db_path)
        db.executemany("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, "
                       "created_at_ms, updated_at_ms) VALUES (?, ?, 1, 0, 1, 1)",
                       [(f"错形{i}", f"正形{i}") for i in range(50000)])
        db.commit()

        # Bulk add: 10,000 new terms per round on an emptied glossary, each
        # round beside the sqlite3 program importing the same rows into a copy
        # of the database (rounds interleaved, so both see the same load).
        terms = [f"术语{i:05d}" for i in range(10000)]
        csv_path = os.path.join(work, "terms.csv")
        with open(csv_path, "w", encoding="utf-8") as f:
            f.write("term\n" + "\n".join(terms) + "\n")
        ref_db = os.path.join(work, "ref.sqlite3")
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        shutil.copy(db_path, ref_db)
        import_script = (f".import --csv {csv_path} stage\n"
                         "BEGIN;\nINSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, "
                         "created_at_ms, updated_at_ms) SELECT term, '', '', '', 1, 1, 1 FROM stage;\nCOMMIT;\n"
                         "DROP TABLE stage;\n")
        add_times, import_times = [], []
        for _ in range(11):
            db.execute("DELETE FROM glossary_terms")
            db.commit()
            dt, result = inv.call("glossary_add_batch", {"terms": terms})
            assert result["added"] == 10000, result
            add_times.append(dt)
            subprocess.run(["sqlite3", ref_db, "DELETE FROM glossary_terms"], check=True)
            t0 = time.perf_counter()
            subprocess.run(["sqlite3", ref_db], input=import_script, text=True, check=True)
            import_times.append(time.perf_counter() - t0)
        inv.close()
        add, imp = median_ms(add_times), median_ms(import_times)
        print(f"glossary_add_batch (10,000 terms, 50,000 stored pairs): median {add:.1f} ms (goal < 2000 ms)")
        print(f"  sqlite3 .import of the same rows: median {imp:.1f} ms -> ratio {add / imp:.2f}x (goal <= 3x)")

        # Hot words over 20,000 terms (with aliases), in process.
        db.execute("DELETE FROM glossary_terms")
        db.executemany("INSERT INTO glossary_terms (term, aliases, created_at_ms, updated_at_ms) VALUES (?, ?, 1, ?)",
                       [(f"热词{i}", f"别名{i}a，别名{i}b", i) for i in range(20000)])
        db.commit()
        db.close()
        out = subprocess.run([os.path.join(bin_dir, "lexicon_bench"), "hotwords", db_path], check=True,
                             capture_output=True, text=True).stdout.split()
        hot_ms = float(out[0])
        select = ("SELECT term, aliases FROM glossary_terms WHERE hotword_enabled = 1 ORDER BY "
                  "COALESCE(updated_at_ms, created_at_ms) DESC, term COLLATE NOCASE ASC;")
        ref = []
        for _ in range(21):
            r = subprocess.run(["sqlite3", db_path], input=".timer on\n.output /dev/null\n" + select + "\n",
                               text=True, check=True, capture_output=True)
            line = [l for l in r.stdout.splitlines() + r.stderr.splitlines() if l.startswith("Run Time")][-1]
            ref.append(float(line.split()[3]) * 1000)
        sel = statistics.median(ref)
        print(f"build_glossary_hotwords (20,000 terms, {out[1]} entries, 50,000 stored pairs): median {hot_ms:.1f} ms (goal < 100 ms)")
        print(f"  sqlite3 running the same SELECT (.timer): median {sel:.1f} ms -> ratio {hot_ms / sel:.2f}x")
        subprocess.run(["sqlite3", db_path, "DELETE FROM correction_memory"], check=True)
        out = subprocess.run([os.path.join(bin_dir, "lexicon_bench"), "hotwords", db_path], check=True,
                             capture_output=True, text=True).stdout.split()
        bare = float(out[0])
        print(f"build_glossary_hotwords (20,000 terms, empty correction memory): median {bare:.1f} ms "
              f"-> ratio {bare / sel:.2f}x to the SELECT")

        # A 50,000-row workbook.
        import openpyxl
        xlsx = os.path.join(work, "terms.xlsx")
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("术语")
        ws.append(["term", "aliases", "note", "hotword_enabled"])
        for i in range(50000):
            ws.append([f"词条{i}", f"别名{i}, 另名{i}", f"第 {i} 条备注", "是" if i % 3 else "否"])
        wb.save(xlsx)

        def openpyxl_read():
            book = openpyxl.load_workbook(xlsx, read_only=True)
            n = sum(1 for _ in book.worksheets[0].iter_rows(values_only=True))
            book.close()
            assert n == 50001

        py = median_ms(timed(openpyxl_read, 5))
        out = subprocess.run([os.path.join(bin_dir, "lexicon_bench"), "table", xlsx], check=True,
                             capture_output=True, text=True).stdout.split()
        ours = float(out[0])
        print(f"read_glossary_import_file (50,000-row xlsx, {out[1]} rows): median {ours:.1f} ms")
        print(f"  openpyxl read-only load and row walk: median {py:.1f} ms -> ratio {ours / py:.2f}x (goal < 1x)")

        # The same rows as a legacy .xls (LibreOffice converts), read by the
        # reader child against FreeXL in process.
        profile = os.path.join(work, "soffice-profile")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "xls",
                        "--outdir", work, xlsx], check=True, capture_output=True, timeout=300)
        xls = os.path.join(work, "terms.xls")
        out = subprocess.run([os.path.join(bin_dir, "lexicon_bench"), "xls", xls], check=True,
                             capture_output=True, text=True).stdout.split()
        warm, here, cold, whole = (float(x) for x in out[:4])
        print(f"legacy .xls (50,000 rows, {out[4]} sheet rows) read by a reader child started ahead: median {warm:.1f} ms")
        print(f"  FreeXL in process (the read before the child): median {here:.1f} ms -> ratio {warm / here:.2f}x "
              f"(goal <= 1.3x)")
        print(f"  a child started for the read (this small program; the application loads longer): "
              f"median {cold:.1f} ms -> ratio {cold / here:.2f}x")
        print(f"  whole glossary rows of it through a started child ({out[5]} rows): median {whole:.1f} ms")
        # The application's own child loads all its libraries: what the
        # import hides by starting it before the file dialog.
        exe = os.path.join(bin_dir, "velto-desktop")
        starts = timed(lambda: subprocess.run([exe, "--velto-xls-reader"], stdin=subprocess.DEVNULL, check=True), 5)
        print(f"  velto-desktop reader child start-up (hidden behind the file dialog): median {median_ms(starts):.1f} ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

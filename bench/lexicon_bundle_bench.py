#!/usr/bin/env python3
"""Lexicon bundle commands through the real dispatcher (dialogs answered by
the script seam), each beside the sqlite3 program on the same data."""
import json, os, shutil, sqlite3, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velto_invoke import Invoker

TERMS = 5000
RULES = 20000
ROUNDS = 5
APP = "studio.tarnowelde.velto"


def ms(xs):
    return statistics.median(xs) * 1000


def seed(db_path):
    db = sqlite3.connect(db_path)
    db.executemany("INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, "
                   "updated_at_ms) VALUES (?, ?, ?, '', 1, 1, 1)",
                   [(f"术语{i:05d}", f"别名{i}a，别名{i}b", "领域") for i in range(TERMS)])
    db.executemany("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, "
                   "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, 1, ?)",
                   [(f"错形{i:05d}", f"正形{i}", 1 + i % 5, i % 7 == 0, 1000 + i) for i in range(RULES)])
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def bundle():
    """Half the terms and rules meet local ones (terms equal or different;
    rules the same pair, stronger, tied or weaker), half are new."""
    terms = []
    for i in range(TERMS):
        if i % 2 == 0:
            k = i
            aliases = f"别名{k}a，别名{k}b" if i % 4 == 0 else f"别名{k}c"
            terms.append({"term": f"术语{k:05d}", "aliases": aliases, "domain": "领域", "note": "",
                          "hotword_enabled": True})
        else:
            terms.append({"term": f"新术语{i:05d}", "aliases": f"新别名{i}", "domain": "", "note": "",
                          "hotword_enabled": i % 3 != 0})
    rules = []
    for i in range(RULES):
        if i % 2 == 0:
            hits, accepted, updated = 1 + i % 5, i % 7 == 0, 1000 + i
            kind = i % 8
            after = f"正形{i}" if kind == 0 else f"包内正形{i}"
            if kind == 2:
                hits += 1
            elif kind == 6:
                hits = max(hits - 1, 0)
            rules.append({"before_text": f"错形{i:05d}", "after_text": after, "hit_count": hits,
                          "accepted_as_rule": accepted, "updated_at_ms": updated})
        else:
            rules.append({"before_text": f"新错形{i:05d}", "after_text": f"新正形{i}", "hit_count": 3,
                          "accepted_as_rule": False, "updated_at_ms": 5})
    return {"kind": "velto_lexicon_bundle", "version": 1, "exported_at_ms": 1,
            "exported_by": {"app": "velto-desktop"}, "glossary_terms": terms, "correction_rules": rules}


def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def main():
    bin_dir = sys.argv[1]
    binary = os.path.join(bin_dir, "velto-desktop")
    work = tempfile.mkdtemp(prefix="velto-bench-lexicon-bundle-")
    try:
        base = os.path.join(work, "base")
        script = os.path.join(work, "dialog-script")
        env = dict(os.environ, XDG_DATA_HOME=base, VELTO_DIALOG_SCRIPT=script)
        inv = Invoker(binary, env)
        inv.call("glossary_list", {})
        inv.close()
        db_path = os.path.join(base, APP, "velto.sqlite3")
        seed(db_path)

        doc = bundle()
        bundle_path = os.path.join(work, "bundle.json")
        text = json.dumps(doc, ensure_ascii=False, indent=2)
        with open(bundle_path, "w", encoding="utf-8") as f:
            f.write(text)

        # Preview: the open dialog answered with the bundle file each round.
        with open(script, "w") as f:
            f.write((bundle_path + "\n") * ROUNDS)
        inv = Invoker(binary, env)
        previews = []
        for _ in range(ROUNDS):
            dt, result = inv.call("lexicon_bundle_import_preview", {})
            previews.append(dt)
        inv.close()
        p = result["preview"]
        resolutions = [{"id": c["id"], "choice": "skip"} for c in p["conflicts"]]
        counts = {k: v for k, v in p.items() if k != "conflicts"}

        # Apply (every conflict skipped) on a fresh copy of the database per
        # round, beside sqlite3 inserting the bundle's rows into another copy.
        ref_sql = ["BEGIN;"]
        for t in doc["glossary_terms"]:
            ref_sql.append("INSERT OR IGNORE INTO glossary_terms (term, aliases, domain, note, hotword_enabled, "
                           f"created_at_ms, updated_at_ms) VALUES ({sql_text(t['term'])}, {sql_text(t['aliases'])}, "
                           f"{sql_text(t['domain'])}, '', {int(t['hotword_enabled'])}, 2, 2);")
        for r in doc["correction_rules"]:
            ref_sql.append("INSERT OR IGNORE INTO correction_memory (before_text, after_text, hit_count, "
                           f"accepted_as_rule, created_at_ms, updated_at_ms) VALUES ({sql_text(r['before_text'])}, "
                           f"{sql_text(r['after_text'])}, {max(r['hit_count'], 1)}, {int(r['accepted_as_rule'])}, 2, 2);")
        ref_sql.append("COMMIT;")
        ref_sql = "\n".join(ref_sql) + "\n"
        applies, imports = [], []
        for n in range(ROUNDS):
            root = os.path.join(work, f"apply{n}")
            shutil.copytree(base, root)
            inv = Invoker(binary, dict(env, XDG_DATA_HOME=root))
            dt, applied = inv.call("lexicon_bundle_import_apply", {"bundleJson": text, "resolutions": resolutions})
            applies.append(dt)
            inv.close()
            ref_db = os.path.join(work, f"ref{n}.sqlite3")
            shutil.copy(db_path, ref_db)
            t0 = time.perf_counter()
            subprocess.run(["sqlite3", ref_db], input=ref_sql, text=True, check=True)
            imports.append(time.perf_counter() - t0)
            shutil.rmtree(root)

        # Export of the seeded database (all rules), beside sqlite3 -json.
        out_path = os.path.join(work, "export.json")
        with open(script, "w") as f:
            f.write((out_path + "\n") * ROUNDS)
        inv = Invoker(binary, env)
        exports = []
        for _ in range(ROUNDS):
            if os.path.exists(out_path):
                os.remove(out_path)
            dt, saved = inv.call("lexicon_bundle_export", {"stableOnly": False})
            exports.append(dt)
        inv.close()
        selects = ("SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY term COLLATE "
                   "NOCASE; SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM "
                   "correction_memory ORDER BY updated_at_ms DESC;")
        dumps = []
        for _ in range(ROUNDS):
            t0 = time.perf_counter()
            subprocess.run(["sqlite3", "-json", db_path, selects], check=True, stdout=subprocess.DEVNULL)
            dumps.append(time.perf_counter() - t0)

        pv, ap, im, ex, du = ms(previews), ms(applies), ms(imports), ms(exports), ms(dumps)
        print(f"bundle of {TERMS} terms and {RULES} rules against a database of the same size: {counts}, "
              f"{len(resolutions)} conflicts")
        print(f"lexicon_bundle_import_preview: median {pv:.1f} ms (goal < 1000 ms)")
        print(f"lexicon_bundle_import_apply (every conflict skipped): median {ap:.1f} ms -> {applied}")
        print(f"  sqlite3 inserting the same rows in one transaction: median {im:.1f} ms -> ratio {ap / im:.2f}x "
              f"(goal <= 3x); preview ratio {pv / im:.2f}x")
        print(f"lexicon_bundle_export (all rules): median {ex:.1f} ms, file {os.path.getsize(out_path)} bytes")
        print(f"  sqlite3 -json running the two SELECTs: median {du:.1f} ms -> ratio {ex / du:.2f}x (goal <= 2x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

/*
 * Brings a SQLite database of any earlier layout up to the current schema and can tell whether one
 * is already there. Migration first backs up and drops tables of two legacy layouts, then creates
 * what is missing, then adds columns, indexes and repaired data step by step. The steps look at
 * the database itself instead of a stored version number, so running them again changes nothing
 * that is already in place. Order matters, since indexes need their columns and unique indexes
 * need their data repaired first. schema_is_current checks the same end state against hand-kept
 * lists, which must follow every new step.
 */
#include "core/schema.h"

#include "core/json.h"
#include "core/time.h"
#include "core/text.h"
#include "core/unique_name.h"
#include "core/uuid.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <set>

namespace velto::core {

namespace {

// IF NOT EXISTS leaves an existing older table exactly as it is, so a column added only here never
// reaches old databases and needs an add_missing_columns step too. The foreign_keys setting
// belongs to the connection, not the file, and the ON DELETE CASCADE clauses do nothing without
// it.
constexpr std::string_view kBaseBatch = R"SQL(
PRAGMA foreign_keys = ON;
PRAGMA busy_timeout = 5000;
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  file_type TEXT NOT NULL CHECK(file_type IN ('text', 'paired', 'audio_only')),
  audio_path TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_files_project ON files(project_id);
CREATE TABLE IF NOT EXISTS segments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id TEXT NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  start_sec REAL NOT NULL DEFAULT 0,
  end_sec REAL NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  confidence REAL,
  low_confidence INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  kind TEXT,
  UNIQUE(file_id, idx)
);
CREATE INDEX IF NOT EXISTS idx_segments_file ON segments(file_id);
CREATE TABLE IF NOT EXISTS edit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  at_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL
);
)SQL";

// NOCASE applies to the UNIQUE constraint as well, so "API" and "api" count as the same term. It
// folds ASCII letters only.
constexpr std::string_view kGlossaryBatch = R"SQL(
CREATE TABLE IF NOT EXISTS glossary_terms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  term TEXT NOT NULL COLLATE NOCASE UNIQUE,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_glossary_terms_created ON glossary_terms(created_at_ms);
)SQL";

// There is one row per pair of texts, and a plain second insert of the same pair fails on the
// constraint. The index lists the highest hit counts first and, among equals, the latest update.
constexpr std::string_view kCorrectionMemoryBatch = R"SQL(
CREATE TABLE IF NOT EXISTS correction_memory (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  before_text TEXT NOT NULL,
  after_text TEXT NOT NULL,
  hit_count INTEGER NOT NULL DEFAULT 1,
  accepted_as_rule INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  UNIQUE(before_text, after_text)
);
CREATE INDEX IF NOT EXISTS idx_correction_memory_hits ON correction_memory(hit_count DESC, updated_at_ms DESC);
)SQL";

// The log entry's id is also the primary key, so an entry has at most one snapshot, and it is
// deleted with the entry. file_id is not a foreign key, so deleting a file does not by itself
// remove these rows.
constexpr std::string_view kSnapshotsBatch = R"SQL(
CREATE TABLE IF NOT EXISTS edit_log_snapshots (
  edit_log_id INTEGER PRIMARY KEY REFERENCES edit_log(id) ON DELETE CASCADE,
  file_id TEXT NOT NULL,
  segments_json TEXT NOT NULL,
  segment_count INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_edit_log_snapshots_file ON edit_log_snapshots(file_id);
)SQL";

// The content search's full-text index: trigrams of every segment text,
// kept by triggers on the segments table. External content: the index
// stores no second copy of the texts, only the trigrams pointing at rows.
constexpr std::string_view kSegmentTextIndexBatch = R"SQL(
CREATE VIRTUAL TABLE segments_fts USING fts5(text, content='segments', content_rowid='id', tokenize='trigram');
CREATE TRIGGER segments_fts_insert AFTER INSERT ON segments BEGIN
  INSERT INTO segments_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER segments_fts_delete AFTER DELETE ON segments BEGIN
  INSERT INTO segments_fts (segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER segments_fts_update AFTER UPDATE OF id, text ON segments
WHEN old.id IS NOT new.id OR old.text IS NOT new.text BEGIN
  INSERT INTO segments_fts (segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO segments_fts (rowid, text) VALUES (new.id, new.text);
END;
)SQL";

// These names must match the triggers in the batch above. Creation, dropping and the check for a
// current schema all go by this list.
constexpr std::string_view kSegmentTextIndexTriggers[] = {"segments_fts_insert", "segments_fts_delete",
                                                          "segments_fts_update"};

struct ColumnDef {
  std::string_view name;
  std::string_view definition;
};

void single(db::Connection& c, const std::string& sql) { c.prepare(sql).execute(); }

bool contains(const std::vector<std::string>& cols, std::string_view name) {
  for (const auto& c : cols) {
    if (c == name) return true;
  }
  return false;
}

// The column-step pattern: read the list once, add what is missing.
std::vector<std::string> add_missing_columns(db::Connection& c, std::string_view table,
                                             std::initializer_list<ColumnDef> defs) {
  // A table that does not exist has no columns. The empty result tells callers so, and nothing is
  // altered.
  auto cols = table_columns(c, table);
  if (cols.empty()) return cols;
  for (const auto& d : defs) {
    if (!contains(cols, d.name)) {
      // SQLite accepts a NOT NULL column here only with a non-null default, which existing rows
      // then show.
      single(c, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, d.name, d.definition));
    }
  }
  // This is the list as read before the additions, so the new columns are not in it.
  return cols;
}

bool index_exists(db::Connection& c, std::string_view name) {
  auto st = c.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1");
  st.bind_all(name);
  st.step();
  return st.integer(0) > 0;
}

bool schema_object_exists(db::Connection& c, std::string_view type, std::string_view name) {
  auto st = c.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2");
  st.bind_all(type, name);
  st.step();
  return st.integer(0) > 0;
}

// A copy of the whole database before a reset drops tables that hold data.
void backup_before_reset(db::Connection& c, const MigrationEnv& env, std::string_view reason) {
  // The time in the name gives each reset its own backup, since VACUUM INTO refuses a file that
  // already holds data. It also fails inside a transaction, so callers must not have one open.
  const std::string target = env.db_path.string() + fmt::format(".legacy-{}.bak", now_ms());
  auto st = c.prepare("VACUUM INTO ?1");
  st.bind_all(target);
  st.execute();
  if (env.log) {
    env.log(fmt::format("WARN schema_legacy_reset reason={} backup={}", reason, target));
  }
}

void migrate_segments_base_columns(db::Connection& c) {
  add_missing_columns(c, "segments",
                      {{"confidence", "REAL"},
                       {"low_confidence", "INTEGER NOT NULL DEFAULT 0"},
                       {"detail", "TEXT NOT NULL DEFAULT ''"}});
}

// Duplicate non-blank uids in one file would make the unique index fail on
// every start; later duplicates get fresh uids first.
void repair_duplicate_uids(db::Connection& c, const MigrationEnv& env) {
  // The lowest id keeps its uid: if rows 4, 7 and 9 of one file share a uid, 7 and 9 are
  // collected. The same uid in two different files is not a duplicate. Ids are gathered first so
  // that the updates do not change rows under the running query.
  std::vector<std::int64_t> ids;
  db::for_each_row(
      c,
      "SELECT s.id FROM segments s JOIN (SELECT file_id, uid, MIN(id) AS keep FROM segments "
      "WHERE uid IS NOT NULL AND trim(uid) != '' GROUP BY file_id, uid HAVING COUNT(*) > 1) d "
      "ON s.file_id = d.file_id AND s.uid = d.uid AND s.id != d.keep",
      [&](db::Statement& st) { ids.push_back(st.integer(0)); });
  if (ids.empty()) return;
  db::Transaction tx(c);
  for (auto id : ids) db::execute(c, "UPDATE segments SET uid = ?1 WHERE id = ?2", new_uuid_v4(), id);
  tx.commit();
  if (env.log) env.log(fmt::format("WARN migration_duplicate_segment_uids repaired={}", ids.size()));
}

void migrate_segment_uids(db::Connection& c, const MigrationEnv& env) {
  // The column is added without NOT NULL because a default could not give each row its own value.
  // Existing rows start as NULL and are filled below.
  const auto cols = add_missing_columns(c, "segments", {{"uid", "TEXT"}});
  if (cols.empty()) return;
  std::vector<std::int64_t> ids;
  // Read before the index is created below, because it selects both the query and whether
  // duplicates need a repair.
  const bool indexed = index_exists(c, "idx_segments_file_uid");
  // Once the unique index exists the blank uids (NULL, or only spaces, which
  // sort below "!") are found through it file by file, so a migrated
  // database is not scanned in full at every start. Segments always belong
  // to a file (foreign keys are enforced).
  const char* query =
      indexed ? "SELECT s.id FROM files f CROSS JOIN segments s WHERE s.file_id = f.id AND s.uid < '!' "
                "AND trim(s.uid) = '' "
                "UNION ALL SELECT s.id FROM files f CROSS JOIN segments s WHERE s.file_id = f.id AND s.uid IS NULL"
              : "SELECT id FROM segments WHERE uid IS NULL OR trim(uid) = ''";
  db::for_each_row(c, query, [&](db::Statement& st) { ids.push_back(st.integer(0)); });
  if (!ids.empty()) {
    db::Transaction tx(c);
    for (auto id : ids) db::execute(c, "UPDATE segments SET uid = ?1 WHERE id = ?2", new_uuid_v4(), id);
    tx.commit();
  }
  // Duplicates within a file can exist only while the unique index does not, and they must be gone
  // before it is created.
  if (!indexed) repair_duplicate_uids(c, env);
  c.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_segments_file_uid ON segments(file_id, uid);");
}

void migrate_glossary_columns(db::Connection& c) {
  auto cols = table_columns(c, "glossary_terms");
  if (cols.empty()) return;
  // This does not use add_missing_columns because updated_at_ms needs a backfill at the moment it
  // is added. A column default cannot copy created_at_ms from the same row.
  for (auto [name, def] : std::initializer_list<ColumnDef>{{"note", "TEXT NOT NULL DEFAULT ''"},
                                                           {"aliases", "TEXT NOT NULL DEFAULT ''"},
                                                           {"domain", "TEXT NOT NULL DEFAULT ''"},
                                                           {"updated_at_ms", "INTEGER"}}) {
    if (contains(cols, name)) continue;
    single(c, fmt::format("ALTER TABLE glossary_terms ADD COLUMN {} {}", name, def));
    if (name == "updated_at_ms") {
      single(c, "UPDATE glossary_terms SET updated_at_ms = created_at_ms WHERE updated_at_ms IS NULL");
    }
  }
}

void migrate_glossary_hotword(db::Connection& c) {
  const auto cols = add_missing_columns(c, "glossary_terms", {{"hotword_enabled", "INTEGER NOT NULL DEFAULT 1"}});
  if (cols.empty()) return;
  // Comes after the column step, since a table from an older database has no hotword_enabled until
  // then.
  c.exec("CREATE INDEX IF NOT EXISTS idx_glossary_terms_hotword ON glossary_terms(hotword_enabled);");
}

void create_edit_log_snapshots(db::Connection& c) {
  // The batch creates the table without schema_version, so new and old databases both gain it
  // through the step below, with 1 for existing rows.
  c.exec(kSnapshotsBatch);
  add_missing_columns(c, "edit_log_snapshots", {{"schema_version", "INTEGER NOT NULL DEFAULT 1"}});
}

void dedupe_file_names(db::Connection& c, const MigrationEnv& env) {
  if (table_columns(c, "files").empty()) return;
  // The unique index doubles as the mark that this step is done. File names are unique across the
  // whole table, not per project.
  if (index_exists(c, "idx_files_name_unique")) return;
  struct Row {
    std::string id, name, project_id;
  };
  std::vector<Row> rows;
  // Oldest first within a name, with the id breaking ties, so the earliest file keeps its name and
  // the later ones are renamed.
  db::for_each_row(c,
                   "SELECT id, name, project_id FROM files WHERE name IN "
                   "(SELECT name FROM files GROUP BY name HAVING COUNT(*) > 1) "
                   "ORDER BY name, created_at_ms ASC, id ASC",
                   [&](db::Statement& st) { rows.push_back({st.text(0), st.text(1), st.text(2)}); });
  std::set<std::string> seen;
  for (const auto& r : rows) {
    // insert reports false for a name already met, so only the second and later holders go on.
    if (seen.insert(r.name).second) continue;
    // A blank shared name has no stem to number; give it a readable one.
    const std::string desired = text::trim(r.name).empty() ? std::string("未命名") : r.name;
    auto fresh = unique_file_name(c, desired, r.id);
    // A failure here stops the migration before the unique index is created, so the next run takes
    // up this step again.
    if (!fresh) throw db::SqlError(SQLITE_ERROR, fresh.error());
    db::execute(c, "UPDATE files SET name = ?1 WHERE id = ?2", *fresh, r.id);
    // Each rename leaves an entry in the project's edit log with both names, so a changed file
    // name can be traced.
    OJson detail;
    detail["file_id"] = r.id;
    detail["new_name"] = *fresh;
    detail["old_name"] = r.name;
    db::execute(c, "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)", r.project_id,
                now_ms(), std::string("migration_dedupe_file_name"), to_compact(detail));
    if (env.log) env.log(fmt::format("INFO migration_dedupe_file_name file_id={} project_id={}", r.id, r.project_id));
  }
  c.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_files_name_unique ON files(name);");
}

// Built once for a database that has none; rebuilt whole when a trigger is
// missing (a reset dropped the segments table with its triggers, or the
// index was dropped), since rows may then have changed without it.
void ensure_segment_text_index(db::Connection& c, const MigrationEnv& env) {
  // One missing trigger is enough to distrust the index, because segment changes made without it
  // were not recorded.
  bool complete = schema_object_exists(c, "table", "segments_fts");
  for (auto name : kSegmentTextIndexTriggers) complete = complete && schema_object_exists(c, "trigger", name);
  if (complete) return;
  // Drop, create and fill commit together. Otherwise an interrupted run could leave table and
  // triggers in place over an unfilled index, and the test above would accept it.
  db::Transaction tx(c);
  drop_segment_text_index(c);
  c.exec(kSegmentTextIndexBatch);
  // An external-content index starts without entries for rows that already exist. This FTS5
  // command reads them all from segments.
  c.exec("INSERT INTO segments_fts (segments_fts) VALUES ('rebuild')");
  tx.commit();
  if (env.log) {
    auto st = c.prepare("SELECT COUNT(*) FROM segments");
    st.step();
    env.log(fmt::format("INFO migration_segment_text_index rows={}", st.integer(0)));
  }
}

}  // namespace

void drop_segment_text_index(db::Connection& c) {
  // The triggers go first, since one left behind would make writes to segments fail once its table
  // is gone.
  for (auto name : kSegmentTextIndexTriggers) c.exec(fmt::format("DROP TRIGGER IF EXISTS {}", name));
  c.exec("DROP TABLE IF EXISTS segments_fts");
}

std::vector<std::string> table_columns(db::Connection& c, std::string_view table) {
  // A table name cannot be bound as a parameter and is put into the SQL text, so only these names
  // are accepted. A table that gets its first column step must be added here, or this throws.
  static constexpr std::string_view kAllowed[] = {"files", "segments", "projects", "glossary_terms",
                                                  "edit_log_snapshots"};
  bool ok = false;
  for (auto a : kAllowed) ok = ok || a == table;
  if (!ok) throw db::SqlError(SQLITE_ERROR, fmt::format("invalid table name: {}", table));
  auto st = c.prepare(fmt::format("PRAGMA table_info({})", table));
  if (sqlite3_bind_parameter_count(st.handle()) != 0) {
    throw db::SqlError(SQLITE_RANGE, "Wrong number of parameters passed to query. Got 0");
  }
  std::vector<std::string> cols;
  while (st.step()) cols.push_back(st.text(1));
  return cols;
}

void reset_legacy_projects_schema(db::Connection& c, const MigrationEnv& env) {
  // The old column marks the legacy layout. A database without a projects table has no columns and
  // passes through untouched.
  if (!contains(table_columns(c, "projects"), "audio_storage_path")) return;
  backup_before_reset(c, env, "projects_audio_storage_path");
  for (const char* sql : {"PRAGMA foreign_keys = OFF", "DROP TABLE IF EXISTS segments", "DROP TABLE IF EXISTS files",
                          "DROP TABLE IF EXISTS edit_log", "DROP TABLE IF EXISTS projects",
                          "PRAGMA foreign_keys = ON"}) {
    c.exec(sql);
  }
}

void reset_legacy_segments_table(db::Connection& c, const MigrationEnv& env) {
  const auto cols = table_columns(c, "segments");
  // Rows without file_id cannot be assigned to a file, so the table is replaced instead of
  // extended. After the projects reset there is no segments table left and this returns at once.
  if (cols.empty() || contains(cols, "file_id")) return;
  backup_before_reset(c, env, "segments_without_file_id");
  c.exec("DROP INDEX IF EXISTS idx_segments_file");
  c.exec("DROP TABLE IF EXISTS segments");
}

void apply_base_batch(db::Connection& c) { c.exec(kBaseBatch); }

// Within each table, creation comes before its column steps, and those before the index that uses
// them. The text index follows the segments steps, and the file names are settled once the base
// batch has made sure that edit_log exists to record them.
void apply_schema_migrations(db::Connection& c, const MigrationEnv& env) {
  migrate_segments_base_columns(c);
  migrate_segment_uids(c, env);
  // A new database has this column from the base batch, so only older ones gain it here.
  add_missing_columns(c, "segments", {{"kind", "TEXT"}});
  // Segments that predate the column all read as 'auto_transcribe', while finalize_via stays NULL
  // for them.
  add_missing_columns(c, "segments",
                      {{"text_stage", "TEXT NOT NULL DEFAULT 'auto_transcribe'"}, {"finalize_via", "TEXT"}});
  add_missing_columns(c, "segments", {{"annotation", "TEXT NOT NULL DEFAULT ''"}});
  add_missing_columns(c, "segments", {{"frozen", "INTEGER NOT NULL DEFAULT 0"}});
  ensure_segment_text_index(c, env);
  c.exec(kGlossaryBatch);
  migrate_glossary_columns(c);
  migrate_glossary_hotword(c);
  c.exec(kCorrectionMemoryBatch);
  create_edit_log_snapshots(c);
  // These columns allow NULL, which is what files imported before they existed will show.
  add_missing_columns(c, "files",
                      {{"import_source_path", "TEXT"},
                       {"import_content_sha256", "TEXT"},
                       {"import_source_size", "INTEGER"},
                       {"import_source_modified_ms", "INTEGER"}});
  add_missing_columns(c, "files", {{"duration_sec", "REAL"}});
  dedupe_file_names(c, env);
  add_missing_columns(c, "projects",
                      {{"narrator", "TEXT"},
                       {"recorded_at", "TEXT"},
                       {"location", "TEXT"},
                       {"subject", "TEXT"},
                       {"transcriber", "TEXT"}});
}

namespace {

// What migrate_database leaves in every database: each object and added
// column, the legacy layouts' absence, no blank segment uid. A database
// matching all of it has nothing to migrate.
struct TableColumns {
  std::string_view table;
  std::initializer_list<std::string_view> columns;
};

// A table, index or column added by a migration step must be entered in these lists as well, or
// schema_is_current would accept a database that lacks it. segments_fts fits here because SQLite
// records virtual tables with the type 'table'.
constexpr std::string_view kCurrentTables[] = {"projects",       "files",             "segments",
                                               "edit_log",       "glossary_terms",    "correction_memory",
                                               "edit_log_snapshots", "segments_fts"};
constexpr std::string_view kCurrentIndexes[] = {
    "idx_files_project",          "idx_segments_file",          "idx_segments_file_uid",
    "idx_glossary_terms_created", "idx_glossary_terms_hotword", "idx_correction_memory_hits",
    "idx_edit_log_snapshots_file", "idx_files_name_unique"};

// Only columns that an older layout may lack matter here. Requiring file_id in segments also rules
// out the legacy table without it.
const TableColumns kCurrentColumns[] = {
    {"segments",
     {"file_id", "confidence", "low_confidence", "detail", "uid", "kind", "text_stage", "finalize_via", "annotation",
      "frozen"}},
    {"glossary_terms", {"note", "aliases", "domain", "updated_at_ms", "hotword_enabled"}},
    {"edit_log_snapshots", {"schema_version"}},
    {"files",
     {"import_source_path", "import_content_sha256", "import_source_size", "import_source_modified_ms",
      "duration_sec"}},
    {"projects", {"narrator", "recorded_at", "location", "subject", "transcriber"}},
};

}  // namespace

bool schema_is_current(db::Connection& c) {
  // One read transaction: one snapshot, and one round of WAL locks for all
  // the statements below.
  db::Transaction snapshot(c, false);
  std::set<std::string> objects;
  // One query collects everything as "type name", for instance "index idx_files_project", so the
  // lookups below need no further statements.
  db::for_each_row(c, "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger')",
                   [&](db::Statement& st) { objects.insert(st.text(0)); });
  const auto has = [&](std::string_view type, std::string_view name) {
    return objects.contains(fmt::format("{} {}", type, name));
  };
  for (auto t : kCurrentTables) {
    if (!has("table", t)) return false;
  }
  for (auto i : kCurrentIndexes) {
    if (!has("index", i)) return false;
  }
  for (auto t : kSegmentTextIndexTriggers) {
    if (!has("trigger", t)) return false;
  }
  // Only the presence of a column is compared. A changed type or default under the same name goes
  // unnoticed.
  for (const auto& [table, columns] : kCurrentColumns) {
    const auto present = table_columns(c, table);
    for (auto col : columns) {
      if (!contains(present, col)) return false;
    }
  }
  if (contains(table_columns(c, "projects"), "audio_storage_path")) return false;
  // Blank uids are filled at every start (the same indexed lookup).
  auto blank = c.prepare(
      "SELECT EXISTS (SELECT 1 FROM files f CROSS JOIN segments s WHERE s.file_id = f.id AND s.uid < '!' "
      "AND trim(s.uid) = '') OR EXISTS (SELECT 1 FROM files f CROSS JOIN segments s WHERE s.file_id = f.id "
      "AND s.uid IS NULL)");
  blank.step();
  // A space sorts just below "!", so the range finds an empty uid and one of spaces only. One like
  // " a" is in the range too, but trim leaves text and it does not count as blank.
  return blank.integer(0) == 0;
}

void migrate_database(db::Connection& c, const MigrationEnv& env) {
  // Both resets must precede the base batch. Its IF NOT EXISTS would otherwise keep the legacy
  // tables, and the later steps would run against the wrong layout.
  reset_legacy_projects_schema(c, env);
  reset_legacy_segments_table(c, env);
  apply_base_batch(c);
  apply_schema_migrations(c, env);
}

}  // namespace velto::core

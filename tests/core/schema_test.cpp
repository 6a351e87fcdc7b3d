/*
 * Checks the database migration against real SQLite files in a temporary directory. The usual path
 * is to migrate, or build an old layout by hand, then damage or fill the tables with SQL, migrate
 * again and read back rows, the schema, backups and log lines. All tests share one fixture, whose
 * connection and log collector feed each run. One larger test compares the start-up check with
 * what the migration really does, on a fresh copy for each change. Many inserts list no columns
 * and so depend on the exact column count of projects.
 */
#include "core/schema.h"

#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace velto::core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SchemaTest : public ::testing::Test {
 protected:
  // Member order matters: the path needs the directory, and the connection needs the path.
  // Destruction runs backwards, so the connection closes before the directory object goes.
  test::TempDir dir;
  fs::path db_path = dir.path() / "velto.sqlite3";
  db::Connection conn = db::Connection::open(db_path);
  std::vector<std::string> log_lines;
  MigrationEnv env{db_path, [this](std::string_view l) { log_lines.emplace_back(l); }};

  void migrate() { migrate_database(conn, env); }

  // Returns the first column of every row. NULL becomes "<null>", which keeps it apart from an
  // empty string.
  std::vector<std::string> strings(const std::string& sql) {
    std::vector<std::string> out;
    db::for_each_row(conn, sql, [&](db::Statement& st) { out.push_back(st.is_null(0) ? "<null>" : st.raw_bytes(0)); });
    return out;
  }
  std::int64_t count(const std::string& sql) {
    auto st = conn.prepare(sql);
    st.step();
    return st.integer(0);
  }
  // One line per schema object, sorted by name, so two dumps can be compared as text. Automatic
  // indexes have no SQL, and without IFNULL their whole line would turn NULL.
  std::string schema_dump() {
    std::string s;
    for (auto& row : strings("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name"))
      s += row + "\n";
    return s;
  }
  // Finds the copies a migration leaves beside the database before it replaces an old table; an
  // empty list means nothing was backed up.
  std::vector<fs::path> backups() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("velto.sqlite3.legacy-")) out.push_back(e.path());
    return out;
  }
};

TEST_F(SchemaTest, EmptyFileGetsSevenTablesTheSearchIndexAndEightNamedIndexes) {
  migrate();
  // Leaves out the tables SQLite makes for itself: sqlite_sequence for AUTOINCREMENT and the
  // segments_fts_ tables behind the search index. The underscore is escaped because LIKE otherwise
  // takes it for any one character.
  EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type='table' AND name != 'sqlite_sequence' "
                      "AND name NOT LIKE 'segments\\_fts\\_%' ESCAPE '\\' ORDER BY name"),
              ElementsAre("correction_memory", "edit_log", "edit_log_snapshots", "files", "glossary_terms",
                          "projects", "segments", "segments_fts"));
  EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name"),
              ElementsAre("segments_fts_delete", "segments_fts_insert", "segments_fts_update"));
  // Indexes that SQLite creates for PRIMARY KEY and UNIQUE constraints have NULL in sql, so only
  // those made by CREATE INDEX are listed.
  EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
              ElementsAre("idx_correction_memory_hits", "idx_edit_log_snapshots_file", "idx_files_name_unique",
                          "idx_files_project", "idx_glossary_terms_created", "idx_glossary_terms_hotword",
                          "idx_segments_file", "idx_segments_file_uid"));
  EXPECT_THAT(table_columns(conn, "segments"),
              ElementsAre("id", "file_id", "idx", "start_sec", "end_sec", "text", "confidence", "low_confidence",
                          "detail", "uid", "kind", "text_stage", "finalize_via", "annotation", "frozen"));
  EXPECT_THAT(table_columns(conn, "files"),
              ElementsAre("id", "project_id", "name", "file_type", "audio_path", "created_at_ms", "updated_at_ms",
                          "import_source_path", "import_content_sha256", "import_source_size",
                          "import_source_modified_ms", "duration_sec"));
  EXPECT_THAT(table_columns(conn, "projects"), ElementsAre("id", "name", "created_at_ms", "updated_at_ms", "narrator",
                                                           "recorded_at", "location", "subject", "transcriber"));
  EXPECT_THAT(table_columns(conn, "glossary_terms"),
              ElementsAre("id", "term", "created_at_ms", "note", "aliases", "domain", "updated_at_ms",
                          "hotword_enabled"));
  // The version number stays 0 after a migration, so it cannot tell a migrated file from a new
  // one; the layout has to be looked at instead.
  EXPECT_EQ(count("PRAGMA user_version"), 0);
  EXPECT_TRUE(backups().empty());
}

TEST_F(SchemaTest, SecondRunChangesNothing) {
  migrate();
  // With rows in place, a second run that rebuilt a table or gave out new uids would show up, not
  // only one that altered the schema.
  conn.exec(
      "INSERT INTO projects VALUES ('p','P',1,1,NULL,NULL,NULL,NULL,NULL);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('f','p','a.txt','text',1,1);"
      "INSERT INTO segments (file_id, idx, uid) VALUES ('f', 0, 'u0');");
  const std::string before = schema_dump();
  migrate();
  EXPECT_EQ(schema_dump(), before);
  EXPECT_THAT(strings("SELECT uid FROM segments"), ElementsAre("u0"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM edit_log"), 0);
}

// The start-up check says "current" exactly when a migration would change
// nothing: each migrated table, index, trigger and column is removed in turn
// from a migrated copy, and the legacy layouts and blank uids put in.
TEST_F(SchemaTest, CurrentCheckNoticesEverythingTheMigrationWouldChange) {
  // A new, empty file is not current: the migration still has every table to create.
  EXPECT_FALSE(schema_is_current(conn));
  migrate();
  conn.exec(
      "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('f','p','a.txt','text',1,1);"
      "INSERT INTO segments (file_id, idx, uid, text) VALUES ('f', 0, 'u0', 'hello');");
  ASSERT_TRUE(schema_is_current(conn));

  // Like the fixture's strings(), but takes the connection, since the cases below work on copies.
  const auto rows = [](db::Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    db::for_each_row(c, sql, [&](db::Statement& st) { out.push_back(st.is_null(0) ? "<null>" : st.raw_bytes(0)); });
    return out;
  };
  // Everything the comparison can see: schema text, column names and segment uids. A change
  // outside these, such as one to a project's name, would pass as no change. edit_log has no
  // column list here because table_columns refuses it; its SQL is still in the schema part.
  const auto state = [&](db::Connection& c) {
    std::string s;
    for (auto& r : rows(c, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name")) {
      s += r + "\n";
    }
    for (auto& t : {"segments", "files", "projects", "glossary_terms", "edit_log_snapshots"}) {
      for (auto& col : table_columns(c, t)) s += std::string(t) + "." + col + "\n";
    }
    const auto segment_columns = table_columns(c, "segments");
    // One case drops the uid column itself, and selecting it then would throw.
    if (std::find(segment_columns.begin(), segment_columns.end(), "uid") != segment_columns.end()) {
      for (auto& uid : rows(c, "SELECT IFNULL(uid, '<null>') FROM segments ORDER BY id")) s += "uid " + uid + "\n";
    }
    return s;
  };
  int copies = 0;
  int noticed = 0;
  // Applies `change` to a fresh copy; the check must answer as the migration acts.
  const auto expect_check_matches_migration = [&](const std::string& what, const std::function<void(db::Connection&)>& change) {
    const fs::path copy = dir.path() / ("copy-" + std::to_string(copies++) + ".sqlite3");
    // VACUUM INTO writes a complete copy of the open database to a new file. The number in the
    // name keeps the paths apart, as the target must not already hold data.
    auto vacuum = conn.prepare("VACUUM INTO ?1");
    vacuum.bind_all(copy.string());
    vacuum.execute();
    auto c = db::Connection::open(copy);
    // With foreign keys on, DROP TABLE first deletes the table's rows, which could cascade into
    // other tables and blur which change is being tested.
    c.exec("PRAGMA foreign_keys = OFF");
    change(c);
    // Both the answer and the snapshot must be taken before the migration runs, as it may mend the
    // very thing the check should notice.
    const bool current = schema_is_current(c);
    const std::string before = state(c);
    MigrationEnv copy_env{copy, nullptr};
    try {
      migrate_database(c, copy_env);
    } catch (const db::SqlError&) {
      // A layout the migration cannot mend (a base column gone) still fails
      // the start as before.
      EXPECT_FALSE(current) << what;
      return;
    }
    const bool changed = state(c) != before;
    EXPECT_EQ(current, !changed) << what;
    // Adds 1 when the check saw the change. Cases where the migration throws return earlier and
    // are not counted.
    noticed += !current;
  };

  // Internal sqlite_ objects cannot be dropped, and the four segments_fts_ tables belong to the
  // search index, which is dropped as a whole through segments_fts.
  for (const auto& object : rows(conn,
                                 "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('table', 'index', "
                                 "'trigger') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT IN "
                                 "('segments_fts_data', 'segments_fts_idx', 'segments_fts_docsize', "
                                 "'segments_fts_config')")) {
    // Splits at the first space: "index idx_files_project" gives type "index" and name
    // "idx_files_project", which together form the DROP statement.
    const std::size_t space = object.find(' ');
    const std::string type = object.substr(0, space);
    const std::string name = object.substr(space + 1);
    expect_check_matches_migration("drop " + object, [&](db::Connection& c) {
      c.exec(fmt::format("DROP {} IF EXISTS {}", type, name));
    });
  }
  for (const char* table : {"segments", "files", "projects", "glossary_terms", "edit_log_snapshots"}) {
    for (const auto& column : table_columns(conn, table)) {
      expect_check_matches_migration(std::string("drop column ") + table + "." + column, [&](db::Connection& c) {
        // Indexes and triggers naming the column go first; a key column
        // stays (no migration adds one).
        for (const auto& dependent :
             rows(c, fmt::format("SELECT type || ' ' || name FROM sqlite_master WHERE tbl_name = '{}' AND type IN "
                                 "('index', 'trigger') AND sql LIKE '%{}%'",
                                 table, column))) {
          // Each dependent already reads "index name" or "trigger name", so it completes the
          // statement. The LIKE match is broad: for column id it also finds SQL that mentions
          // file_id or uid. Dropping more than needed does no harm, as the check is compared with
          // whatever the migration then restores.
          c.exec("DROP " + dependent);
        }
        // SQLite refuses to drop a PRIMARY KEY or UNIQUE column. The case still runs, with only
        // the dependents gone or with nothing changed at all.
        try {
          c.exec(fmt::format("ALTER TABLE {} DROP COLUMN {}", table, column));
        } catch (const db::SqlError&) {
        }
      });
    }
  }
  expect_check_matches_migration("legacy projects column", [](db::Connection& c) {
    c.exec("ALTER TABLE projects ADD COLUMN audio_storage_path TEXT");
  });
  expect_check_matches_migration("blank uid", [](db::Connection& c) { c.exec("UPDATE segments SET uid = '  '"); });
  // These two cases only ask that check and migration agree; which forms count as blank is pinned
  // down in BlankUidsGetDistinctUuidsAndATabIsNotBlank.
  expect_check_matches_migration("a tab is not blank", [](db::Connection& c) { c.exec("UPDATE segments SET uid = '\t'"); });
  // Every object and added column was a case the check had to notice.
  EXPECT_GT(noticed, 40);
}

TEST_F(SchemaTest, TableColumnsAcceptsOnlyKnownTables) {
  migrate();
  // edit_log exists after the migration, so the exception comes from the function's own list of
  // tables and not from a missing table.
  EXPECT_THROW(table_columns(conn, "edit_log"), db::SqlError);
  EXPECT_TRUE(table_columns(conn, "files").size() > 0);
}

TEST_F(SchemaTest, LegacyProjectsLayoutIsBackedUpThenReset) {
  // The audio_storage_path column marks the old layout. The glossary table lacks its later columns
  // too, so one run has to reset projects and extend glossary_terms in place.
  conn.exec(
      "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT, audio_storage_path TEXT);"
      "INSERT INTO projects VALUES ('old', 'Old', '/x');"
      "CREATE TABLE glossary_terms (id INTEGER PRIMARY KEY AUTOINCREMENT, term TEXT NOT NULL COLLATE NOCASE UNIQUE,"
      " created_at_ms INTEGER NOT NULL);"
      "INSERT INTO glossary_terms (term, created_at_ms) VALUES ('术语', 42);");
  migrate();
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
  EXPECT_THAT(table_columns(conn, "projects"), ::testing::Not(::testing::Contains("audio_storage_path")));
  // Glossary survives, and the new columns are back-filled.
  EXPECT_THAT(strings("SELECT term || ':' || updated_at_ms || ':' || hotword_enabled FROM glossary_terms"),
              ElementsAre("术语:42:1"));
  // The reset empties projects, so the old row can now be found only in the backup. Opening that
  // file shows it is a usable database taken before the reset.
  const auto baks = backups();
  ASSERT_EQ(baks.size(), 1u);
  auto old = db::Connection::open(baks[0]);
  auto st = old.prepare("SELECT name FROM projects");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "Old");
  ASSERT_FALSE(log_lines.empty());
  EXPECT_THAT(log_lines[0], HasSubstr("WARN schema_legacy_reset"));
}

TEST_F(SchemaTest, LegacySegmentsWithoutFileIdAreReplacedAlone) {
  migrate();
  // Only segments gets the old shape, without file_id; the project row is there to show that the
  // other tables keep their data.
  conn.exec(
      "INSERT INTO projects VALUES ('p','P',1,1,NULL,NULL,NULL,NULL,NULL);"
      "DROP INDEX idx_segments_file_uid; DROP TABLE segments;"
      "CREATE TABLE segments (id INTEGER PRIMARY KEY, project_id TEXT, text TEXT);"
      "INSERT INTO segments VALUES (1, 'p', 'old');");
  migrate();
  EXPECT_EQ(count("SELECT COUNT(*) FROM segments"), 0);
  // Unlike the reset for an old projects table, this one spares projects, yet it still leaves a
  // backup, since the segment rows are lost.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_THAT(table_columns(conn, "segments"), ::testing::Contains("file_id"));
  EXPECT_EQ(backups().size(), 1u);
  // The dropped table took the index's triggers with it: both are back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
  // An insert into the column named after the table is an FTS5 command, not a row. A mismatch
  // between index and rows makes it fail, which exec reports by throwing.
  EXPECT_NO_THROW(conn.exec("INSERT INTO segments_fts (segments_fts, rank) VALUES ('integrity-check', 1)"));
}

// The trigram index follows every way a segment row changes, and a library
// kept before the index existed gets it built at its next start. The
// integrity check with rank 1 compares the index with the rows themselves.
TEST_F(SchemaTest, SegmentTextIndexIsBuiltForOldLibrariesAndFollowsEveryChange) {
  migrate();
  // Leaves a library as it was before the index existed. The rows below go in with no index to
  // follow them, so the next migration has to read them from the table.
  drop_segment_text_index(conn);
  conn.exec(
      "PRAGMA foreign_keys = ON;"
      "INSERT INTO projects VALUES ('p','P',1,1,NULL,NULL,NULL,NULL,NULL);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('f','p','a','text',1,1),"
      " ('g','p','b','text',1,1);"
      "INSERT INTO segments (file_id, idx, uid, text) VALUES ('f', 0, 'u0', '老槐树下'), ('f', 1, 'u1', 'Hello'),"
      " ('g', 0, 'u2', '村口的老槐树');");
  // Drops the lines of the first run, so that the count below covers the second run alone.
  log_lines.clear();
  migrate();
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0], "INFO migration_segment_text_index rows=3");
  // Returns the uids of the segments that hold the phrase. The inner double quotes make it one
  // FTS5 phrase, and the join relies on the index's rowid being the segment's id. A trigram index
  // cannot match fewer than three characters, so shorter phrases would find nothing.
  const auto matches = [&](const std::string& phrase) {
    return strings("SELECT s.uid FROM segments_fts JOIN segments s ON s.id = segments_fts.rowid WHERE segments_fts "
                   "MATCH '\"" + phrase + "\"' ORDER BY s.uid");
  };
  EXPECT_THAT(matches("老槐树"), ElementsAre("u0", "u2"));
  // The trigram index ignores case by default, so "ELL" finds "Hello".
  EXPECT_THAT(matches("ELL"), ElementsAre("u1"));

  // One statement for each kind of change: new text, a column outside the index, a new id (which
  // is the index's rowid), an insert and a delete. The inserted '槐树老了' holds the same characters
  // as the phrase searched next, but in another order, so it must not match.
  conn.exec(
      "UPDATE segments SET text = '老槐花' WHERE uid = 'u0';"
      "UPDATE segments SET idx = 5 WHERE uid = 'u1';"
      "UPDATE segments SET id = 100 WHERE uid = 'u2';"
      "INSERT INTO segments (file_id, idx, uid, text) VALUES ('f', 2, 'u3', '槐树老了');"
      "DELETE FROM segments WHERE uid = 'u1';");
  EXPECT_THAT(matches("老槐树"), ElementsAre("u2"));
  EXPECT_THAT(matches("老槐花"), ElementsAre("u0"));
  EXPECT_THAT(matches("ell"), ElementsAre());
  EXPECT_NO_THROW(conn.exec("INSERT INTO segments_fts (segments_fts, rank) VALUES ('integrity-check', 1)"));
  conn.exec("DELETE FROM files WHERE id = 'g'");  // the cascade fires the triggers too
  EXPECT_THAT(matches("老槐树"), ElementsAre());
  EXPECT_NO_THROW(conn.exec("INSERT INTO segments_fts (segments_fts, rank) VALUES ('integrity-check', 1)"));
  // With the index in place a further start logs nothing, which shows it is not rebuilt each time.
  log_lines.clear();
  migrate();
  EXPECT_TRUE(log_lines.empty());
}

TEST_F(SchemaTest, BlankUidsGetDistinctUuidsAndATabIsNotBlank) {
  // The segments table here has file_id, so it is extended and not replaced: the four rows must
  // survive and gain the missing columns.
  conn.exec(
      "CREATE TABLE projects (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, created_at_ms INTEGER NOT NULL,"
      " updated_at_ms INTEGER NOT NULL);"
      "INSERT INTO projects VALUES ('p','P',1,1);"
      "CREATE TABLE files (id TEXT PRIMARY KEY NOT NULL, project_id TEXT NOT NULL, name TEXT NOT NULL,"
      " file_type TEXT NOT NULL, audio_path TEXT, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL);"
      "INSERT INTO files VALUES ('f','p','a.txt','text',NULL,1,1);"
      "CREATE TABLE segments (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id TEXT NOT NULL, idx INTEGER NOT NULL,"
      " start_sec REAL NOT NULL DEFAULT 0, end_sec REAL NOT NULL DEFAULT 0, text TEXT NOT NULL DEFAULT '');"
      "INSERT INTO segments (file_id, idx) VALUES ('f',0),('f',1),('f',2),('f',3);");
  // An older layout without uid: every row gets one.
  migrate();
  auto uids = strings("SELECT uid FROM segments ORDER BY idx");
  ASSERT_EQ(uids.size(), 4u);
  // A set drops duplicates, so four entries left means four different uids. The length 36 is that
  // of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 4u);
  for (auto& u : uids) EXPECT_EQ(u.size(), 36u);

  // Blank forms in a migrated database are refilled on the next start.
  conn.exec("UPDATE segments SET uid = NULL WHERE idx = 0; UPDATE segments SET uid = '' WHERE idx = 1;"
            "UPDATE segments SET uid = '   ' WHERE idx = 2; UPDATE segments SET uid = char(9) WHERE idx = 3;");
  migrate();
  uids = strings("SELECT uid FROM segments ORDER BY idx");
  EXPECT_EQ(uids[0].size(), 36u);
  EXPECT_EQ(uids[1].size(), 36u);
  EXPECT_EQ(uids[2].size(), 36u);
  // Only NULL, the empty string and plain spaces are refilled. The tab written by char(9) counts
  // as a real uid and stays.
  EXPECT_EQ(uids[3], "\t");
}

TEST_F(SchemaTest, DuplicateUidsAreRepairedBeforeTheUniqueIndex) {
  migrate();
  // The unique index has to go first, or the second 'same' for one file would be refused.
  conn.exec(
      "INSERT INTO projects VALUES ('p','P',1,1,NULL,NULL,NULL,NULL,NULL);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('f','p','a.txt','text',1,1);"
      "DROP INDEX idx_segments_file_uid;"
      "INSERT INTO segments (file_id, idx, uid) VALUES ('f',0,'same'),('f',1,'same'),('f',2,'same');");
  migrate();
  auto uids = strings("SELECT uid FROM segments ORDER BY id");
  // The row with the lowest id keeps its uid and the later ones get new ones, so three equal rows
  // give repaired=2. Repair has to come before the index, which cannot be created while duplicates
  // remain.
  EXPECT_EQ(uids[0], "same");
  EXPECT_NE(uids[1], "same");
  EXPECT_NE(uids[2], uids[1]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_segments_file_uid'"), 1);
  EXPECT_THAT(log_lines, ::testing::Contains(HasSubstr("migration_duplicate_segment_uids repaired=2")));
}

TEST_F(SchemaTest, SharedFileNamesAreNumberedWithEditLogEntries) {
  migrate();
  // Each group covers one rule: a.txt spans two projects, b.txt has equal times and is inserted in
  // reverse id order, the z files have blank names, and the c files differ only in case.
  conn.exec(
      "DROP INDEX idx_files_name_unique;"
      "INSERT INTO projects VALUES ('P1','one',1,1,NULL,NULL,NULL,NULL,NULL),('P2','two',1,1,NULL,NULL,NULL,NULL,NULL);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES"
      " ('f1','P1','a.txt','text',1,1),('f2','P2','a.txt','text',2,2),('f3','P1','a.txt','text',3,3),"
      " ('tb','P1','b.txt','text',5,5),('ta','P1','b.txt','text',5,5),"
      " ('z1','P1','  ','text',7,7),('z2','P2','  ','text',8,8),"
      " ('c1','P1','C.txt','text',9,9),('c2','P1','c.txt','text',9,9);");
  migrate();
  // The oldest file keeps its name, and with equal times the lower id does: ta stays b.txt, tb
  // becomes b (2).txt. f3 gets (3) because f2 has just taken (2). A blank name becomes 未命名 when it
  // has to change, while z1, first of its group, keeps its spaces.
  EXPECT_THAT(strings("SELECT id || '=' || name FROM files ORDER BY id"),
              ElementsAre("c1=C.txt", "c2=c.txt", "f1=a.txt", "f2=a (2).txt", "f3=a (3).txt", "ta=b.txt",
                          "tb=b (2).txt", "z1=  ", "z2=未命名"));
  // Only renamed files are logged, each under its own project. The entries follow the old names,
  // with the spaces sorting before "a.txt", and not the order of insertion.
  EXPECT_THAT(strings("SELECT project_id || ' ' || kind || ' ' || detail FROM edit_log ORDER BY id"),
              ElementsAre(R"(P2 migration_dedupe_file_name {"file_id":"z2","new_name":"未命名","old_name":"  "})",
                          R"(P2 migration_dedupe_file_name {"file_id":"f2","new_name":"a (2).txt","old_name":"a.txt"})",
                          R"(P1 migration_dedupe_file_name {"file_id":"f3","new_name":"a (3).txt","old_name":"a.txt"})",
                          R"(P1 migration_dedupe_file_name {"file_id":"tb","new_name":"b (2).txt","old_name":"b.txt"})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_files_name_unique'"), 1);
}

TEST_F(SchemaTest, ConstraintsAndCascades) {
  migrate();
  conn.exec(
      "PRAGMA foreign_keys = ON;"
      "INSERT INTO projects VALUES ('p','P',1,1,NULL,NULL,NULL,NULL,NULL);"
      "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('f','p','a.txt','text',1,1);"
      "INSERT INTO segments (file_id, idx, uid) VALUES ('f', 0, 'u');"
      "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('p', 1, 'save_segments', '{}');"
      "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (1, 'f', '[]', 0);");
  EXPECT_THROW(conn.exec("INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms)"
                         " VALUES ('g','p','a.txt','text',1,1)"),
               db::SqlError);
  // File names are compared with case, so A.txt may stand beside a.txt.
  conn.exec("INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES ('g','p','A.txt','text',1,1)");
  EXPECT_THROW(conn.exec("INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms)"
                         " VALUES ('h','p','h','video',1,1)"),
               db::SqlError);
  // NOCASE folds only the ASCII letters: 'aBC' collides with 'Abc', but 'ä' is a different term
  // from 'Ä'.
  conn.exec("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('Abc', 1), ('Ä', 1)");
  EXPECT_THROW(conn.exec("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('aBC', 1)"), db::SqlError);
  conn.exec("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('ä', 1)");
  // Deleting the project must clear files and edit_log, and through them also segments and
  // snapshots.
  conn.exec("DELETE FROM projects WHERE id = 'p'");
  for (const char* t : {"files", "segments", "edit_log", "edit_log_snapshots"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
}

}  // namespace
}  // namespace velto::core

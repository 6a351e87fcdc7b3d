/*
 * Gives each test a database of its own under a temporary folder, opened in SetUp before the test
 * body runs. The helpers share the resulting state and take a pooled connection per call, so a
 * test can mix them freely with the code it checks. The two readers flatten results to text, which
 * lets a test compare a table with one string literal.
 */
#pragma once
// A fresh data root with the full schema, and short helpers to add and read
// the rows tests need.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velto::test {

class DataRootTest : public ::testing::Test {
 protected:
  // Declared before state because members are destroyed in reverse order: state goes first, and
  // the folder is removed after it.
  TempDir dir;
  core::AppState state;

  void SetUp() override {
    auto opened = core::open_database(dir / "data");
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an unopened
    // state.
    ASSERT_TRUE(opened.has_value()) << opened.error();
    state = *opened;
  }

  // Throws on failure instead of asserting, because fatal assertions work only in functions that
  // return void.
  db::PooledConnection conn() {
    auto c = core::get_pooled_connection(state);
    if (!c) throw std::runtime_error(c.error());
    return std::move(*c);
  }

  void add_project(const std::string& id, const std::string& name = "P") {
    auto c = conn();
    db::execute(*c, "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, 1, 1)", id, name);
  }

  // The defaults describe a text file without audio or import data. Empty optionals leave their
  // columns null, and the three fields without a default value should be named by the test.
  struct FileRow {
    std::string id;
    std::string project_id;
    std::string name;
    std::string file_type = "text";
    std::optional<std::string> audio_path;
    std::optional<std::string> source_path;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> modified_ms;
    std::int64_t updated_at_ms = 1;
  };
  void add_file(const FileRow& f) {
    auto c = conn();
    db::execute(*c,
                "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, "
                "import_content_sha256, import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10)",
                f.id, f.project_id, f.name, f.file_type, f.audio_path, f.source_path, f.sha256, f.size, f.modified_ms,
                f.updated_at_ms);
  }
  // The uid is built from the file id and index, so file f1 with index 0 gets "f1-0", which tests
  // can predict.
  void add_segment(const std::string& file_id, int idx, double start, double end, const std::string& text) {
    auto c = conn();
    db::execute(*c,
                "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                file_id, file_id + "-" + std::to_string(idx), idx, start, end, text);
  }

  void exec(const std::string& sql) { conn()->exec(sql); }

  // Rows of a query as "a|b;c|d;" ("NULL" for null).
  std::string rows(const std::string& sql) {
    auto c = conn();
    auto st = c->prepare(sql);
    std::string out;
    while (st.step()) {
      for (int i = 0; i < st.column_count(); ++i) {
        if (i > 0) out += '|';
        out += st.is_null(i) ? "NULL" : st.raw_bytes(i);
      }
      out += ';';
    }
    return out;
  }

  // One column of one row as text ("NULL" for null).
  std::string cell(const std::string& sql, const std::string& param) {
    auto c = conn();
    auto st = c->prepare(sql);
    st.bind_all(param);
    // The marker keeps a missing row apart from a null value and from empty text.
    if (!st.step()) return "<no row>";
    if (st.is_null(0)) return "NULL";
    return st.raw_bytes(0);
  }
};

}  // namespace velto::test

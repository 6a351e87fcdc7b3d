#include "settings/diagnostic_db.h"

#include "core/fs_util.h"
#include "core/schema.h"
#include "core/sqlite.h"
#include "core/uuid.h"
#include "settings/diagnostic_redact.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

std::set<std::string> table_columns(db::Connection& c, std::string_view table) {
  std::set<std::string> cols;
  auto st = c.prepare("SELECT name FROM pragma_table_info(?1)");
  st.bind(1, table);
  while (st.step()) cols.insert(st.text(0));
  return cols;
}

bool table_exists(db::Connection& c, std::string_view table) {
  try {
    auto st = c.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
    st.bind(1, table);
    return st.step();
  } catch (const db::SqlError&) {
    return false;
  }
}

// "col = CASE ... THEN ?1 ..." for each listed column the table has: the
// marker where the column holds something beyond blanks.
std::string marker_assignments(const std::set<std::string>& cols, std::initializer_list<std::string_view> names) {
  std::string sql;
  for (auto name : names) {
    if (!cols.contains(std::string(name))) continue;
    sql += fmt::format(", {0} = CASE WHEN {0} IS NOT NULL AND trim({0}) != '' THEN ?1 ELSE {0} END", name);
  }
  return sql;
}

void run_with_marker(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  if (sql.find("?1") != std::string::npos) st.bind(1, kRedactedMarker);
  st.execute();
}

void redact_rows(db::Connection& c) {
  const auto segment_cols = table_columns(c, "segments");
  run_with_marker(c, "UPDATE segments SET text = ?1" + marker_assignments(segment_cols, {"detail", "annotation"}));
  const auto project_cols = table_columns(c, "projects");
  run_with_marker(c, "UPDATE projects SET name = 'project-' || substr(id, 1, 8)" +
                         marker_assignments(project_cols, {"narrator", "location", "subject", "transcriber"}));
  const auto file_cols = table_columns(c, "files");
  run_with_marker(c, "UPDATE files SET name = 'file-' || substr(id, 1, 8)" +
                         marker_assignments(file_cols, {"audio_path", "import_source_path"}));
  run_with_marker(c, "UPDATE edit_log SET detail = ?1 WHERE detail IS NOT NULL AND trim(detail) != ''");

  struct Snapshot {
    std::int64_t edit_log_id;
    std::string segments_json;
  };
  std::vector<Snapshot> snapshots;
  {
    auto st = c.prepare("SELECT edit_log_id, segments_json FROM edit_log_snapshots");
    while (st.step()) snapshots.push_back({st.integer(0), st.text(1)});
  }
  for (auto& snap : snapshots) {
    std::string json = std::move(snap.segments_json);
    for (std::string_view member : {"detail", "text", "annotation"}) json = redact_json_text_fields(json, member);
    auto st = c.prepare("UPDATE edit_log_snapshots SET segments_json = ?1 WHERE edit_log_id = ?2");
    st.bind(1, json).bind(2, snap.edit_log_id);
    st.execute();
  }

  // Unique texts become per-row markers. The first pass parks every row on
  // a blob of its id, which no text equals, so the second pass can never
  // meet a row that still holds an old text equal to a new marker.
  if (table_exists(c, "correction_memory")) {
    c.exec("UPDATE correction_memory SET before_text = CAST(id AS BLOB), after_text = CAST(id AS BLOB)");
    auto st = c.prepare("UPDATE correction_memory SET before_text = ?1 || '-' || id, after_text = ?1");
    st.bind(1, kRedactedMarker);
    st.execute();
  }
  if (table_exists(c, "glossary_terms")) {
    const auto cols = table_columns(c, "glossary_terms");
    std::string cleared;
    for (std::string_view name : {"note", "aliases", "domain"}) {
      if (cols.contains(std::string(name))) cleared += fmt::format(", {} = ''", name);
    }
    c.exec("UPDATE glossary_terms SET term = CAST(id AS BLOB)");
    auto st = c.prepare("UPDATE glossary_terms SET term = ?1 || '-' || id" + cleared);
    st.bind(1, kRedactedMarker);
    st.execute();
  }
}

}  // namespace

void remove_sanitized_copy(const SanitizedDbCopy& copy) {
  std::error_code ec;
  fs::remove_all(copy.folder, ec);
}

std::expected<SanitizedDbCopy, std::string> sanitize_diagnostic_db_copy(const fs::path& live_db) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected("copy db for sanitize: " + core::io_error_text(ec));
  std::string folder = (tmp / "velto-diagnostic-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    return std::unexpected("copy db for sanitize: " + core::io_error_text(std::error_code(errno, std::generic_category())));
  }
  SanitizedDbCopy copy{folder, fs::path(folder) / ("velto-diagnostic-sanitized-" + new_uuid_v4() + ".sqlite3")};

  // A snapshot through SQLite rather than a byte copy: it sees what is
  // committed in the write-ahead log, and leaves free pages (deleted rows)
  // behind.
  try {
    auto live = db::Connection::open_read_only(live_db);
    live.busy_timeout_ms(5000);
    auto st = live.prepare("VACUUM INTO ?1");
    st.bind(1, copy.file.string());
    st.execute();
  } catch (const db::SqlError& e) {
    remove_sanitized_copy(copy);
    return std::unexpected(fmt::format("copy db for sanitize: {}", e.what()));
  }

  try {
    auto c = db::Connection::open(copy.file);
    c.exec("PRAGMA foreign_keys = ON");
    c.exec("PRAGMA journal_mode = WAL");
    c.busy_timeout_ms(5000);
    // Overwritten texts are zeroed in place, and the final rebuild leaves no
    // free page holding an old value.
    c.exec("PRAGMA secure_delete = ON");
    // The search index holds trigrams of every text: it goes first, so the
    // redaction neither keeps nor re-indexes them.
    core::drop_segment_text_index(c);
    redact_rows(c);
    c.exec("VACUUM");
  } catch (const std::exception& e) {
    remove_sanitized_copy(copy);
    return std::unexpected(std::string(e.what()));
  }
  return copy;
}

}  // namespace velto::settings

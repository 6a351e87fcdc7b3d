/*
 * Stores the saved segment list of an edit-log entry as JSON text and reads it back by entry id.
 * Both store functions end in one insert followed by a prune, so a file's row count is cut back
 * after each write. Loading passes through three gates in order, each with its own error text: the
 * row, the owning file, and the JSON.
 */
#include "projects/snapshots.h"

#include "projects/db_util.h"

#include <sqlite3.h>

namespace velto::projects {

namespace {

const std::string kInsertSql =
    "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count, schema_version) VALUES (?1, "
    "?2, ?3, ?4, ?5)";
// Newest means highest `edit_log_id`, not a time. With 31 rows for a file and a limit of 30, the
// inner query lists the 30 highest ids and the one left out is deleted.
const std::string kPruneSql =
    "DELETE FROM edit_log_snapshots WHERE file_id = ?1 AND edit_log_id NOT IN (\n"
    "            SELECT edit_log_id FROM edit_log_snapshots WHERE file_id = ?1\n"
    "            ORDER BY edit_log_id DESC LIMIT ?2\n"
    "        )";
const std::string kLoadSql = "SELECT file_id, segments_json FROM edit_log_snapshots WHERE edit_log_id = ?1";

}  // namespace

void store_edit_log_snapshot(db::Connection& c, std::int64_t edit_log_id, std::string_view file_id,
                             const std::vector<SegmentDto>& saved) {
  store_edit_log_snapshot_text(c, edit_log_id, file_id, segments_to_json_text(saved), saved.size());
}

void store_edit_log_snapshot_text(db::Connection& c, std::int64_t edit_log_id, std::string_view file_id,
                                  std::string_view segments_json, std::size_t count) {
  {
    auto st = c.cached(kInsertSql);
    // The empty view only holds place ?3; the real text is bound over it below. There a null
    // pointer is swapped for "", since SQLite would bind a null pointer as SQL NULL.
    st.bind_all(edit_log_id, file_id, std::string_view(), static_cast<std::int64_t>(count), std::int64_t{1});
    // The text (megabytes for a long file) is bound where it lies, not
    // copied: the statement has run, and its bindings are cleared, before
    // the caller's text goes.
    const int rc = sqlite3_bind_text64(st.handle(), 3, segments_json.data() != nullptr ? segments_json.data() : "",
                                       segments_json.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) throw db::SqlError(rc, sqlite3_errstr(rc));
    st.execute();
  }
  db::execute(c, kPruneSql, file_id, kSnapshotsPerFile);
}

std::expected<std::vector<SegmentDto>, std::string> load_edit_log_snapshot(db::Connection& c,
                                                                           std::int64_t edit_log_id,
                                                                           std::string_view file_id) {
  auto row = db_call([&] {
    auto st = c.cached(kLoadSql);
    st.bind_all(edit_log_id);
    step_one_row(st);
    return std::pair<std::string, std::string>(st.text(0), st.text(1));
  });
  if (!row) return std::unexpected(row.error());
  // The query looks up the entry id alone, so this check keeps one file from receiving another's
  // segments.
  if (row->first != file_id) return std::unexpected(std::string("快照与当前文件不匹配"));
  auto list = parse_segment_list_json(row->second);
  if (!list) return std::unexpected("快照解析失败: " + list.error());
  return list;
}

}  // namespace velto::projects

/*
 * Renames, deletes, copies and moves files of a project, changing database rows and stored
 * recordings together. Copy and move place the storage first and write the rows afterwards,
 * because a failed write can then be undone on disk from the placement record. Delete goes the
 * other way: rows first, and the recording only when no remaining row resolves to it. Each of
 * these row changes also stamps the projects concerned within the same transaction.
 */
#include "projects/file_ops.h"

#include "core/text.h"
#include "core/time.h"
#include "core/unique_name.h"
#include "core/uuid.h"
#include "media/media_base.h"
#include "media/peaks_files.h"
#include "projects/db_util.h"
#include "projects/storage.h"

#include <sqlite3.h>

#include <memory>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

const std::string kProjectExistsSql = "SELECT 1 FROM projects WHERE id = ?1";
const std::string kFileProjectSql = "SELECT project_id FROM files WHERE id = ?1";
const std::string kFileAudioSql = "SELECT audio_path FROM files WHERE id = ?1";
// There is no project filter, so a name counts as taken across all projects. Leaving out the
// file's own id lets it be renamed to the name it already has.
const std::string kNameTakenSql = "SELECT 1 FROM files WHERE name = ?1 AND id != ?2";
const std::string kRenameSql = "UPDATE files SET name = ?1, updated_at_ms = ?2 WHERE id = ?3";
const std::string kTouchProjectSql = "UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2";
const std::string kDeleteFileSql = "DELETE FROM files WHERE id = ?1";
const std::string kAudioPathsSql =
    "SELECT audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''";
const std::string kCopySourceSql =
    "SELECT project_id, name, file_type, audio_path, import_source_path, import_content_sha256, import_source_size, "
    "import_source_modified_ms FROM files WHERE id = ?1";
// The order of these twelve columns is a contract with kInsertSegmentSql, which takes them in the
// same order as ?3 to ?14. A column added to one must be added to the other and to
// kSegmentColumns.
const std::string kSourceSegmentsSql =
    "SELECT idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
    "annotation, frozen FROM segments WHERE file_id = ?1 ORDER BY idx ASC";
const std::string kInsertFileSql =
    "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
    "import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "?8, ?9, ?10, ?11)";
const std::string kInsertSegmentSql =
    "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
    "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14)";
const std::string kMoveSourceSql = "SELECT project_id, name, audio_path FROM files WHERE id = ?1";
const std::string kMoveFileSql =
    "UPDATE files SET project_id = ?1, name = ?2, audio_path = ?3, updated_at_ms = ?4 WHERE id = ?5";

constexpr int kSegmentColumns = 12;

const std::string kFileMissing = "文件不存在。";
const std::string kTargetProjectMissing = "目标项目不存在。";

// One stored value exactly as read: its storage class travels with it.
struct ValueFree {
  // Values made by sqlite3_value_dup belong to the caller and must be released with this function,
  // not with delete or free.
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using StoredValue = std::unique_ptr<sqlite3_value, ValueFree>;
using StoredRow = std::vector<StoredValue>;

std::vector<StoredRow> read_segment_rows(db::Connection& c, std::string_view file_id) {
  std::vector<StoredRow> rows;
  auto st = c.cached(kSourceSegmentsSql);
  st.bind_all(file_id);
  while (st.step()) {
    StoredRow row;
    row.reserve(kSegmentColumns);
    for (int i = 0; i < kSegmentColumns; ++i) {
      // A column value is valid only until the statement steps on, so each one is duplicated to
      // outlive the loop.
      sqlite3_value* v = sqlite3_value_dup(sqlite3_column_value(st.handle(), i));
      // A null result means the duplication ran out of memory. A stored NULL is different: it
      // arrives as a non-null object of type NULL.
      if (v == nullptr) throw db::SqlError(SQLITE_NOMEM, "out of memory");
      row.emplace_back(v);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

struct CopySource {
  std::string project_id;
  std::string name;
  std::string file_type;
  std::optional<std::string> audio_path;
  std::optional<std::string> import_source_path;
  std::optional<std::string> import_content_sha256;
  std::optional<std::int64_t> import_source_size;
  std::optional<std::int64_t> import_source_modified_ms;
};

std::expected<CopySource, std::string> read_copy_source(db::Connection& c, std::string_view file_id) {
  auto r = db_call([&] {
    auto st = c.cached(kCopySourceSql);
    st.bind_all(file_id);
    step_one_row(st);
    return CopySource{st.text(0),         st.text(1),         st.text(2),        st.opt_text(3),
                      st.opt_text(4),     st.opt_text(5),     st.opt_integer(6), st.opt_integer(7)};
  });
  // A missing row and a database error are both reported as a missing file.
  if (!r) return std::unexpected(kFileMissing);
  return r;
}

void touch_project(db::Connection& c, std::int64_t now, std::string_view project_id) {
  db::execute(c, kTouchProjectSql, now, project_id);
}

void copy_file_rows(db::Connection& c, const std::string& new_id, std::string_view dest_project,
                    const std::string& final_name, const CopySource& src, const std::optional<std::string>& audio_path,
                    std::int64_t now, const std::vector<StoredRow>& segments) {
  // File row, segments and project stamps share one transaction; an exception on the way skips the
  // commit, so no file appears with only part of its segments.
  db::Transaction tx(c);
  db::execute(c, kInsertFileSql, new_id, dest_project, final_name, src.file_type, audio_path, src.import_source_path,
              src.import_content_sha256, src.import_source_size, src.import_source_modified_ms, now, now);
  auto ins = c.cached(kInsertSegmentSql);
  for (const auto& row : segments) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this has
    // to come before the binds of each row.
    ins.reset();
    ins.bind(1, new_id);
    // Each copied segment gets a uid of its own, so a uid lookup cannot confuse it with the source
    // segment.
    ins.bind(2, new_uuid_v4());
    for (int i = 0; i < kSegmentColumns; ++i) {
      // Parameters ?1 and ?2 are already bound, hence the offset: column 0 goes to ?3 and column
      // 11 to ?14. Binding the value object keeps its storage class, so NULL stays NULL and an
      // integer is not turned into text.
      const int rc = sqlite3_bind_value(ins.handle(), i + 3, row[static_cast<std::size_t>(i)].get());
      if (rc != SQLITE_OK) throw db::SqlError(rc, sqlite3_errmsg(c.handle()));
    }
    ins.execute();
  }
  touch_project(c, now, dest_project);
  // The source project is stamped as well, but a copy within one project needs only the stamp
  // above.
  if (src.project_id != dest_project) touch_project(c, now, src.project_id);
  tx.commit();
}

}  // namespace

// Whether another row's recording resolves to the same file as `audio_path`
// (a copy whose source lay outside the project folders shares it). Unsure
// answers count as shared: the recording then stays.
bool stored_audio_shared(db::Connection& c, const core::AppState& state, std::string_view audio_path) {
  // The query below leaves out no file, so the caller must already have deleted its own row;
  // otherwise that row would match and the recording would always count as shared.
  auto resolved = media::resolve_stored_audio_path(state, audio_path);
  if (!resolved) return false;
  const std::string_view own = text::trim(audio_path);
  try {
    auto st = c.cached(kAudioPathsSql);
    while (st.step()) {
      const std::string other = st.raw_bytes(0);
      // Equal stored paths settle the matter without resolving the other one.
      if (text::trim(other) == own) return true;
      auto r = media::resolve_stored_audio_path(state, other);
      // Differently written paths can still lead to one file, so the resolved forms are compared
      // too. A path that does not resolve is passed over.
      if (r && *r == *resolved) return true;
    }
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

std::expected<bool, std::string> project_exists(db::Connection& c, std::string_view project_id) {
  return core::sql_exists(c, kProjectExistsSql, {std::string(project_id)});
}

std::expected<void, std::string> rename_file(const core::AppState& state, std::string_view file_id,
                                             std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return std::unexpected(std::string("文件名不能为空。"));
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  auto project = db_call([&] {
    auto st = c.cached(kFileProjectSql);
    st.bind_all(file_id);
    step_one_row(st);
    return st.text(0);
  });
  if (!project) return std::unexpected(kFileMissing);
  // Checks the trimmed name, the same one that gets stored, so surrounding blanks cannot hide a
  // duplicate.
  auto taken = core::sql_exists(c, kNameTakenSql, {trimmed, std::string(file_id)});
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(std::string("该名称已存在。"));
  const std::int64_t now = now_ms();
  return db_call([&] {
    db::Transaction tx(c);
    db::execute(c, kRenameSql, trimmed, now, file_id);
    touch_project(c, now, *project);
    tx.commit();
  });
}

std::expected<void, std::string> delete_file(const core::AppState& state, std::string_view file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  // No recording (or an unreadable row) only means there is nothing to remove.
  const auto audio = db_call([&]() -> std::optional<std::string> {
    // Read before the delete, as the path is gone with the row.
    auto st = c.cached(kFileAudioSql);
    st.bind_all(file_id);
    step_one_row(st);
    return st.opt_text(0);
  });
  auto project = db_call([&] {
    auto st = c.cached(kFileProjectSql);
    st.bind_all(file_id);
    step_one_row(st);
    return st.text(0);
  });
  // Unlike the audio lookup, a failure here ends the call before anything is deleted: the project
  // id is needed for its stamp and for the peaks.
  if (!project) return std::unexpected(project.error());
  const std::int64_t now = now_ms();
  auto deleted = db_call([&] {
    db::Transaction tx(c);
    db::execute(c, kDeleteFileSql, file_id);
    touch_project(c, now, *project);
    tx.commit();
  });
  if (!deleted) return deleted;

  // The rows are gone; storage removal only leaves files behind when it fails.
  media::remove_file_peaks(state, *project, file_id);
  // Two layers are checked: whether the query succeeded and whether the column held a value. A
  // failed query, NULL and a blank path all end as an empty string.
  const std::string audio_path = audio && *audio ? std::string(text::trim(**audio)) : std::string();
  // Has to follow the commit above, since the sharing test expects this file's row to be gone. The
  // removal result is dropped, because the file is already deleted as far as the database is
  // concerned.
  if (!audio_path.empty() && !stored_audio_shared(c, state, audio_path)) (void)remove_stored_audio(state, audio_path);
  return {};
}

std::expected<FilePlacementResult, std::string> copy_file_to_project(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::string_view dest_project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  auto exists = project_exists(c, dest_project_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(kTargetProjectMissing);
  auto src = read_copy_source(c, file_id);
  if (!src) return std::unexpected(src.error());
  // No file id is passed, unlike in a move, because the source row stays and keeps its name.
  auto final_name = core::unique_file_name(c, src->name, std::nullopt);
  if (!final_name) return std::unexpected(final_name.error());
  const bool renamed = *final_name != src->name;
  const std::string new_id = new_uuid_v4();
  // Segments are read before any storage is touched, so a failure here leaves nothing to undo.
  auto segments = db_call([&] { return read_segment_rows(c, file_id); });
  if (!segments) return std::unexpected(segments.error());

  auto placed = copy_file_storage(state, file_id, new_id, src->project_id, dest_project_id, src->audio_path);
  if (!placed) return std::unexpected(placed.error());
  // When the placement yields no new path, the copy keeps the source's path and both rows share
  // one recording. Such sharing is why a delete looks at the other rows first.
  const auto audio_path = placed->audio_path ? placed->audio_path : src->audio_path;
  const std::int64_t now = now_ms();
  auto written =
      db_call([&] { copy_file_rows(c, new_id, dest_project_id, *final_name, *src, audio_path, now, *segments); });
  if (!written) {
    // Only what the copy created goes; a recording shared with the source stays.
    std::string error = written.error();
    // A failed undo is added to the message and does not replace the write error that led to it.
    if (auto undone = undo_file_storage(*placed); !undone) error += "（且存储回滚失败: " + undone.error() + "）";
    return std::unexpected(error);
  }
  return FilePlacementResult{new_id, *final_name, renamed};
}

std::expected<FilePlacementResult, std::string> move_file_to_project(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::string_view dest_project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  auto exists = project_exists(c, dest_project_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(kTargetProjectMissing);
  struct Row {
    std::string project_id;
    std::string name;
    std::optional<std::string> audio_path;
  };
  auto row = db_call([&] {
    auto st = c.cached(kMoveSourceSql);
    st.bind_all(file_id);
    step_one_row(st);
    return Row{st.text(0), st.text(1), st.opt_text(2)};
  });
  if (!row) return std::unexpected(kFileMissing);
  // Moving a file to where it already is succeeds without touching files, rows or time stamps. It
  // also means that the two projects differ from here on.
  if (row->project_id == dest_project_id) return FilePlacementResult{std::string(file_id), row->name, false};

  // The file's own id goes along because its row already holds the name in question.
  auto final_name = core::unique_file_name(c, row->name, std::string(file_id));
  if (!final_name) return std::unexpected(final_name.error());
  const bool renamed = *final_name != row->name;

  auto placed = move_file_storage(state, file_id, row->project_id, dest_project_id, row->audio_path);
  if (!placed) return std::unexpected(placed.error());
  const auto audio_path = placed->audio_path ? placed->audio_path : row->audio_path;
  const std::int64_t now = now_ms();
  // The new project, name and path go into the row in one update, and both projects are stamped
  // with the same time: one lost a file, the other gained it.
  auto written = db_call([&] {
    db::Transaction tx(c);
    db::execute(c, kMoveFileSql, dest_project_id, *final_name, audio_path, now, file_id);
    touch_project(c, now, row->project_id);
    touch_project(c, now, dest_project_id);
    tx.commit();
  });
  if (!written) {
    // The row still points at the old place: put the files back there.
    std::string error = written.error();
    if (auto undone = undo_file_storage(*placed); !undone) error += "（且存储回滚失败: " + undone.error() + "）";
    return std::unexpected(error);
  }
  return FilePlacementResult{std::string(file_id), *final_name, renamed};
}

}  // namespace velto::projects

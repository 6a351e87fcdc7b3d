/*
 * Looks up the file's project, then walks that project's save and restore rows from newest to
 * oldest until one names the file, all on one pooled connection.
 */
#include "projects/saved_version.h"

#include "projects/db_util.h"

namespace velto::projects {

namespace {

const std::string kProjectOfFileSql = "SELECT project_id FROM files WHERE id = ?1";
// Newest first; the file id is read only for the rows stepped over, and the
// row just written is normally the first.
const std::string kNewestRowsSql =
    "SELECT id, CASE WHEN json_valid(detail) THEN CAST(json_extract(detail, '$.file_id') AS TEXT) END FROM edit_log "
    "WHERE project_id = ?1 AND kind IN "
    "('save_segments', 'restore_from_edit_log') ORDER BY id DESC";
// Bounds the cost of the look-up however long a project's history grows: a match further back than
// this is reported as no edit_log_id.
constexpr int kRowsLookedAt = 64;

}  // namespace

std::expected<SavedSegmentsVersion, std::string> newest_saved_segments_version(const core::AppState& state,
                                                                               std::string_view file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  return db_call([&] {
    SavedSegmentsVersion v;
    {
      auto st = c.cached(kProjectOfFileSql);
      st.bind_all(file_id);
      step_one_row(st);
      v.project_id = st.text(0);
    }
    auto st = c.cached(kNewestRowsSql);
    st.bind_all(v.project_id);
    for (int i = 0; i < kRowsLookedAt && st.step(); ++i) {
      // The CASE has no ELSE, so a detail that is not valid JSON gives NULL, as does one without a
      // file_id; such rows are stepped over.
      if (!st.is_null(1) && st.text_view(1) == file_id) {
        v.edit_log_id = st.integer(0);
        break;
      }
    }
    return v;
  });
}

}  // namespace velto::projects

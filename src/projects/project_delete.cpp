/*
 * Removes a project's row first and its folders only after the commit, so a failed or refused
 * deletion leaves the storage untouched. Once the row is gone the call reports success; trouble
 * with the folders goes to the desktop log.
 */
#include "projects/project_delete.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "media/media_base.h"
#include "projects/storage.h"

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

const std::string kDeleteProjectSql = "DELETE FROM projects WHERE id = ?1";

void warn(const core::AppState& state, std::string_view project_id, std::string_view message) {
  core::append_desktop_log(state.app_data_root, "WARN project_storage_cleanup project_id=" + std::string(project_id) +
                                                    " " + std::string(message));
}

// Compares resolved paths, so links and different spellings of one folder match. If either path
// cannot be resolved the answer is false, and the caller goes on to treat them as two folders.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto ca = core::canonical_path(a);
  auto cb = core::canonical_path(b);
  return ca && cb && *ca == *cb;
}

}  // namespace

std::expected<void, ProjectError> delete_project_row(const core::AppState& state, std::string_view project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  db::Connection& c = **conn;
  try {
    db::Transaction tx(c);
    db::execute(c, kDeleteProjectSql, project_id);
    // Zero changed rows means the id matched nothing, and no folder is touched.
    if (c.changes() == 0) return std::unexpected(ProjectError::project_not_found());  // rolled back by tx
    tx.commit();
  } catch (const std::exception& e) {
    return std::unexpected(ProjectError::db(e.what()));
  }
  cleanup_project_storage(state, project_id);
  return {};
}

void cleanup_project_storage(const core::AppState& state, std::string_view project_id) {
  // Done before the media base is looked up, so an unavailable base does not prevent this removal.
  if (auto r = remove_project_dir(state.app_data_root, project_id); !r) warn(state, project_id, r.error());
  // A separate media base folder holds the project's recordings and peaks.
  auto base = media::media_base_dir(state);
  if (!base) {
    warn(state, project_id, base.error());
    return;
  }
  // With one shared folder the first call has already dealt with it.
  if (same_folder(*base, state.app_data_root)) return;
  if (auto r = remove_project_dir(*base, project_id); !r) warn(state, project_id, r.error());
}

}  // namespace velto::projects

/*
 * Changes a project's name or its five metadata texts and answers the project as it stands
 * afterwards. Both public calls clean their input, then go through update_and_reload, which passes
 * its arguments to the statement in the order given. Each call must therefore list its values as
 * its SQL constant numbers them, with the project id last. A failure comes back as a ProjectError
 * that tells a pool failure, a failed statement, an unknown project and a failed reload apart.
 */
#include "projects/project_meta.h"

#include "core/text.h"
#include "core/time.h"
#include "projects/queries.h"

namespace velto::projects {

namespace {

const std::string kRenameSql = "UPDATE projects SET name = ?1, updated_at_ms = ?2 WHERE id = ?3";
const std::string kMetadataSql =
    "UPDATE projects SET narrator = ?1, recorded_at = ?2, location = ?3, subject = ?4, transcriber = ?5, "
    "updated_at_ms = ?6 WHERE id = ?7";

// Runs the one UPDATE, then answers the project as stored.
template <typename... Args>
std::expected<RawProjectDetail, ProjectError> update_and_reload(const core::AppState& state,
                                                                std::string_view project_id, const std::string& sql,
                                                                const Args&... args) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  db::Connection& c = **conn;
  try {
    db::execute(c, sql, args...);
  } catch (const std::exception& e) {
    return std::unexpected(ProjectError::db(e.what()));
  }
  // An UPDATE that matches no row still succeeds in SQLite, so the change count is what reveals an
  // unknown id. A row rewritten with equal values counts as changed.
  if (c.changes() == 0) return std::unexpected(ProjectError::project_not_found_by_id(std::string(project_id)));
  // The null state keeps the reload to the database: list_file_summaries then resolves no
  // recording paths and back-fills no sizes.
  auto detail = load_project_detail(c, project_id, nullptr);
  if (!detail) return std::unexpected(ProjectError(ProjectErrorKind::ProjectDetailLoad, {detail.error()}));
  return std::move(*detail);
}

}  // namespace

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = text::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::expected<RawProjectDetail, ProjectError> rename_project(const core::AppState& state, std::string_view project_id,
                                                             std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return std::unexpected(ProjectError::empty_project_name());
  return update_and_reload(state, project_id, kRenameSql, trimmed, now_ms(), project_id);
}

std::expected<RawProjectDetail, ProjectError> update_project_metadata(const core::AppState& state,
                                                                      std::string_view project_id,
                                                                      const ProjectMetadata& m) {
  const std::int64_t now = now_ms();
  return update_and_reload(state, project_id, kMetadataSql, normalize_optional_text(m.narrator),
                           normalize_optional_text(m.recorded_at), normalize_optional_text(m.location),
                           normalize_optional_text(m.subject), normalize_optional_text(m.transcriber), now,
                           project_id);
}

}  // namespace velto::projects

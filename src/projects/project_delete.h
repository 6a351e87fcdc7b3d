#pragma once
// Deleting a project: one transaction removes its row and, through the
// schema's cascades, its files, segments, edit log and snapshots; then its
// storage folders are removed (under the data root and under a separate
// media base folder), each only after the folder checks pass.
#include "core/app_state.h"
#include "projects/project_error.h"

#include <expected>
#include <string_view>

namespace velto::projects {

std::expected<void, ProjectError> delete_project_row(const core::AppState& state, std::string_view project_id);

// Never fails: a folder that cannot be removed leaves one WARN line.
void cleanup_project_storage(const core::AppState& state, std::string_view project_id);

}  // namespace velto::projects

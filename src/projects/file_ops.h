#pragma once
// A file as a whole: rename, delete, and copy or move to another project.
// The database and the storage folders are kept in step: a delete commits
// the rows and then removes files; a copy or move places the storage first
// and undoes it when the rows cannot be written. Failures are the plain
// texts the front end shows.
#include "core/app_state.h"
#include "projects/payloads.h"

#include <expected>
#include <string>
#include <string_view>

namespace velto::projects {

std::expected<bool, std::string> project_exists(db::Connection& c, std::string_view project_id);

std::expected<void, std::string> rename_file(const core::AppState& state, std::string_view file_id,
                                             std::string_view name);

// Whether a file row's recording resolves to the same file as `audio_path`;
// unsure answers count as shared (the recording then stays). Run it after the
// row of the file being removed is gone.
bool stored_audio_shared(db::Connection& c, const core::AppState& state, std::string_view audio_path);

// The recording is removed only when no other file row refers to it.
std::expected<void, std::string> delete_file(const core::AppState& state, std::string_view file_id);

std::expected<FilePlacementResult, std::string> copy_file_to_project(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::string_view dest_project_id);

std::expected<FilePlacementResult, std::string> move_file_to_project(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::string_view dest_project_id);

}  // namespace velto::projects

#pragma once
// The read side of projects and files: the records of the project list, a
// project with its files, a file list and one file with its segments; the
// stored media duration; and the commands that answer them.
#include "core/app_state.h"
#include "projects/payloads.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

// With a state, media_missing is resolved and a missing import size is read
// from the recording and back-filled; without one, only the database is read.
std::expected<std::vector<FileSummary>, std::string> list_file_summaries(db::Connection& c, std::string_view project_id,
                                                                         const core::AppState* state);
std::expected<RawProjectDetail, std::string> load_project_detail(db::Connection& c, std::string_view project_id,
                                                                 const core::AppState* state);
std::expected<FileDetail, std::string> load_file_detail(db::Connection& c, std::string_view file_id);

// Stores a finite duration greater than 0; anything else is ignored.
std::expected<void, std::string> update_file_duration(db::Connection& c, std::string_view file_id, double seconds);
// Probes the recording and stores what it finds; every failure is swallowed.
void refresh_file_duration(const core::AppState& state, std::string_view file_id,
                           const std::filesystem::path& resolved_audio);

// Command bodies; failures are the texts the front end shows.
std::expected<std::vector<ProjectSummary>, std::string> project_list(const core::AppState& state);
std::expected<RawProjectDetail, std::string> project_load(const core::AppState& state, std::string_view project_id);
std::expected<std::vector<FileSummary>, std::string> list_files(const core::AppState& state,
                                                                std::string_view project_id);
// Loads the file, refreshes its duration when the recording resolves, and
// answers with what is stored afterwards; the recording's path is answered
// absolute (the stored form is left as it is).
std::expected<FileDetail, std::string> load_file(const core::AppState& state, std::string_view file_id);
// The same answer as its reply text (file_detail_json_text), written from
// the rows as they are read.
std::expected<std::string, std::string> load_file_json_text(const core::AppState& state, std::string_view file_id);
std::expected<RawProjectDetail, std::string> create_empty_project(const core::AppState& state, std::string_view name);

}  // namespace velto::projects

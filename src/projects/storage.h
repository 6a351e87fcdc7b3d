#pragma once
// A project's storage folder (<root>/projects/<projectId>: its recordings and
// peaks/) and the placing, moving and removing of one file's storage there.
// A copy or move that fails part-way puts back what it did before it
// answers; a completed one can be undone by the caller when the database
// write that follows fails.
#include "core/app_state.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::projects {

// What a copy or move did on disk, so it can be undone.
struct PlacedStorage {
  // Stored form (audio_path) of the placed recording; none when no
  // recording was copied or moved.
  std::optional<std::string> audio_path;
  std::vector<std::filesystem::path> created_files;                                // copy
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;       // move: (from, to)
  std::vector<std::filesystem::path> created_dirs;                                  // in creation order
};

// <media base>/projects/<projectId>, refusing an id that is not one safe
// path component.
std::expected<std::filesystem::path, std::string> project_storage_dir(const core::AppState& state,
                                                                      std::string_view project_id);

// Copies the peaks of `source_file` and, when it lies in the source
// project's folder, its recording into the target project under `new_file`.
std::expected<PlacedStorage, std::string> copy_file_storage(const core::AppState& state, std::string_view source_file,
                                                            std::string_view new_file, std::string_view from_project,
                                                            std::string_view to_project,
                                                            const std::optional<std::string>& audio_path);

// Moves the peaks and (when it lies in the source project's folder) the
// recording of `file` into the target project's folder. The recording keeps
// its file name unless a different file already holds it there.
std::expected<PlacedStorage, std::string> move_file_storage(const core::AppState& state, std::string_view file,
                                                            std::string_view from_project,
                                                            std::string_view to_project,
                                                            const std::optional<std::string>& audio_path);

// Undoes a placement: deletes what a copy created, moves back what a move
// moved (newest first), then removes folders it created that are empty.
// Goes through every step; the error is the first failure's text.
std::expected<void, std::string> undo_file_storage(const PlacedStorage& placed);

// The file's peaks, then (for a non-empty path) its recording; failures dropped.
void delete_file_storage(const core::AppState& state, std::string_view project_id, std::string_view file_id,
                         std::string_view audio_path);

// Deletes the resolved recording, then its folder when that is now empty.
std::expected<void, std::string> remove_stored_audio(const core::AppState& state, std::string_view audio_path);

// Removes <root>/projects/<projectId> after checking that it is a real
// folder inside <root>/projects.
std::expected<void, std::string> remove_project_dir(const std::filesystem::path& root, std::string_view project_id);

}  // namespace velto::projects

#pragma once
// The media base folder and the resolution of a stored `audio_path` into the
// path of a readable recording, behind the read guard that refuses paths
// outside the folders the application manages.
#include "core/app_state.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::media {

// Trimmed; a verbatim prefix (\\?\ or \\?\UNC\) removed.
std::string display_path_string(std::string_view text);

// The configured folder text of prefs/media_base_dir.txt, if any.
std::optional<std::string> read_media_base_dir_pref(const core::AppState& state);
// The extra folder of prefs/media_base_relocate_allow.txt while a relocation runs.
std::optional<std::filesystem::path> read_relocate_allow_dir(const std::filesystem::path& app_data_root);

// The custom folder canonicalised, or the data root as held by the state.
std::expected<std::filesystem::path, std::string> media_base_dir(const core::AppState& state);
std::expected<std::filesystem::path, std::string> project_dir_path(const core::AppState& state,
                                                                   std::string_view project_id);

// The read guard: the canonical path of a regular file inside the media base,
// the data root or the relocation folder.
std::expected<std::filesystem::path, std::string> guard_audio_read_path(
    const std::filesystem::path& app_data_root, const std::optional<std::filesystem::path>& base,
    const std::filesystem::path& candidate);

std::expected<std::filesystem::path, std::string> resolve_stored_audio_path(const core::AppState& state,
                                                                            std::string_view stored);

// The `audio_path` text stored for a recording: relative to the base with
// "/" separators when inside it, else the canonical absolute path.
std::expected<std::string, std::string> normalize_media_path(const std::filesystem::path& base,
                                                             const std::filesystem::path& path);

}  // namespace velto::media

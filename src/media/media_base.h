#pragma once
// Where recordings and peaks live (the media base folder, by default the
// data root), its two preference files, and the resolution and read guard
// every stored recording path passes before anything opens it.
#include "core/app_state.h"
#include "core/json.h"
#include "media/media_payloads.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::media {

using core::display_path_string;
// Absolute for the platform, or a drive-letter form such as C:/a.wav.
bool is_absolute_stored_path(std::string_view text);

std::optional<std::string> read_media_base_dir_pref(const core::AppState& state);
std::expected<void, std::string> write_media_base_dir_pref(const core::AppState& state, std::string_view value);
std::optional<std::filesystem::path> read_relocate_allow_dir(const std::filesystem::path& data_root);
std::expected<void, std::string> write_relocate_allow_pref(const core::AppState& state,
                                                           const std::optional<std::filesystem::path>& folder);

std::expected<std::filesystem::path, std::string> media_base_dir(const core::AppState& state);
std::expected<std::filesystem::path, std::string> project_dir_path(const core::AppState& state,
                                                                   std::string_view project_id);

std::expected<std::filesystem::path, std::string> resolve_stored_audio_path(const core::AppState& state,
                                                                            std::string_view stored);

// resolve_stored_audio_path for many rows: the preferences are read and the
// accepted folders canonicalised once, when it is made. Make a new one after
// a preference changes.
class StoredAudioResolver {
 public:
  explicit StoredAudioResolver(const core::AppState& state);
  std::expected<std::filesystem::path, std::string> resolve(std::string_view stored) const;

 private:
  std::filesystem::path data_root_;
  std::optional<std::filesystem::path> base_;   // nothing while the configured base is unavailable
  std::optional<std::filesystem::path> allow_;  // the relocation's extra folder
  std::vector<std::filesystem::path> accepted_;  // canonical folders the read guard accepts
};
std::expected<std::filesystem::path, std::string> guard_audio_read_path(
    const std::filesystem::path& data_root, const std::optional<std::filesystem::path>& base,
    const std::filesystem::path& path);
std::expected<std::filesystem::path, std::string> check_audio_file_readable(std::string_view path);
std::string cloud_placeholder_check(const std::error_code& error, const std::filesystem::path& path);
std::expected<std::string, std::string> normalize_media_path(const std::filesystem::path& base,
                                                             const std::filesystem::path& path);

MediaBaseDirInfo get_media_base_dir_info(const core::AppState& state);
std::expected<ScopedWaveformFileMeta, std::string> scoped_waveform_file_meta(const core::AppState& state,
                                                                             std::string_view path);

}  // namespace velto::media

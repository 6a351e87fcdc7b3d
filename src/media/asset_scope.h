#pragma once
// The allow-list of files and folders the page may load through the asset
// protocol (recordings, waveform peaks). The shell's asset handler asks
// `allows` for every request; start-up, the audio imports and a change of the
// media folder widen it. Held in memory only and rebuilt at every start.
#include "core/app_state.h"

#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace velto::media {

class AssetScope {
 public:
  // Below each private root, "secrets", "logs" and "prefs" and the database
  // files ("velto.sqlite3*") are refused whatever else is allowed.
  explicit AssetScope(std::vector<std::filesystem::path> private_roots = {});
  void add_private_root(const std::filesystem::path& root);

  // One existing regular file, stored canonical; false when it is none.
  bool allow_file(const std::filesystem::path& path);
  // One existing folder with everything below it; false when it is none.
  bool allow_dir(const std::filesystem::path& path);

  // The canonical form of `path` (links resolved) is an allowed regular
  // file, or lies below an allowed folder, and is not private.
  bool allows(const std::filesystem::path& path) const;

  std::size_t file_count() const;

 private:
  bool is_private(const std::filesystem::path& canonical) const;

  std::vector<std::filesystem::path> private_roots_;  // canonical
  mutable std::shared_mutex mu_;
  std::set<std::filesystem::path> files_;
  std::vector<std::filesystem::path> dirs_;
};

// Start-up pass: the data root (its error is "asset scope root {}: {}"), the
// shell's data folder and the media base folder when they differ (the two
// data folders marked private first), and every
// stored audio path that resolves through the media read guard. Logs
// "INFO asset_scope_ok root={} media_files={}" on success.
std::expected<void, std::string> asset_scope_allow_stored_audio(AssetScope& scope, const core::AppState& state);

}  // namespace velto::media

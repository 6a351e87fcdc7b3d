/*
 * Adds files and folders to a core::AssetScope after resolving each to its canonical path and
 * checking that it exists with the expected type. asset_scope_allow_stored_audio applies these
 * helpers to the library: it fails if the data root is no folder or the query cannot be prepared,
 * and otherwise passes over what it cannot read or resolve.
 */
#include "media/asset_scope.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "media/media_base.h"

#include <fmt/format.h>

namespace velto::media {

namespace fs = std::filesystem;

bool asset_scope_allow_file(core::AssetScope& scope, const fs::path& path) {
  // Resolved first, so the type check and the scope entry concern the target of a link, not the
  // link.
  auto canon = core::canonical_path(path);
  std::error_code ec;
  if (!canon || !fs::is_regular_file(*canon, ec)) return false;
  scope.allow_file(*canon);
  return true;
}

bool asset_scope_allow_dir(core::AssetScope& scope, const fs::path& path) {
  auto canon = core::canonical_path(path);
  std::error_code ec;
  if (!canon || !fs::is_directory(*canon, ec)) return false;
  scope.allow_directory(*canon);
  return true;
}

bool asset_scope_allow_projects(core::AssetScope& scope, const fs::path& media_folder) {
  auto canon = core::canonical_path(media_folder);
  std::error_code ec;
  if (!canon || !fs::is_directory(*canon, ec)) return false;
  scope.allow_directory(*canon / "projects");
  return true;
}

std::expected<void, std::string> asset_scope_allow_stored_audio(core::AssetScope& scope, const core::AppState& state) {
  const fs::path& root = state.app_data_root;
  if (!asset_scope_allow_projects(scope, root)) {
    return std::unexpected(fmt::format("asset scope root {}: {}", root.string(), "not an existing folder"));
  }
  // A missing or unusable media base folder is passed over; only the data root is required.
  if (auto base = media_base_dir(state)) asset_scope_allow_projects(scope, *base);

  std::size_t count = 0;
  // Without a connection the walk is skipped and the call still succeeds, logging media_files=0.
  if (auto conn = core::get_pooled_connection(state)) {
    const StoredAudioResolver resolver(state);
    db::Statement st;
    try {
      st = (*conn)->prepare("SELECT audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''");
    } catch (const db::SqlError& e) {
      return std::unexpected(std::string(e.what()));
    }
    try {
      while (st.step()) {
        std::string stored;
        try {
          stored = st.text(0);
        } catch (const db::SqlError&) {
          continue;  // not text
        }
        // Only what passes the media read guard joins the scope.
        auto resolved = resolver.resolve(stored);
        if (!resolved) continue;
        asset_scope_allow_file(scope, *resolved);
        // Counts rows that resolved, so two rows with the same path add 2.
        ++count;
      }
    } catch (const db::SqlError&) {
      // A failing step ends the walk; what was allowed stays allowed.
    }
  }
  core::append_desktop_log(root, fmt::format("INFO asset_scope_ok root={} media_files={}", root.string(), count));
  return {};
}

}  // namespace velto::media

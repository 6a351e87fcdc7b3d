#pragma once
// Widening the page's asset scope (core::asset_scope(), which the shell's
// asset handler consults) with the recordings the library knows: at start-up
// every stored audio path that passes the media read guard, afterwards each
// imported recording and a new media folder.
#include "core/app_state.h"
#include "core/asset_scope.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::media {

// Allows one existing regular file (canonical); false when it is none.
bool asset_scope_allow_file(core::AssetScope& scope, const std::filesystem::path& path);
// Allows one existing folder with everything below it; false when it is none.
bool asset_scope_allow_dir(core::AssetScope& scope, const std::filesystem::path& path);

// Allows the projects folder of an existing media folder (recordings and
// their peaks), also before the first import creates it.
bool asset_scope_allow_projects(core::AssetScope& scope, const std::filesystem::path& media_folder);

// Start-up pass: the projects folders of the data root (its error is "asset
// scope root {}: {}") and of the media base folder, and every stored audio
// path that resolves through the media read guard (a path the guard refuses
// is not allowed). Nothing else of the data root: the page reads recordings
// and peaks, never the database or the other folders. Logs "INFO
// asset_scope_ok root={} media_files={}" on success.
std::expected<void, std::string> asset_scope_allow_stored_audio(core::AssetScope& scope, const core::AppState& state);

}  // namespace velto::media

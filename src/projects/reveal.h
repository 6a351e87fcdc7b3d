#pragma once
// The desktop side of projects: showing a recording or a project folder in
// the file manager, opening the data folder, and the native pickers whose
// paths feed project creation and the imports.
#include "core/app_state.h"
#include "platform/file_dialogs.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

// Creates the folder when missing, then opens it.
std::expected<void, std::string> open_in_file_manager(const std::filesystem::path& dir);
// Shows an existing regular file selected in its folder.
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file);

// The file's recording when it resolves, else the folder of its project
// where its files are kept (under the media base folder).
std::expected<void, std::string> reveal_file_in_file_manager(const core::AppState& state, std::string_view file_id);
std::expected<void, std::string> reveal_project_in_file_manager(const core::AppState& state,
                                                                std::string_view project_id);
std::expected<void, std::string> open_app_data_folder(const std::filesystem::path& app_data_root);

// The WARN line for a dialog that could not be shown (standard error
// without a data root).
void warn_no_dialog(const core::AppState* log_state, const std::string& reason);

// Shows a dialog and answers the chosen paths as text (empty: cancelled).
// A path that is not valid UTF-8 is refused rather than altered. When no
// dialog can be shown, a WARN line goes to the desktop log of `log_state`
// (standard error without one) and the answer is "cancelled".
std::expected<std::vector<std::string>, std::string> pick_paths(const platform::DialogRequest& request,
                                                                const core::AppState* log_state);

// The one file chosen in an open dialog, as the system names it; nothing
// when cancelled or when no dialog can be shown (logged as above).
std::optional<std::filesystem::path> pick_open_file(platform::FileFilter filter, const core::AppState* log_state);

std::expected<std::optional<std::string>, std::string> pick_text_path(const core::AppState* log_state);
std::expected<std::optional<std::string>, std::string> pick_audio_path(const core::AppState* log_state);
std::expected<std::vector<std::string>, std::string> pick_audio_paths(const core::AppState* log_state);

}  // namespace velto::projects

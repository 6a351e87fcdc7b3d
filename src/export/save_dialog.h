#pragma once
// The native save dialog of the exports.
#include "core/app_state.h"
#include "platform/file_dialogs.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velto::exporter {

// Save dialog pre-filled with `default_name` as given, with the system's
// default title and folder and, when given, one named filter. The path comes
// back exactly as chosen (no extension added); nothing when cancelled or
// when no dialog can be shown (logged to `log_state`'s desktop log).
std::optional<std::filesystem::path> pick_save_path(const std::string& default_name,
                                                    std::optional<platform::FileFilter> filter,
                                                    const core::AppState* log_state);

}  // namespace velto::exporter

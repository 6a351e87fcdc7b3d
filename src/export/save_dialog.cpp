/*
 * Turns a suggested name and an optional filter into one save request for the platform's dialog,
 * and its answer into a single path or nothing.
 */
#include "export/save_dialog.h"

#include "projects/reveal.h"

namespace velto::exporter {

std::optional<std::filesystem::path> pick_save_path(const std::string& default_name,
                                                    std::optional<platform::FileFilter> filter,
                                                    const core::AppState* log_state) {
  platform::DialogRequest request;
  request.kind = platform::DialogKind::kSaveFile;
  request.filter = std::move(filter);
  request.suggested_name = default_name;
  auto result = platform::run_file_dialog(request);
  // Checked before the paths, so that a missing dialog is logged while a plain cancel returns
  // silently.
  if (result.unavailable) projects::warn_no_dialog(log_state, *result.unavailable);
  if (result.paths.empty()) return std::nullopt;
  return result.paths.front();
}

}  // namespace velto::exporter

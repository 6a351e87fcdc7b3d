#pragma once
// Which edit-log row holds the newest saved version of a file's segments:
// what a page names when it offers the user another page's version back.
#include "core/app_state.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::projects {

struct SavedSegmentsVersion {
  std::string project_id;
  // The newest "save_segments" or "restore_from_edit_log" row naming the
  // file; none when the history holds no such row.
  std::optional<std::int64_t> edit_log_id;
};

std::expected<SavedSegmentsVersion, std::string> newest_saved_segments_version(const core::AppState& state,
                                                                               std::string_view file_id);

}  // namespace velto::projects

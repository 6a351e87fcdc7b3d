#pragma once
// Names and places of a file's waveform peaks: four level files, the
// metadata and the generation lock, in <project folder>/peaks.
#include "core/app_state.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::media {

inline constexpr int kPeaksLevelCount = 4;

// "<fileId>_L<n>.dat".
std::string peaks_level_file_name(std::string_view file_id, int level);
// "<fileId>.meta.json".
std::string peaks_meta_file_name(std::string_view file_id);
// "<fileId>.generating.lock".
std::string peaks_lock_file_name(std::string_view file_id);

// <media base>/projects/<projectId>/peaks; under the data root when the
// media base folder is unavailable.
std::filesystem::path project_peaks_dir(const core::AppState& state, std::string_view project_id);

// Deletes the level files, the metadata and the lock of one file; every
// failure is ignored.
void remove_file_peaks(const core::AppState& state, std::string_view project_id, std::string_view file_id);

}  // namespace velto::media

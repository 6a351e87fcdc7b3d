#pragma once
// Measurement of the project cache and removal of what no row owns any more:
// peaks sets whose file is gone from its project, and folders under
// <data root>/projects whose project is gone.
#include "core/app_state.h"
#include "media/media_payloads.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velto::projects {

struct PeaksDirScan {
  std::uint64_t total_bytes = 0;
  std::uint64_t orphan_bytes = 0;
  std::set<std::string> orphan_stems;
};

// The sets in <project folder>/peaks: level files, meta and lock grouped by
// the file id they begin with; the sets of ids not in `file_ids` are orphaned.
// Temporary and remux files, folders and names that are not UTF-8 belong to
// no set.
PeaksDirScan scan_peaks_dir(const std::filesystem::path& project_folder, const std::set<std::string>& file_ids);

// The project's folder under the media base (or under the data root while the
// base is unavailable), then <data root>/projects/<id> when that differs.
std::vector<std::filesystem::path> peaks_candidate_project_dirs(const core::AppState& state,
                                                                const std::string& project_id);

// Entries of <data root>/projects that are folders (links to folders too),
// named in UTF-8, and not a known project id.
std::vector<std::string> list_orphan_project_dirs(const std::filesystem::path& data_root,
                                                  const std::set<std::string>& project_ids);

// Bytes of a regular file, or of everything below a folder (links followed;
// a folder met again through a link counts once, so loops end).
std::uint64_t path_size_bytes(const std::filesystem::path& path);

std::expected<media::WaveformPeaksCacheInfo, std::string> waveform_peaks_cache_info(const core::AppState& state);
std::expected<media::WaveformPeaksGcResult, std::string> gc_orphan_waveform_peaks(const core::AppState& state);
// The clean-up, then a fresh measurement.
std::expected<media::ClearOrphanWaveformPeaksResult, std::string> clear_orphan_waveform_peaks_cache(
    const core::AppState& state);

}  // namespace velto::projects

#pragma once
// What the media folder and the waveform peaks report to the front end.
// The peaks cache records mirror files and keep snake_case keys.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::media {

struct WaveformPeakLevelStatus {
  std::uint8_t level = 0;                 // 0 to 3
  std::uint32_t pixels_per_second = 0;    // 2, 20, 200 or 800
  std::string path;
  bool exists = false;
};
OJson to_json(const WaveformPeakLevelStatus& l);

struct WaveformPeaksStatus {
  std::vector<WaveformPeakLevelStatus> levels;  // level 0 first
  std::optional<std::uint32_t> sample_rate;
  std::optional<double> duration_sec;
  bool generating = false;
};
OJson to_json(const WaveformPeaksStatus& s);

struct ScopedWaveformFileMeta {
  std::uint64_t disk_bytes = 0;
};
OJson to_json(const ScopedWaveformFileMeta& m);

struct WaveformPeaksCacheInfo {
  std::string projects_root;
  std::uint64_t total_bytes = 0;
  std::uint64_t orphan_bytes = 0;
  std::uint32_t orphan_file_sets = 0;
  std::uint32_t orphan_project_dirs = 0;
};
OJson to_json(const WaveformPeaksCacheInfo& c);

struct WaveformPeaksGcResult {
  std::uint32_t removed_file_sets = 0;
  std::uint32_t removed_project_dirs = 0;
  std::uint64_t freed_bytes = 0;
};
OJson to_json(const WaveformPeaksGcResult& g);

struct ClearOrphanWaveformPeaksResult {
  WaveformPeaksCacheInfo cache;  // measured after the clean-up
  WaveformPeaksGcResult gc;
};
OJson to_json(const ClearOrphanWaveformPeaksResult& r);

struct ClearWaveformPeaksForFileResult {
  std::uint64_t freed_bytes = 0;
};
OJson to_json(const ClearWaveformPeaksForFileResult& r);

struct MediaBaseDirInfo {
  std::string media_base_dir;
  bool is_custom = false;
  std::string app_data_root;
  bool unavailable = false;
};
OJson to_json(const MediaBaseDirInfo& i);

struct MediaBaseManagedSummary {
  std::uint64_t file_count = 0;
  std::uint64_t project_count = 0;
  bool needs_relocate = false;
};
OJson to_json(const MediaBaseManagedSummary& s);

struct MediaBasePickPreview {
  std::string path;
  MediaBaseManagedSummary summary;
};
OJson to_json(const MediaBasePickPreview& p);

}  // namespace velto::media

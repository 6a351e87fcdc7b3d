/*
 * Defines the plain records that describe waveform peaks, their cache and the media base folder,
 * each followed by a descriptor table that ties its fields to JSON keys. The numbers and flags
 * start at zero or false, so a fresh record is valid before anything is filled in. Composite
 * records hold the smaller ones by value, and their tables rely on the tables declared above them.
 * Keep that order when adding a record.
 */
#pragma once
// What the media folder and the waveform peaks report to the front end.
// The peaks cache records mirror files and keep snake_case keys.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::media {

// Records below are written through their descriptor tables.
using core::jr::to_json;

struct WaveformPeakLevelStatus {
  std::uint8_t level = 0;                 // 0 to 3
  std::uint32_t pixels_per_second = 0;    // 2, 20, 200 or 800
  std::string path;
  bool exists = false;
};
// Found through the Tag argument, so each record needs its own overload in this namespace. The
// member pointers bind a key to a field: a renamed field stops the build here, while a renamed key
// does not.
constexpr auto json_struct(core::jr::Tag<WaveformPeakLevelStatus>) {
  using S = WaveformPeakLevelStatus;
  namespace jr = core::jr;
  return jr::describe<S>("WaveformPeakLevelStatus", jr::UnknownKeys::kIgnore, jr::required<&S::level>("level"),
                         jr::required<&S::pixels_per_second>("pixelsPerSecond"), jr::required<&S::path>("path"),
                         jr::required<&S::exists>("exists"));
}

struct WaveformPeaksStatus {
  std::vector<WaveformPeakLevelStatus> levels;  // level 0 first
  // Empty is distinct from zero, and this field and duration_sec are the two that the table below
  // lists as optional.
  std::optional<std::uint32_t> sample_rate;
  std::optional<double> duration_sec;
  bool generating = false;
};
constexpr auto json_struct(core::jr::Tag<WaveformPeaksStatus>) {
  using S = WaveformPeaksStatus;
  namespace jr = core::jr;
  // The keys are camelCase here and must stay equal to those that to_json writes for the same
  // record.
  return jr::describe<S>("WaveformPeaksStatus", jr::UnknownKeys::kIgnore, jr::required<&S::levels>("levels"),
                         jr::optional<&S::sample_rate>("sampleRate"), jr::optional<&S::duration_sec>("durationSec"),
                         jr::required<&S::generating>("generating"));
}

struct ScopedWaveformFileMeta {
  // Byte totals in these records are 64-bit because a 32-bit count would wrap at 4 GiB; the counts
  // of file sets and folders stay 32-bit.
  std::uint64_t disk_bytes = 0;
};
constexpr auto json_struct(core::jr::Tag<ScopedWaveformFileMeta>) {
  using S = ScopedWaveformFileMeta;
  namespace jr = core::jr;
  return jr::describe<S>("ScopedWaveformFileMeta", jr::UnknownKeys::kIgnore, jr::required<&S::disk_bytes>("diskBytes"));
}

struct WaveformPeaksCacheInfo {
  std::string projects_root;
  std::uint64_t total_bytes = 0;
  std::uint64_t orphan_bytes = 0;
  std::uint32_t orphan_file_sets = 0;
  std::uint32_t orphan_project_dirs = 0;
};
constexpr auto json_struct(core::jr::Tag<WaveformPeaksCacheInfo>) {
  using S = WaveformPeaksCacheInfo;
  namespace jr = core::jr;
  // These keys equal the C++ field names, unlike the camelCase tables above.
  return jr::describe<S>("WaveformPeaksCacheInfo", jr::UnknownKeys::kIgnore,
                         jr::required<&S::projects_root>("projects_root"), jr::required<&S::total_bytes>("total_bytes"),
                         jr::required<&S::orphan_bytes>("orphan_bytes"),
                         jr::required<&S::orphan_file_sets>("orphan_file_sets"),
                         jr::required<&S::orphan_project_dirs>("orphan_project_dirs"));
}

struct WaveformPeaksGcResult {
  std::uint32_t removed_file_sets = 0;
  std::uint32_t removed_project_dirs = 0;
  std::uint64_t freed_bytes = 0;
};
constexpr auto json_struct(core::jr::Tag<WaveformPeaksGcResult>) {
  using S = WaveformPeaksGcResult;
  namespace jr = core::jr;
  return jr::describe<S>(
      "WaveformPeaksGcResult", jr::UnknownKeys::kIgnore, jr::required<&S::removed_file_sets>("removed_file_sets"),
      jr::required<&S::removed_project_dirs>("removed_project_dirs"), jr::required<&S::freed_bytes>("freed_bytes"));
}

struct ClearOrphanWaveformPeaksResult {
  // Because of this order of work, orphan_bytes in here is what remained, while gc.freed_bytes is
  // what went away; the two are not meant to match.
  WaveformPeaksCacheInfo cache;  // measured after the clean-up
  WaveformPeaksGcResult gc;
};
constexpr auto json_struct(core::jr::Tag<ClearOrphanWaveformPeaksResult>) {
  using S = ClearOrphanWaveformPeaksResult;
  namespace jr = core::jr;
  return jr::describe<S>("ClearOrphanWaveformPeaksResult", jr::UnknownKeys::kIgnore, jr::required<&S::cache>("cache"),
                         jr::required<&S::gc>("gc"));
}

struct ClearWaveformPeaksForFileResult {
  std::uint64_t freed_bytes = 0;
};
constexpr auto json_struct(core::jr::Tag<ClearWaveformPeaksForFileResult>) {
  using S = ClearWaveformPeaksForFileResult;
  namespace jr = core::jr;
  return jr::describe<S>("ClearWaveformPeaksForFileResult", jr::UnknownKeys::kIgnore,
                         jr::required<&S::freed_bytes>("freed_bytes"));
}

struct MediaBaseDirInfo {
  std::string media_base_dir;
  // relocate_media_base sets this from the presence of a stored preference, not by comparing the
  // two folders.
  bool is_custom = false;
  std::string app_data_root;
  // relocate_media_base reports false here, since it returns an error instead of a record when the
  // base cannot be resolved.
  bool unavailable = false;
};
constexpr auto json_struct(core::jr::Tag<MediaBaseDirInfo>) {
  using S = MediaBaseDirInfo;
  namespace jr = core::jr;
  return jr::describe<S>("MediaBaseDirInfo", jr::UnknownKeys::kIgnore, jr::required<&S::media_base_dir>("mediaBaseDir"),
                         jr::required<&S::is_custom>("isCustom"), jr::required<&S::app_data_root>("appDataRoot"),
                         jr::required<&S::unavailable>("unavailable"));
}

// Counts rows and distinct projects separately: three recordings spread over two projects give 3
// and 2.
struct MediaBaseManagedSummary {
  std::uint64_t file_count = 0;
  std::uint64_t project_count = 0;
  // A stored flag that nothing in this struct ties to file_count, so the code that fills the
  // record has to keep the two consistent.
  bool needs_relocate = false;
};
constexpr auto json_struct(core::jr::Tag<MediaBaseManagedSummary>) {
  using S = MediaBaseManagedSummary;
  namespace jr = core::jr;
  return jr::describe<S>("MediaBaseManagedSummary", jr::UnknownKeys::kIgnore, jr::required<&S::file_count>("fileCount"),
                         jr::required<&S::project_count>("projectCount"),
                         jr::required<&S::needs_relocate>("needsRelocate"));
}

// Pairs a folder path with the library counts, so both reach the front end in one reply.
struct MediaBasePickPreview {
  std::string path;
  MediaBaseManagedSummary summary;
};
constexpr auto json_struct(core::jr::Tag<MediaBasePickPreview>) {
  using S = MediaBasePickPreview;
  namespace jr = core::jr;
  return jr::describe<S>("MediaBasePickPreview", jr::UnknownKeys::kIgnore, jr::required<&S::path>("path"),
                         jr::required<&S::summary>("summary"));
}

}  // namespace velto::media

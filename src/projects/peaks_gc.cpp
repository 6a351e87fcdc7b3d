/*
 * Finds cache data that no database row owns, and measures or removes it. Ids are read from the
 * database first, then folders on disk are walked, and whatever has no matching id is an orphan.
 * Measuring and removing use the same scan helpers, so both judge orphans by one rule. A failed
 * query ends the whole pass, because a missing id would make live data look orphaned; a folder
 * that cannot be read merely adds nothing more to the sums.
 */
#include "projects/peaks_gc.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "media/peaks_files.h"
#include "projects/storage.h"

#include <sys/stat.h>

#include <limits>
#include <map>

namespace velto::projects {

namespace fs = std::filesystem;
using media::saturating_add;

namespace {

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would report 0.
std::uint32_t saturating_count(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Runs a one-column query and returns either the full set or an error, never a partial set. That
// matters because callers treat an id absent from the set as permission to delete.
std::expected<std::set<std::string>, std::string> load_ids(const core::AppState& state, const std::string& sql,
                                                           const std::optional<std::string>& param) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    std::set<std::string> ids;
    auto st = (*conn)->prepare(sql);
    if (param) st.bind_all(*param);
    while (st.step()) ids.insert(st.raw_bytes(0));
    return ids;
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::set<std::string>, std::string> load_project_ids(const core::AppState& state) {
  return load_ids(state, "SELECT id FROM projects", std::nullopt);
}

std::expected<std::set<std::string>, std::string> load_project_file_ids(const core::AppState& state,
                                                                        const std::string& project_id) {
  return load_ids(state, "SELECT id FROM files WHERE project_id = ?1", project_id);
}

// The file id a peaks file belongs to, or nothing for any other name.
std::optional<std::string> peaks_stem(const std::string& name) {
  if (!text::is_valid_utf8(name)) return std::nullopt;
  // No entry is the ending of another, so the order of the checks does not change the result.
  // "abc_L2.dat" and "abc.meta.json" both yield "abc", which is how the files of one set find each
  // other.
  static const std::array<std::string, 6> kSuffixes = {".meta.json", ".generating.lock", "_L0.dat",
                                                        "_L1.dat",    "_L2.dat",          "_L3.dat"};
  for (const auto& suffix : kSuffixes) {
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

// Gives 0 for a missing path or one that is not a regular file.
std::uint64_t regular_file_bytes(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return 0;
  const auto n = fs::file_size(p, ec);
  // On failure file_size returns the largest uintmax_t, which would swamp the sums if it were not
  // replaced by 0.
  return ec ? 0 : n;
}

// Recurses with one visited set shared by all levels. Device and inode together identify a folder
// whatever path led to it. Only folders are recorded there, so a file with two names in the tree
// counts under each.
std::uint64_t tree_bytes(const fs::path& path, std::set<std::pair<dev_t, ino_t>>& visited) {
  struct stat st {};
  // stat follows links; a dangling link or an entry that vanished during the walk adds 0 and the
  // walk goes on.
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;
  // A folder reached again (a link loop, or two links to one folder) counts once.
  if (!visited.insert({st.st_dev, st.st_ino}).second) return 0;
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    total = saturating_add(total, tree_bytes(it->path(), visited));
  }
  return total;
}

}  // namespace

// Works in two steps: sum the bytes per stem, then compare the stems with file_ids. With file_ids
// {a} and files a_L0.dat (100), b_L0.dat (40) and b.meta.json (10), the result is total 150,
// orphan 50 and orphan_stems {b}.
PeaksDirScan scan_peaks_dir(const fs::path& project_folder, const std::set<std::string>& file_ids) {
  PeaksDirScan scan;
  std::map<std::string, std::uint64_t> by_stem;
  std::error_code ec;
  fs::directory_iterator it(project_folder / "peaks", ec);
  // A project without a peaks folder ends here with an all-zero scan, not an error.
  if (ec) return scan;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code per entry, so one unreadable entry is skipped without ending the loop
    // through ec.
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    auto stem = peaks_stem(it->path().filename().string());
    if (!stem) continue;
    const std::uint64_t size = regular_file_bytes(it->path());
    scan.total_bytes = saturating_add(scan.total_bytes, size);
    by_stem[*stem] = saturating_add(by_stem[*stem], size);
  }
  for (const auto& [stem, bytes] : by_stem) {
    if (file_ids.contains(stem)) continue;
    scan.orphan_stems.insert(stem);
    scan.orphan_bytes = saturating_add(scan.orphan_bytes, bytes);
  }
  return scan;
}

// The path comparison keeps a folder from being scanned, and its bytes counted, twice when both
// routes give the same path.
std::vector<fs::path> peaks_candidate_project_dirs(const core::AppState& state, const std::string& project_id) {
  const fs::path under_root = state.app_data_root / "projects" / project_id;
  std::vector<fs::path> dirs{media::peaks_project_dir(state, project_id)};
  if (dirs.front() != under_root) dirs.push_back(under_root);
  return dirs;
}

// project_ids must be the complete list: the clean-up removes the folders named here, so an id
// left out would cost a live project its folder.
std::vector<std::string> list_orphan_project_dirs(const fs::path& data_root, const std::set<std::string>& project_ids) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(data_root / "projects", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code fe;
    if (!it->is_directory(fe)) continue;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || project_ids.contains(name)) continue;
    out.push_back(name);
  }
  return out;
}

std::uint64_t path_size_bytes(const fs::path& path) {
  // Each call starts with an empty set, so measuring one folder does not affect the result for the
  // next.
  std::set<std::pair<dev_t, ino_t>> visited;
  return tree_bytes(path, visited);
}

std::expected<media::WaveformPeaksCacheInfo, std::string> waveform_peaks_cache_info(const core::AppState& state) {
  auto projects = load_project_ids(state);
  if (!projects) return std::unexpected(projects.error());
  media::WaveformPeaksCacheInfo info;
  // Counted in 64 bits and clamped only once, at the end.
  std::uint64_t orphan_sets = 0;
  for (const auto& project_id : *projects) {
    auto files = load_project_file_ids(state, project_id);
    if (!files) return std::unexpected(files.error());
    // The id is about to become part of a path, so one that is not a single safe component is
    // passed over and its folders are not scanned.
    if (!core::is_safe_path_component(project_id)) continue;
    for (const auto& dir : peaks_candidate_project_dirs(state, project_id)) {
      const auto scan = scan_peaks_dir(dir, *files);
      info.total_bytes = saturating_add(info.total_bytes, scan.total_bytes);
      info.orphan_bytes = saturating_add(info.orphan_bytes, scan.orphan_bytes);
      orphan_sets += scan.orphan_stems.size();
    }
  }
  const auto orphan_dirs = list_orphan_project_dirs(state.app_data_root, *projects);
  for (const auto& name : orphan_dirs) {
    // An orphaned project folder counts whole, not just its peaks, and goes into both sums. Scans
    // giving total 150 and orphan 50 plus a 30-byte folder make 180 and 80.
    const std::uint64_t bytes = path_size_bytes(state.app_data_root / "projects" / name);
    info.total_bytes = saturating_add(info.total_bytes, bytes);
    info.orphan_bytes = saturating_add(info.orphan_bytes, bytes);
  }
  info.orphan_file_sets = saturating_count(orphan_sets);
  info.orphan_project_dirs = saturating_count(orphan_dirs.size());
  info.projects_root = text::to_valid_utf8((state.app_data_root / "projects").string());
  return info;
}

std::expected<media::WaveformPeaksGcResult, std::string> gc_orphan_waveform_peaks(const core::AppState& state) {
  auto projects = load_project_ids(state);
  if (!projects) return std::unexpected(projects.error());
  media::WaveformPeaksGcResult gc;
  std::uint64_t removed_sets = 0;
  std::uint64_t removed_dirs = 0;
  for (const auto& project_id : *projects) {
    auto files = load_project_file_ids(state, project_id);
    if (!files) return std::unexpected(files.error());
    if (!core::is_safe_path_component(project_id)) continue;
    for (const auto& dir : peaks_candidate_project_dirs(state, project_id)) {
      const fs::path peaks_dir = dir / "peaks";
      // The loop keeps the returned scan alive, and its stems are a finished snapshot, so deleting
      // files inside the loop does not disturb the iteration.
      for (const auto& stem : scan_peaks_dir(dir, *files).orphan_stems) {
        // Sizes must be read before the deletion; afterwards there is nothing left to measure. The
        // lock file's bytes are added separately.
        std::uint64_t bytes = media::peaks_set_bytes(peaks_dir, stem);
        bytes = saturating_add(bytes, regular_file_bytes(peaks_dir / media::peaks_lock_file_name(stem)));
        media::delete_peaks_set(peaks_dir, stem);
        gc.freed_bytes = saturating_add(gc.freed_bytes, bytes);
        ++removed_sets;
      }
    }
  }
  for (const auto& name : list_orphan_project_dirs(state.app_data_root, *projects)) {
    const std::uint64_t bytes = path_size_bytes(state.app_data_root / "projects" / name);
    // A folder that cannot be removed is neither counted nor credited as freed, and the remaining
    // folders are still tried.
    if (!remove_project_dir(state.app_data_root, name)) continue;
    ++removed_dirs;
    gc.freed_bytes = saturating_add(gc.freed_bytes, bytes);
  }
  gc.removed_file_sets = saturating_count(removed_sets);
  gc.removed_project_dirs = saturating_count(removed_dirs);
  return gc;
}

// If the measurement fails after the clean-up succeeded, the caller receives only the error,
// although the orphans are already gone.
std::expected<media::ClearOrphanWaveformPeaksResult, std::string> clear_orphan_waveform_peaks_cache(
    const core::AppState& state) {
  auto gc = gc_orphan_waveform_peaks(state);
  if (!gc) return std::unexpected(gc.error());
  auto cache = waveform_peaks_cache_info(state);
  if (!cache) return std::unexpected(cache.error());
  return media::ClearOrphanWaveformPeaksResult{*cache, *gc};
}

}  // namespace velto::projects

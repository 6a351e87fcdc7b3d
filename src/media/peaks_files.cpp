#include "media/peaks_files.h"

#include "media/media_base.h"

namespace velto::media {

namespace fs = std::filesystem;

std::string peaks_level_file_name(std::string_view file_id, int level) {
  return std::string(file_id) + "_L" + std::to_string(level) + ".dat";
}

std::string peaks_meta_file_name(std::string_view file_id) { return std::string(file_id) + ".meta.json"; }

std::string peaks_lock_file_name(std::string_view file_id) { return std::string(file_id) + ".generating.lock"; }

fs::path project_peaks_dir(const core::AppState& state, std::string_view project_id) {
  if (auto dir = project_dir_path(state, project_id)) return *dir / "peaks";
  return state.app_data_root / "projects" / std::string(project_id) / "peaks";
}

void remove_file_peaks(const core::AppState& state, std::string_view project_id, std::string_view file_id) {
  const fs::path dir = project_peaks_dir(state, project_id);
  std::error_code ec;
  for (int n = 0; n < kPeaksLevelCount; ++n) fs::remove(dir / peaks_level_file_name(file_id, n), ec);
  fs::remove(dir / peaks_meta_file_name(file_id), ec);
  fs::remove(dir / peaks_lock_file_name(file_id), ec);
}

}  // namespace velto::media

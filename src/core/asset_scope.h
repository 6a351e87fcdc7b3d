#pragma once
// Folders and files beyond the defaults that the page may read through the
// asset path (stored recordings, a moved media folder). Filled by start-up
// and by the code that imports or relocates media; read by the shell's
// asset handler, which still refuses the private folders of the data root.
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace velto::core {

class AssetScope {
 public:
  // Everything below `dir` (recursively).
  void allow_directory(const std::filesystem::path& dir);
  // Exactly this file.
  void allow_file(const std::filesystem::path& file);

  std::vector<std::filesystem::path> directories() const;
  // True when `canonical_file` (already canonical) was admitted by allow_file.
  bool has_file(const std::filesystem::path& canonical_file) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> dirs_;
  std::set<std::filesystem::path> files_;
};

// The process-wide scope.
AssetScope& asset_scope();

}  // namespace velto::core

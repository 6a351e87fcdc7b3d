#include "core/asset_scope.h"

#include <algorithm>

namespace velto::core {

namespace fs = std::filesystem;

namespace {

// Canonical when the path exists (symlinks resolved), else its lexical form;
// the handler compares canonical paths, so both are kept for files.
fs::path normal_form(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path canon = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : canon;
}

}  // namespace

void AssetScope::allow_directory(const fs::path& dir) {
  if (dir.empty()) return;
  std::lock_guard lock(mu_);
  if (std::find(dirs_.begin(), dirs_.end(), dir) == dirs_.end()) dirs_.push_back(dir);
}

void AssetScope::allow_file(const fs::path& file) {
  if (file.empty()) return;
  std::lock_guard lock(mu_);
  files_.insert(normal_form(file));
}

std::vector<fs::path> AssetScope::directories() const {
  std::lock_guard lock(mu_);
  return dirs_;
}

bool AssetScope::has_file(const fs::path& canonical_file) const {
  std::lock_guard lock(mu_);
  return files_.contains(canonical_file);
}

AssetScope& asset_scope() {
  static AssetScope scope;
  return scope;
}

}  // namespace velto::core

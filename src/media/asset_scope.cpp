#include "media/asset_scope.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "media/media_base.h"

#include <algorithm>
#include <fmt/format.h>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  auto c = core::canonical_path(p);
  if (!c) return std::nullopt;
  return *c;
}

}  // namespace

AssetScope::AssetScope(std::vector<fs::path> private_roots) {
  for (const auto& r : private_roots) add_private_root(r);
}

void AssetScope::add_private_root(const fs::path& root) {
  const fs::path canon = canonical_or_none(root).value_or(root.lexically_normal());
  std::unique_lock lock(mu_);
  if (std::find(private_roots_.begin(), private_roots_.end(), canon) == private_roots_.end()) {
    private_roots_.push_back(canon);
  }
}

bool AssetScope::is_private(const fs::path& canonical) const {
  // Called with the lock held.
  for (const auto& root : private_roots_) {
    if (!core::path_is_within(canonical, root)) continue;
    const fs::path rel = canonical.lexically_relative(root);
    if (rel.empty() || rel == ".") continue;
    const std::string first = rel.begin()->string();
    if (first == "secrets" || first == "logs" || first == "prefs") return true;
    if (first.starts_with("velto.sqlite3")) return true;
  }
  return false;
}

bool AssetScope::allow_file(const fs::path& path) {
  std::error_code ec;
  auto canon = canonical_or_none(path);
  if (!canon || !fs::is_regular_file(*canon, ec)) return false;
  std::unique_lock lock(mu_);
  files_.insert(*canon);
  return true;
}

bool AssetScope::allow_dir(const fs::path& path) {
  std::error_code ec;
  auto canon = canonical_or_none(path);
  if (!canon || !fs::is_directory(*canon, ec)) return false;
  std::unique_lock lock(mu_);
  if (std::find(dirs_.begin(), dirs_.end(), *canon) == dirs_.end()) dirs_.push_back(*canon);
  return true;
}

bool AssetScope::allows(const fs::path& path) const {
  std::error_code ec;
  auto canon = canonical_or_none(path);
  if (!canon || !fs::is_regular_file(*canon, ec)) return false;
  std::shared_lock lock(mu_);
  if (is_private(*canon)) return false;
  if (files_.contains(*canon)) return true;
  return std::any_of(dirs_.begin(), dirs_.end(), [&](const fs::path& d) { return core::path_is_within(*canon, d); });
}

std::size_t AssetScope::file_count() const {
  std::shared_lock lock(mu_);
  return files_.size();
}

std::expected<void, std::string> asset_scope_allow_stored_audio(AssetScope& scope, const core::AppState& state) {
  auto shell_dir = core::shell_app_data_dir();
  if (!shell_dir) return std::unexpected(shell_dir.error());
  const fs::path& root = state.app_data_root;
  scope.add_private_root(root);
  scope.add_private_root(*shell_dir);
  if (!scope.allow_dir(root)) {
    return std::unexpected(fmt::format("asset scope root {}: {}", root.string(), "not an existing folder"));
  }
  const auto same = [](const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); };
  if (!same(*shell_dir, root)) scope.allow_dir(*shell_dir);
  if (auto base = media_base_dir(state); base && !same(*base, root)) scope.allow_dir(*base);

  std::size_t count = 0;
  if (auto conn = core::get_pooled_connection(state)) {
    db::Statement st;
    try {
      st = (*conn)->prepare("SELECT audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''");
    } catch (const db::SqlError& e) {
      return std::unexpected(std::string(e.what()));
    }
    try {
      while (st.step()) {
        if (st.is_null(0)) continue;
        std::string stored;
        try {
          stored = st.text(0);
        } catch (const db::SqlError&) {
          continue;  // not text
        }
        // Only what passes the media read guard joins the scope.
        auto resolved = resolve_stored_audio_path(state, stored);
        if (!resolved) continue;
        scope.allow_file(*resolved);
        ++count;
      }
    } catch (const db::SqlError&) {
      // A failing step ends the walk; what was allowed stays allowed.
    }
  }
  core::append_desktop_log(root, fmt::format("INFO asset_scope_ok root={} media_files={}", root.string(), count));
  return {};
}

}  // namespace velto::media

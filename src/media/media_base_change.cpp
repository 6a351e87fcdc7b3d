/*
 * Changes the media base folder, moving the recordings when the library has some.
 * apply_media_base_change counts them, refuses what cannot go ahead, releases playback, relocates
 * and then extends the asset scope. The order matters: checks that can refuse come before the
 * player is disturbed, and the scope grows only after success.
 */
#include "media/media_base_change.h"

#include "media/asset_scope.h"
#include "media/media_relocate.h"

#include <set>

namespace velto::media {

namespace fs = std::filesystem;

std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto rows = list_files_with_audio(**conn);
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> projects;
  // The set counts each project once, however many recordings it has.
  for (const auto& r : *rows) projects.insert(r.project_id);
  MediaBaseManagedSummary s;
  s.file_count = rows->size();
  s.project_count = projects.size();
  s.needs_relocate = s.file_count != 0 || s.project_count != 0;
  return s;
}

std::expected<MediaBaseDirInfo, std::string> apply_media_base_change(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    bool relocate, const MediaChangeHooks& hooks) {
  auto summary = get_media_base_managed_summary(state);
  if (!summary) return std::unexpected(summary.error());
  const bool move = summary->needs_relocate;
  if (move) {
    // Changing only the path would leave the existing recordings behind.
    if (!relocate) return std::unexpected(std::string("库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"));
    // An empty hook skips this check, as it does the playback release below.
    if (hooks.transcriptions_in_flight && hooks.transcriptions_in_flight() != 0) {
      return std::unexpected(std::string("正在转写，请结束后再搬迁媒体库。"));
    }
  }
  // The target is checked before the player is released, so a refused
  // change leaves everything as it was.
  auto target = resolve_relocation_target(state, path);
  if (!target) return std::unexpected(target.error());
  if (move) {
    if (auto nested = relocation_nesting_conflict(state, target->folder)) return std::unexpected(*nested);
    if (hooks.release_playback) hooks.release_playback();
  }
  // Also called when there is nothing to move; `move` is then false.
  auto info = relocate_media_base(state, *target, move);
  if (!info) return info;
  // After a failed relocation the scope is left unchanged.
  if (hooks.scope != nullptr) asset_scope_allow_projects(*hooks.scope, target->folder);
  return info;
}

std::expected<MediaBaseDirInfo, std::string> set_media_base_dir_pref(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    core::AssetScope* scope) {
  // Passing false for `relocate` means this succeeds only while the library has no recordings.
  return apply_media_base_change(state, path, false, MediaChangeHooks{.scope = scope});
}

}  // namespace velto::media

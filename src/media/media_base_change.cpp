#include "media/media_base_change.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "media/asset_scope.h"
#include "media/media_base.h"

#include <set>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

struct AudioRow {
  std::string id;
  std::string project_id;
  std::string audio_path;
};

std::expected<std::vector<AudioRow>, std::string> list_files_with_audio(db::Connection& c) {
  std::vector<AudioRow> rows;
  try {
    db::for_each_row(c, "SELECT id, project_id, audio_path FROM files WHERE audio_path IS NOT NULL AND TRIM(audio_path) != ''",
                     [&](db::Statement& st) { rows.push_back({st.text(0), st.text(1), st.text(2)}); });
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
  // TRIM in SQL removes only U+0020; blank by Unicode white space counts as none.
  std::erase_if(rows, [](const AudioRow& r) { return text::trim(r.audio_path).empty(); });
  return rows;
}

}  // namespace

std::expected<MediaBaseManagedSummary, std::string> get_media_base_managed_summary(const core::AppState& state) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto rows = list_files_with_audio(**conn);
  if (!rows) return std::unexpected(rows.error());
  std::set<std::string> projects;
  for (const auto& r : *rows) projects.insert(r.project_id);
  MediaBaseManagedSummary s;
  s.file_count = rows->size();
  s.project_count = projects.size();
  s.needs_relocate = s.file_count != 0 || s.project_count != 0;
  return s;
}

std::expected<MediaBaseDirInfo, std::string> set_media_base_dir_pref(const core::AppState& state,
                                                                    const std::optional<std::string>& path,
                                                                    core::AssetScope* scope) {
  auto summary = get_media_base_managed_summary(state);
  if (!summary) return std::unexpected(summary.error());
  if (summary->needs_relocate) return std::unexpected(std::string("库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"));

  // The target: the given folder, or the data root for none or blank.
  const std::string wanted = path ? display_path_string(*path) : std::string();
  fs::path target = state.app_data_root;
  if (!wanted.empty()) {
    std::error_code ec;
    if (!fs::is_directory(wanted, ec)) return std::unexpected(std::string("媒体基准目录不存在或不是文件夹。"));
    target = wanted;
  }
  auto canon = core::canonical_path(target);
  if (!canon) return std::unexpected("无法解析媒体基准目录：" + core::io_error_text(canon.error()));

  if (auto r = write_media_base_dir_pref(state, wanted.empty() ? "" : display_path_string(canon->string())); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_relocate_allow_pref(state, std::nullopt); !r) return std::unexpected(r.error());

  // Rows stored in the new base's relative form (none while the library is
  // empty; rows that arrived meanwhile are rewritten when they resolve).
  if (auto conn = core::get_pooled_connection(state)) {
    if (auto rows = list_files_with_audio(**conn)) {
      for (const auto& r : *rows) {
        auto resolved = resolve_stored_audio_path(state, display_path_string(r.audio_path));
        if (!resolved) continue;
        auto stored = normalize_media_path(*canon, *resolved);
        if (!stored) continue;
        try {
          db::execute(**conn, "UPDATE files SET audio_path = ?1 WHERE id = ?2", *stored, r.id);
        } catch (const db::SqlError&) {
          // Left as it was.
        }
      }
    }
  }

  auto base = media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  if (scope != nullptr) asset_scope_allow_dir(*scope, *base);
  MediaBaseDirInfo info;
  info.media_base_dir = display_path_string(base->string());
  info.is_custom = read_media_base_dir_pref(state).has_value();
  info.app_data_root = display_path_string(state.app_data_root.string());
  info.unavailable = false;
  return info;
}

}  // namespace velto::media

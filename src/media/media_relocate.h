#pragma once
// Moving the media tree (recordings and their peaks) to another media base
// folder. Rows are pointed at each moved recording as it lands, the base
// preference is switched only after every recording has arrived, and a
// relocation that stopped half-way is finished by running it again.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "media/media_payloads.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velto::media {

// A row of `files` with a stored recording path that is not blank.
struct AudioRow {
  std::string id;
  std::string project_id;
  std::string audio_path;
};
// In the order the database returns them; the database error's text.
std::expected<std::vector<AudioRow>, std::string> list_files_with_audio(db::Connection& c);

// The chosen folder, canonical, and the text the preference will hold
// (empty for the default, the data root).
struct RelocationTarget {
  std::filesystem::path folder;
  std::string pref_value;
};

// A missing or blank path is the data root; another must name an existing
// folder ("媒体基准目录不存在或不是文件夹。", "无法解析媒体基准目录：{}").
std::expected<RelocationTarget, std::string> resolve_relocation_target(const core::AppState& state,
                                                                       const std::optional<std::string>& path);

// "搬迁目标与当前媒体库相互嵌套，请另选文件夹。" when the target lies inside the
// current base's projects folder or the current base inside the target's:
// the sweep would move a folder into itself.
std::optional<std::string> relocation_nesting_conflict(const core::AppState& state,
                                                       const std::filesystem::path& target);

// With `move`, every recording with a stored path and its peaks go to
// <target>/projects/<project>/, then the base switches; without, only the
// switch. Failures of single files are collected and end the relocation
// with "搬迁未完成（媒体基准未切换）：{}" after every row was tried.
std::expected<MediaBaseDirInfo, std::string> relocate_media_base(const core::AppState& state,
                                                                 const RelocationTarget& target, bool move);

// "<id>.<extension in ASCII lower case>", or "<id>.dat" without a usable one.
std::string managed_audio_file_name(std::string_view file_id, const std::filesystem::path& path);
// Equal component by component, or as canonical paths.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// A file another program holds (EBUSY, ETXTBSY, or the platform's text).
bool is_file_busy_error(const std::error_code& ec);
// Rename, or copy and delete across file systems; folders merge into an
// existing folder entry by entry.
std::error_code move_path_merge(const std::filesystem::path& source, const std::filesystem::path& destination);
// move_path_merge, retried after 120, 240 and 360 ms while the file is busy.
// Errors: "搬迁失败：文件被占用。请关闭当前打开的项目音频后重试（{}）", "搬迁失败: {}".
std::expected<void, std::string> move_with_retry(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

}  // namespace velto::media

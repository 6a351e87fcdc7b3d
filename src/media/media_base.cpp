/*
 * Turns a stored recording path into a canonical file that may be opened, and keeps the two
 * preference files that decide where such paths may lead. An absolute path is checked as it
 * stands; a relative one is tried under the base folder, then under the relocation folder. Each
 * candidate is canonicalised, must lie within an accepted root and must be a regular file.
 * Canonicalising both sides first is what lets the containment test see through links and "..".
 * StoredAudioResolver takes the preferences once in its constructor, while the free functions read
 * them again on each call.
 */
#include "media/media_base.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <sys/stat.h>

#include <fstream>

namespace velto::media {

namespace fs = std::filesystem;
using core::io_error_text;

namespace {

constexpr const char* kCloudAdvice =
    "音频尚未完整下载到本机（网盘「按需」占位）。请在文件资源管理器中对该文件或文件夹选择「始终保留在此设备」，待同步完成后再试。";

fs::path prefs_dir(const fs::path& root) { return root / "prefs"; }

// Looks at the path itself, not at what it points to; a path that cannot be examined counts as no
// link.
bool lstat_is_symlink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace

// The drive form needs its separator: "C:/a.wav" and "C:\a.wav" pass, "C:a.wav" does not.
bool is_absolute_stored_path(std::string_view t) {
  if (fs::path(t).is_absolute()) return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return t.size() >= 3 && letter(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

// An unreadable or blank file gives nothing, which media_base_dir takes as the default location.
std::optional<std::string> read_media_base_dir_pref(const core::AppState& state) {
  const fs::path file = prefs_dir(state.app_data_root) / "media_base_dir.txt";
  auto body = core::read_file_text(file);
  if (!body) return std::nullopt;
  const std::string trimmed(text::trim(*body));
  if (trimmed.empty()) return std::nullopt;
  std::string display = display_path_string(trimmed);
  // The stored form is brought up to date by a rename, never rewritten in
  // place: a reader beside it must not find the file half written.
  if (display != trimmed) (void)core::write_file_atomic(file, display + "\n");
  return display;
}

std::expected<void, std::string> write_media_base_dir_pref(const core::AppState& state, std::string_view value) {
  const fs::path dir = prefs_dir(state.app_data_root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("无法创建 prefs 目录：" + io_error_text(ec));
  const std::string v(text::trim(value));
  // A blank value stores a lone newline, which the reader trims to nothing, so the base returns to
  // the data root.
  std::string body = "\n";
  if (!v.empty()) {
    // The folder is checked before anything is written, so a refused value leaves the earlier
    // preference in force.
    if (!fs::is_directory(v, ec)) return std::unexpected(std::string("媒体基准目录不存在或不是文件夹。"));
    auto canon = core::canonical_path(v);
    if (!canon) return std::unexpected("无法解析媒体基准目录：" + io_error_text(canon.error()));
    body = display_path_string(canon->string()) + "\n";
  }
  // The temporary file sits in the same folder, so the rename replaces the preference in one step
  // and a reader sees either the old or the new text.
  const fs::path tmp = dir / "media_base_dir.txt.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << body;
    // Closing flushes the buffer, so the stream is tested only afterwards; a full disk may show up
    // no earlier.
    out.close();
    if (!out) return std::unexpected("无法写入媒体基准偏好：" + io_error_text(std::make_error_code(std::errc::io_error)));
  }
  fs::rename(tmp, dir / "media_base_dir.txt", ec);
  if (ec) return std::unexpected("无法写入媒体基准偏好：" + io_error_text(ec));
  return {};
}

// A stored folder that is no longer a directory gives nothing, so a stale file adds no accepted
// root.
std::optional<fs::path> read_relocate_allow_dir(const fs::path& data_root) {
  auto body = core::read_file_text(prefs_dir(data_root) / "media_base_relocate_allow.txt");
  if (!body) return std::nullopt;
  const std::string t(text::trim(*body));
  std::error_code ec;
  if (t.empty() || !fs::is_directory(t, ec)) return std::nullopt;
  return fs::path(t);
}

std::expected<void, std::string> write_relocate_allow_pref(const core::AppState& state,
                                                           const std::optional<fs::path>& folder) {
  const fs::path dir = prefs_dir(state.app_data_root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("无法创建 prefs 目录：" + io_error_text(ec));
  const fs::path file = dir / "media_base_relocate_allow.txt";
  // No folder withdraws the extra root; a file that is already absent is no error.
  if (!folder) {
    fs::remove(file, ec);
    return {};
  }
  auto canon = core::canonical_path(*folder);
  if (!canon) return std::unexpected("无法解析搬迁目标：" + io_error_text(canon.error()));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << display_path_string(canon->string()) << "\n";
  out.close();
  if (!out) return std::unexpected("无法写入搬迁临时偏好：" + io_error_text(std::make_error_code(std::errc::io_error)));
  return {};
}

// Only an unset preference falls back to the data root. A configured folder that is gone is an
// error instead, so an unplugged drive does not silently switch the library to another place.
std::expected<fs::path, std::string> media_base_dir(const core::AppState& state) {
  auto configured = read_media_base_dir_pref(state);
  if (!configured) return state.app_data_root;
  std::error_code ec;
  if (!fs::is_directory(*configured, ec)) {
    return std::unexpected("已配置的媒体基准目录不可用：" + *configured +
                           "。请在「偏好设置 → 内容库位置」重新选择，或恢复默认。");
  }
  auto canon = core::canonical_path(*configured);
  if (!canon) return std::unexpected("无法解析媒体基准目录：" + io_error_text(canon.error()));
  return *canon;
}

// Only names the folder; it is neither created nor checked for existence.
std::expected<fs::path, std::string> project_dir_path(const core::AppState& state, std::string_view project_id) {
  auto base = media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  return *base / "projects" / std::string(project_id);
}

std::string cloud_placeholder_check(const std::error_code& error, const fs::path&) {
  // Linux has no placeholder attributes; providers that fail report it in their error text.
  const std::string msg = io_error_text(error);
  // The search words below are lower case because they are compared with the lowered text; an
  // error containing none of them keeps its own wording in the general message.
  const std::string low = text::ascii_lower(msg);
  if (low.find("cloud") != std::string::npos || low.find("offline") != std::string::npos ||
      low.find("0x8007016a") != std::string::npos) {
    return kCloudAdvice;
  }
  return "无法解析音频文件路径: " + msg;
}

namespace {

// Steps shared by the read guard and the unrestricted check: metadata without
// following links, then canonicalisation.
std::expected<fs::path, std::string> canonical_for_read(const fs::path& path) {
  // lstat succeeds on a link whose target is missing; such a link fails at canonicalisation
  // instead. Both failures get their message from cloud_placeholder_check.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return std::unexpected(cloud_placeholder_check(std::error_code(errno, std::system_category()), path));
  }
  auto canon = core::canonical_path(path);
  if (!canon) return std::unexpected(cloud_placeholder_check(canon.error(), path));
  return *canon;
}

// Expects a canonical path, so the test applies to the final target; folders and devices are
// refused.
std::expected<fs::path, std::string> require_regular(const fs::path& canon) {
  std::error_code ec;
  if (!fs::is_regular_file(canon, ec)) return std::unexpected(std::string("音频文件不存在或不是普通文件"));
  return canon;
}

// The canonical forms of the folders the read guard accepts; a folder that
// does not canonicalise accepts nothing.
std::vector<fs::path> accepted_roots(const fs::path& data_root, const std::optional<fs::path>& base,
                                     const std::optional<fs::path>& allow) {
  std::vector<fs::path> roots;
  // The data root is tried even without a base, so recordings stored there by absolute path stay
  // readable while the configured base is unavailable.
  for (const auto& root : {base, std::optional<fs::path>(data_root), allow}) {
    if (!root) continue;
    if (auto c = core::canonical_path(*root)) roots.push_back(*c);
  }
  return roots;
}

std::expected<fs::path, std::string> guard_with_roots(const std::vector<fs::path>& roots, const fs::path& path) {
  auto canon = canonical_for_read(path);
  if (!canon) return canon;
  bool accepted = false;
  for (const auto& root : roots) accepted = accepted || core::path_is_within(*canon, root);
  if (!accepted) {
    // This only chooses the message. It examines the last path component, so a file reached
    // through a linked parent folder gets the general text.
    if (lstat_is_symlink(path)) {
      return std::unexpected(std::string("拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。"));
    }
    return std::unexpected(std::string("拒绝读取：音频文件不在媒体基准目录或应用数据根之下。"));
  }
  return require_regular(*canon);
}

}  // namespace

// The caller supplies the base, but the relocation folder is read from its preference on each
// call.
std::expected<fs::path, std::string> guard_audio_read_path(const fs::path& data_root,
                                                           const std::optional<fs::path>& base, const fs::path& path) {
  return guard_with_roots(accepted_roots(data_root, base, read_relocate_allow_dir(data_root)), path);
}

// Sets no limit on the folder: an absolute path to an existing regular file is enough. Callers
// that need the root check must use the guard or the resolver.
std::expected<fs::path, std::string> check_audio_file_readable(std::string_view path) {
  const std::string text = display_path_string(path);
  if (!is_absolute_stored_path(text)) return std::unexpected(std::string("不是绝对路径"));
  auto canon = canonical_for_read(text);
  if (!canon) return canon;
  return require_regular(*canon);
}

std::expected<fs::path, std::string> resolve_stored_audio_path(const core::AppState& state, std::string_view stored) {
  return StoredAudioResolver(state).resolve(stored);
}

StoredAudioResolver::StoredAudioResolver(const core::AppState& state)
    : data_root_(state.app_data_root), allow_(read_relocate_allow_dir(state.app_data_root)) {
  // An unavailable base is no error here; base_ stays empty and only relative paths fail later, in
  // resolve. accepted_ is built from base_, so it must come after this line.
  if (auto b = media_base_dir(state)) base_ = *b;
  accepted_ = accepted_roots(data_root_, base_, allow_);
}

std::expected<fs::path, std::string> StoredAudioResolver::resolve(std::string_view stored) const {
  const std::string text = display_path_string(stored);
  if (text.empty()) return std::unexpected(std::string("音频路径为空"));
  if (is_absolute_stored_path(text)) return guard_with_roots(accepted_, text);
  if (!base_) {
    return std::unexpected("已配置的媒体基准目录不可用，无法解析相对路径：" + text +
                           "。请在「偏好设置 → 内容库位置」重新连接或恢复默认。");
  }
  // On Linux a leading backslash does not make a path absolute, so "\a.wav" arrives here and
  // becomes "a.wav". A text of separators alone leaves nothing, names the base folder itself and
  // is refused as no regular file.
  const auto first = text.find_first_not_of("/\\");
  const std::string rel = first == std::string::npos ? std::string() : text.substr(first);
  std::vector<fs::path> candidates{*base_ / rel};
  // The base comes first, so its copy wins when both folders hold the file. An identical second
  // candidate is left out.
  if (allow_) {
    fs::path second = *allow_ / rel;
    if (second != candidates.front()) candidates.push_back(second);
  }
  // The empty error is a placeholder: there is at least one candidate, and when all fail the
  // caller gets the last one's error.
  std::expected<fs::path, std::string> last = std::unexpected(std::string());
  for (const auto& c : candidates) {
    last = guard_with_roots(accepted_, c);
    if (last) return last;
  }
  return last;
}

// Produces the form to store, which resolve reads back. With base /m, /m/projects/p/a.wav becomes
// "projects/p/a.wav"; a file outside the base keeps its absolute canonical path. Links are
// followed first, so a link inside the base to a file outside is stored as the outside path.
std::expected<std::string, std::string> normalize_media_path(const fs::path& base, const fs::path& path) {
  auto canon = core::canonical_path(path);
  if (!canon) return std::unexpected("无法规范化音频路径 (" + path.string() + "): " + io_error_text(canon.error()));
  auto canon_base = core::canonical_path(base);
  if (!canon_base) return std::unexpected("无法规范化媒体基准目录: " + io_error_text(canon_base.error()));
  if (core::path_is_within(*canon, *canon_base)) {
    std::string rest = canon->lexically_relative(*canon_base).generic_string();
    // The base folder itself has the relative form "." and names no file.
    if (rest.empty() || rest == ".") return std::unexpected(std::string("音频路径无效（相对段为空）"));
    return rest;
  }
  return display_path_string(canon->string());
}

MediaBaseDirInfo get_media_base_dir_info(const core::AppState& state) {
  MediaBaseDirInfo info;
  const auto configured = read_media_base_dir_pref(state);
  if (auto base = media_base_dir(state)) {
    info.media_base_dir = display_path_string(base->string());
    info.is_custom = configured.has_value();
  } else {
    info.media_base_dir = configured.value_or("");
    // media_base_dir fails only when a preference is set, so an unavailable base is a custom one.
    // The configured text is still shown, to tell the user which folder is missing.
    info.is_custom = true;
    info.unavailable = true;
  }
  info.app_data_root = display_path_string(state.app_data_root.string());
  return info;
}

std::expected<ScopedWaveformFileMeta, std::string> scoped_waveform_file_meta(const core::AppState& state,
                                                                             std::string_view path) {
  const std::string p(text::trim(path));
  if (p.empty()) return std::unexpected(std::string("路径为空"));
  // This must precede canonicalisation, after which the link can no longer be seen. A linked
  // parent folder is not refused here but still has to lead inside the data root.
  if (lstat_is_symlink(p)) return std::unexpected(std::string("拒绝读取：路径为符号链接"));
  auto root = core::canonical_path(state.app_data_root);
  if (!root) return std::unexpected("无法解析应用数据根目录: " + io_error_text(root.error()));
  auto canon = core::canonical_path(p);
  if (!canon) return std::unexpected("无法解析文件路径: " + io_error_text(canon.error()));
  // Only the data root counts here; a custom media base outside it is not accepted.
  if (!core::path_is_within(*canon, *root)) return std::unexpected(std::string("拒绝读取：文件不在应用数据根之下"));
  std::error_code ec;
  if (!fs::is_regular_file(*canon, ec)) return std::unexpected(std::string("文件不存在或不是普通文件"));
  const auto size = fs::file_size(*canon, ec);
  if (ec) return std::unexpected("读取文件元数据失败: " + io_error_text(ec));
  return ScopedWaveformFileMeta{size};
}

}  // namespace velto::media

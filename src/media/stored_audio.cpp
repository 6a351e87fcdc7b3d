/*
 * Turns the path text stored for a recording into a canonical path that may be read, and a file
 * path back into the text to store. Resolving strips the verbatim prefix, finds the media base
 * through a preference file under the data root, joins relative text to that base and, if one is
 * set, to the relocation folder, then passes the candidates to one guard. The guard canonicalises
 * before it compares, so links and ".." segments are judged by where they lead. Nothing is cached,
 * so a changed preference file counts from the next call on.
 */
#include "media/stored_audio.h"

#include "core/text.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace velto::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCloudAdvice =
    "音频尚未完整下载到本机（网盘「按需」占位）。请在文件资源管理器中对该文件或文件夹选择「始终保留在此设备」，"
    "待同步完成后再试。";

// An empty file gives an empty string, not nullopt: copying an empty buffer sets the fail bit of
// ss, which is not tested, and leaves in.bad() false.
std::optional<std::string> read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Absolute for the platform, or a drive-letter form such as C:/ or C:\.
bool is_absolute_text(std::string_view t) {
  if (fs::path(t).is_absolute()) return true;
  return t.size() >= 3 && ascii_alpha(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\');
}

// Compares whole components, so /data/media2 does not lie under /data/media, while a folder lies
// under itself. The test is purely textual: both paths must be canonical beforehand.
bool lies_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::string cloud_placeholder_check(const std::error_code& ec) {
  std::string lower = ec.message();
  for (auto& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (lower.find("cloud") != std::string::npos || lower.find("offline") != std::string::npos ||
      lower.find("0x8007016a") != std::string::npos) {
    return std::string(kCloudAdvice);
  }
  return fmt::format("无法解析音频文件路径: {}", ec.message());
}

}  // namespace

std::string display_path_string(std::string_view text) {
  std::string_view t = text::trim(text);
  // Tested before the shorter prefix, which matches this text too: \\?\UNC\srv\a must become
  // \\srv\a, not UNC\srv\a.
  if (t.size() >= 8 && t.starts_with(R"(\\?\UNC\)")) return std::string(R"(\\)") + std::string(t.substr(8));
  if (t.size() >= 4 && t.starts_with(R"(\\?\)")) return std::string(t.substr(4));
  return std::string(t);
}

std::optional<std::string> read_media_base_dir_pref(const core::AppState& state) {
  const fs::path file = state.app_data_root / "prefs" / "media_base_dir.txt";
  auto content = read_text_file(file);
  if (!content) return std::nullopt;
  const std::string trimmed(text::trim(*content));
  if (trimmed.empty()) return std::nullopt;
  std::string shown = display_path_string(trimmed);
  // Compared with the trimmed text, so stray blanks alone cause no rewrite; a removed prefix does.
  // The returned text does not depend on the write.
  if (shown != trimmed) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << shown << "\n";
  }
  return shown;
}

std::optional<fs::path> read_relocate_allow_dir(const fs::path& app_data_root) {
  auto content = read_text_file(app_data_root / "prefs" / "media_base_relocate_allow.txt");
  if (!content) return std::nullopt;
  const std::string trimmed(text::trim(*content));
  if (trimmed.empty()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(trimmed, ec)) return std::nullopt;
  return fs::path(trimmed);
}

std::expected<fs::path, std::string> media_base_dir(const core::AppState& state) {
  auto configured = read_media_base_dir_pref(state);
  if (!configured) return state.app_data_root;
  std::error_code ec;
  // A configured folder that is unavailable is an error, not a reason to use the data root: that
  // would quietly point the projects at another folder.
  if (!fs::is_directory(*configured, ec)) {
    return std::unexpected(fmt::format(
        "已配置的媒体基准目录不可用：{}。请在「偏好设置 → 内容库位置」重新选择，或恢复默认。", *configured));
  }
  fs::path canonical = fs::canonical(*configured, ec);
  if (ec) return std::unexpected(fmt::format("无法解析媒体基准目录：{}", ec.message()));
  return canonical;
}

std::expected<fs::path, std::string> project_dir_path(const core::AppState& state, std::string_view project_id) {
  auto base = media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  return *base / "projects" / std::string(project_id);
}

std::expected<fs::path, std::string> guard_audio_read_path(const fs::path& app_data_root,
                                                           const std::optional<fs::path>& base,
                                                           const fs::path& candidate) {
  std::error_code ec;
  // Taken before canonical() follows the link; it serves only to choose the refusal text below.
  const auto link_status = fs::symlink_status(candidate, ec);
  if (ec) return std::unexpected(cloud_placeholder_check(ec));
  const fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return std::unexpected(cloud_placeholder_check(ec));

  bool accepted = false;
  // A root that cannot be canonicalised accepts nothing, and its error does not hide the other
  // roots.
  auto accept_under = [&](const fs::path& root) {
    std::error_code rec;
    const fs::path r = fs::canonical(root, rec);
    if (!rec && lies_under(canonical, r)) accepted = true;
  };
  if (base) accept_under(*base);
  accept_under(app_data_root);
  if (auto allow = read_relocate_allow_dir(app_data_root)) accept_under(*allow);
  if (!accepted) {
    if (fs::is_symlink(link_status)) {
      return std::unexpected(std::string("拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。"));
    }
    return std::unexpected(std::string("拒绝读取：音频文件不在媒体基准目录或应用数据根之下。"));
  }
  if (!fs::is_regular_file(canonical, ec)) return std::unexpected(std::string("音频文件不存在或不是普通文件"));
  return canonical;
}

std::expected<fs::path, std::string> resolve_stored_audio_path(const core::AppState& state, std::string_view stored) {
  const std::string t = display_path_string(stored);
  if (t.empty()) return std::unexpected(std::string("音频路径为空"));
  auto base_result = media_base_dir(state);
  std::optional<fs::path> base;
  // An unavailable base is no failure yet: an absolute path may still lie under the data root or
  // the relocation folder.
  if (base_result) base = *base_result;
  if (is_absolute_text(t)) return guard_audio_read_path(state.app_data_root, base, fs::path(t));
  if (!base) {
    return std::unexpected(fmt::format(
        "已配置的媒体基准目录不可用，无法解析相对路径：{}。请在「偏好设置 → 内容库位置」重新连接或恢复默认。", t));
  }
  const auto first = t.find_first_not_of("/\\");
  // Leading separators go because joining a rooted path would discard folders of the base. Text
  // made of separators alone leaves the base itself, which the guard refuses as no regular file.
  const std::string rel = first == std::string::npos ? std::string() : t.substr(first);
  std::vector<fs::path> candidates{*base / rel};
  if (auto allow = read_relocate_allow_dir(state.app_data_root)) {
    fs::path second = *allow / rel;
    if (second != candidates.front()) candidates.push_back(std::move(second));
  }
  std::string last_error = "无法解析音频文件路径";
  for (const auto& c : candidates) {
    auto r = guard_audio_read_path(state.app_data_root, base, c);
    if (r) return r;
    // The base is tried first and wins when both folders hold the file; if both fail, the
    // relocation folder's error is the one reported.
    last_error = r.error();
  }
  return std::unexpected(last_error);
}

std::expected<std::string, std::string> normalize_media_path(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  if (ec) return std::unexpected(fmt::format("无法规范化音频路径 ({}): {}", path.string(), ec.message()));
  const fs::path b = fs::canonical(base, ec);
  if (ec) return std::unexpected(fmt::format("无法规范化媒体基准目录: {}", ec.message()));
  if (lies_under(p, b)) {
    // With base /m, /m/projects/7/a.wav becomes projects/7/a.wav; the base itself gives ".", which
    // is refused.
    std::string rel = p.lexically_relative(b).generic_string();
    if (rel.empty() || rel == ".") return std::unexpected(std::string("音频路径无效（相对段为空）"));
    return rel;
  }
  return display_path_string(p.string());
}

}  // namespace velto::media

/*
 * Moves a settings profile between memory and a YAML file chosen by the user. Writing goes only to
 * a name that is still free; reading runs a chain of checks on the bytes, then on the parsed tree,
 * before the section reader sees it. Each failure returns at once with a Chinese message for the
 * user.
 */
#include "settings/profile_files.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velto::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTargetExists = "目标文件已存在，请另选文件名或先删除该文件。";

}  // namespace

std::expected<void, std::string> write_settings_profile_file(const fs::path& target, const SettingsProfileV1& profile) {
  std::error_code ec;
  // The link itself is examined, so a dangling link counts as taken. If the lookup fails, the
  // write below decides.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) {
    return std::unexpected(std::string(kTargetExists));
  }
  auto yaml = settings_profile_to_yaml(profile);
  if (!yaml) return std::unexpected("序列化 profile 失败: " + yaml.error());
  auto written = core::write_file_new(target, *yaml);
  if (!written) {
    // A file that appears between the check above and this write gets the same message as one
    // found earlier.
    if (written.error() == std::errc::file_exists) return std::unexpected(std::string(kTargetExists));
    return std::unexpected("写入 profile 失败: " + core::io_error_text(written.error()));
  }
  return {};
}

std::expected<ImportedSettingsProfile, std::string> read_settings_profile_file(const fs::path& source) {
  // Only a regular file: a picked FIFO or device is refused at once.
  auto bytes = core::read_regular_file(source, kProfileMaxBytes);
  // Size has its own text, so it must be tested before the general read error.
  if (!bytes && bytes.error() == core::FileReadErrc::kTooLarge) {
    return std::unexpected(fmt::format("profile 格式无效：file is larger than {} bytes", kProfileMaxBytes));
  }
  if (!bytes) return std::unexpected("读取 profile 失败: " + core::io_error_text(bytes.error()));
  // An editor that saved the file in a legacy code page: the user's words, not the decoder's.
  if (!text::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string("读取 profile 失败: 文件不是 UTF-8 编码，请以 UTF-8 保存后再导入"));
  }
  auto doc = parse_yaml_document(*bytes);
  if (!doc) return std::unexpected("profile 格式无效：" + doc.error());
  if (auto number = find_non_finite_number(*doc)) {
    return std::unexpected(fmt::format("profile 格式无效：数值 {} 不是有限数，不能导入", *number));
  }
  // Searches the whole tree before any section can be left out, so a secret inside a faulty
  // section still refuses the file.
  if (auto secret = find_profile_secret(*doc)) {
    return std::unexpected(fmt::format("profile 含敏感字段 `{}`，请移除 API Key / Token / Secret 后再导入。", *secret));
  }
  return read_imported_settings_profile(*doc);
}

}  // namespace velto::settings

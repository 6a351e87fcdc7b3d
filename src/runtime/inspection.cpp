#include "runtime/inspection.h"

#include "core/app_state.h"
#include "core/fs_util.h"
#include "runtime/runtime_folders.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

struct Resource {
  const char* label;
  const char* path;
};
// What the runtime archive ships beside its executable.
constexpr Resource kResources[] = {
    {"FunASR 资源", "_internal/funasr/version.txt"},
    {"FFmpeg", "_internal/ffmpeg"},
    {"FFprobe", "_internal/ffprobe"},
};

// stat() following links; the error as the system words it.
std::expected<struct stat, std::string> stat_following(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    return std::unexpected(core::io_error_text(std::error_code(errno, std::system_category())));
  }
  return st;
}

std::string text_of(const fs::path& p) { return core::path_display_text(p); }

}  // namespace

std::optional<std::string> check_sidecar_resources(const fs::path& executable) {
  const fs::path base = executable.has_parent_path() ? executable.parent_path() : executable;
  for (const auto& r : kResources) {
    const fs::path p = base / r.path;
    const auto st = stat_following(p);
    if (!st) return fmt::format("{} 缺失: {} ({})", r.label, text_of(p), st.error());
    if (!S_ISREG(st->st_mode) || st->st_size == 0) return fmt::format("{} 文件异常: {}", r.label, text_of(p));
  }
  return std::nullopt;
}

LocalRuntimeInstalledInfo inspect_local_runtime_install(const fs::path& data_root) {
  LocalRuntimeInstalledInfo info;
  info.root_dir = text_of(local_runtime_root(data_root));
  auto bytes = core::read_file_text(runtime_marker_path(data_root));
  if (!bytes) {
    if (runtime_root_exists(data_root)) {
      info.status = "corrupt";
      info.detail = "local runtime marker 缺失，请清除后重新下载安装组件。";
    }
    return info;
  }
  auto marker = parse_local_runtime_marker(*bytes);
  if (!marker) {
    info.status = "corrupt";
    info.detail = marker.error();
    return info;
  }
  const fs::path exe = runtime_version_dir(data_root, marker->version) / marker->exe_relpath;
  info.version = marker->version;
  info.previous_version = marker->previous_version;
  info.executable_path = text_of(exe);
  info.last_verify_error = marker->last_verify_error;
  info.last_install_phase = marker->last_install_phase;
  const auto st = stat_following(exe);
  if (!st) {
    info.status = "corrupt";
    info.detail = "local runtime 可执行文件缺失: " + st.error();
    return info;
  }
  if (!S_ISREG(st->st_mode) || st->st_size < 1025) {
    info.status = "corrupt";
    info.detail = "local runtime 可执行文件过小或不可执行";
    return info;
  }
  if (marker->verify_state && *marker->verify_state == "corrupt") {
    info.status = "corrupt";
    info.detail = marker->last_verify_error.value_or(
        "local runtime 上次健康验证失败，请重新验证或重新下载安装组件。");
    return info;
  }
  if (auto problem = check_sidecar_resources(exe)) {
    info.status = "corrupt";
    info.detail = std::move(*problem);
    return info;
  }
  info.status = "installed";
  return info;
}

std::optional<fs::path> ready_local_runtime_executable(const fs::path& data_root) {
  const auto info = inspect_local_runtime_install(data_root);
  if (info.status != "installed" || !info.executable_path) return std::nullopt;
  return fs::path(*info.executable_path);
}

}  // namespace velto::runtime

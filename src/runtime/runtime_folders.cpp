/*
 * Maps a data root to the paths of the installed runtime, and reads, checks, replaces and cleans
 * up what lies there. The paths are all built on local_runtime_root, so the layout changes in one
 * place. Marker text goes through parse_local_runtime_marker, which checks the names before a
 * caller can turn them into paths, and gc_runtime_versions learns from the same parse which
 * folders to keep. No state is held between calls and nothing here locks, so a marker write and a
 * running collection are not ordered against each other.
 */
#include "runtime/runtime_folders.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/text.h"

#include <set>
#include <system_error>

namespace velto::runtime {

namespace fs = std::filesystem;

fs::path local_runtime_root(const fs::path& data_root) { return data_root / "local_runtime" / "asr-sidecar"; }
fs::path runtime_marker_path(const fs::path& data_root) { return local_runtime_root(data_root) / "current.json"; }
// Joins without checking: a version such as "../x" would lead out of the runtime root, so text
// from elsewhere has to pass is_runtime_version_name first.
fs::path runtime_version_dir(const fs::path& data_root, std::string_view version) {
  return local_runtime_root(data_root) / fs::path(std::string(version));
}
fs::path runtime_downloads_dir(const fs::path& data_root) { return local_runtime_root(data_root) / "downloads"; }

// Looks at the path itself, not at a link's target, so a dangling link here still counts as
// existing and clear_local_runtime_root goes on to remove it.
bool runtime_root_exists(const fs::path& data_root) {
  std::error_code ec;
  (void)fs::symlink_status(local_runtime_root(data_root), ec);
  return !ec;
}

// The reserved names have to match the ones gc_runtime_versions skips; a version named "staging-1"
// would otherwise never be collected.
bool is_runtime_version_name(std::string_view version) {
  return core::is_safe_path_component(version) && version != "downloads" && !version.starts_with("staging-") &&
         !version.starts_with("rollback-");
}

bool is_runtime_exe_relpath(std::string_view relpath) {
  // System path calls stop at a zero byte, so they would see a shorter path than the one checked
  // here.
  if (relpath.empty() || relpath.find('\0') != std::string_view::npos) return false;
  const fs::path p{std::string(relpath)};
  if (p.is_absolute() || p.has_root_path()) return false;
  bool named = false;
  // Checks part by part: "bin/server" passes, "bin/../server" fails at its second part, and "."
  // fails because no part names anything. Links on disk are not looked at.
  for (const auto& part : p) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") named = true;
  }
  return named;
}

namespace {

// Null or a value of another type counts as absent. The writer stores absent fields as null, so
// they come back as nullopt.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<LocalRuntimeMarker, std::string> parse_local_runtime_marker(std::string_view bytes) {
  const auto parsed = core::parse_json(bytes);
  if (!parsed) return std::unexpected(std::string("local runtime marker 无法解析"));
  // Valid JSON that is no object, such as [1], is read as an empty object and so ends in the
  // missing version error.
  const Json empty = Json::object();
  const Json& o = parsed->is_object() ? *parsed : empty;
  LocalRuntimeMarker m;
  auto version = optional_text(o, "version");
  if (!version) return std::unexpected(std::string("local runtime marker 缺少 version"));
  auto exe = optional_text(o, "exe_relpath");
  if (!exe) return std::unexpected(std::string("local runtime marker 缺少 exe_relpath"));
  m.version = std::move(*version);
  m.exe_relpath = std::move(*exe);
  m.verify_state = optional_text(o, "verify_state");
  // An empty text here passes the check below, while an empty previous_exe_relpath does not.
  m.previous_version = optional_text(o, "previous_version");
  m.previous_exe_relpath = optional_text(o, "previous_exe_relpath");
  m.last_verify_error = optional_text(o, "last_verify_error");
  m.last_install_phase = optional_text(o, "last_install_phase");
  // The names become paths under the runtime root: a marker that would point
  // outside its version folder (or at a reserved folder) is not trusted.
  if (!is_runtime_version_name(m.version) ||
      (m.previous_version && !m.previous_version->empty() && !is_runtime_version_name(*m.previous_version))) {
    return std::unexpected(std::string("local runtime marker 的 version 不是有效的版本目录名"));
  }
  if (!is_runtime_exe_relpath(m.exe_relpath) ||
      (m.previous_exe_relpath && !is_runtime_exe_relpath(*m.previous_exe_relpath))) {
    return std::unexpected(std::string("local runtime marker 的 exe_relpath 不是有效的相对路径"));
  }
  return m;
}

std::expected<LocalRuntimeMarker, std::string> read_local_runtime_marker(const fs::path& data_root) {
  auto bytes = core::read_file_text(runtime_marker_path(data_root));
  if (!bytes) return std::unexpected("读取 local runtime marker 失败: " + core::io_error_text(bytes.error()));
  return parse_local_runtime_marker(*bytes);
}

// Rebuilds the marker from the arguments alone, without merging the old file: a caller that wants
// to keep the previous version or last error must pass it again, or null replaces it. Names are
// not checked here; a bad one is written and then refused by the next read.
std::expected<void, std::string> write_local_runtime_marker(const fs::path& data_root, const std::string& version,
                                                            const std::string& exe_relpath,
                                                            const std::optional<std::string>& verify_state,
                                                            const std::optional<PreviousVersion>& previous,
                                                            const std::optional<std::string>& last_verify_error,
                                                            const std::optional<std::string>& last_install_phase) {
  std::error_code ec;
  fs::create_directories(local_runtime_root(data_root), ec);
  if (ec) return std::unexpected("创建 local runtime 根目录失败: " + core::io_error_text(ec));
  // Json keeps its members in byte order of their names, as the file wants.
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json j = Json::object();
  j["version"] = version;
  j["exe_relpath"] = exe_relpath;
  j["verify_state"] = opt(verify_state);
  j["previous_version"] = previous ? Json(previous->version) : Json(nullptr);
  j["previous_exe_relpath"] = previous ? Json(previous->exe_relpath) : Json(nullptr);
  j["last_verify_error"] = opt(last_verify_error);
  j["last_install_phase"] = opt(last_install_phase);
  if (auto w = core::write_file_atomic(runtime_marker_path(data_root), to_indented(j)); !w) {
    return std::unexpected("写入 local runtime marker 失败: " + core::io_error_text(w.error()));
  }
  return {};
}

std::expected<void, std::string> clear_local_runtime_root(const fs::path& data_root) {
  if (!runtime_root_exists(data_root)) return {};
  std::error_code ec;
  fs::remove_all(local_runtime_root(data_root), ec);
  if (ec) return std::unexpected("清除 local runtime 失败: " + core::io_error_text(ec));
  return {};
}

std::expected<void, std::string> gc_runtime_versions(const fs::path& data_root) {
  const fs::path root = local_runtime_root(data_root);
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // A root that cannot be opened, as before the first install, means there is nothing to collect
  // and is no failure.
  if (ec) return {};
  const auto marker = read_local_runtime_marker(data_root);
  // Without a readable marker nothing says which folders are in use.
  if (!marker) return {};
  std::set<std::string> keep{marker->version};
  // Switching back needs the previous folder: with 1.2 current and 1.1 previous, a folder 1.0 goes
  // and the other two stay.
  if (marker->previous_version) keep.insert(*marker->previous_version);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code kind_ec;
    if (!entry.is_directory(kind_ec) || kind_ec) continue;
    const std::string name = entry.path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (name == "downloads" || name.starts_with("staging-") || name.starts_with("rollback-")) continue;
    if (keep.contains(name)) continue;
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
    // The first folder that cannot be removed ends the pass; those already removed stay gone, and
    // a later call can take up the rest.
    if (rm) return std::unexpected("gc_remove_version_dir_failed:" + name + ":" + core::io_error_text(rm));
  }
  return {};
}

}  // namespace velto::runtime

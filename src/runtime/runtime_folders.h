#pragma once
// The downloaded runtime's folder under the data root and its install
// marker current.json, the one record of what is installed:
//
//   local_runtime/asr-sidecar/current.json     the marker
//   local_runtime/asr-sidecar/<version>/       one folder per installed version
//   local_runtime/asr-sidecar/downloads/       partial archives and resume records
//   local_runtime/asr-sidecar/staging-<uuid>/  one install attempt's extraction
//   local_runtime/asr-sidecar/rollback-<uuid>/ a version parked during a reinstall
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::runtime {

struct LocalRuntimeMarker {
  std::string version;
  std::string exe_relpath;
  std::optional<std::string> verify_state;
  std::optional<std::string> previous_version;
  std::optional<std::string> previous_exe_relpath;
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};

struct PreviousVersion {
  std::string version;
  std::string exe_relpath;
};

std::filesystem::path local_runtime_root(const std::filesystem::path& data_root);
std::filesystem::path runtime_marker_path(const std::filesystem::path& data_root);
std::filesystem::path runtime_version_dir(const std::filesystem::path& data_root, std::string_view version);
std::filesystem::path runtime_downloads_dir(const std::filesystem::path& data_root);
// Whether anything exists at the runtime root's path.
bool runtime_root_exists(const std::filesystem::path& data_root);

// A version text that can name a version folder: one plain path component
// that is none of the reserved names ("downloads", "staging-…", "rollback-…").
bool is_runtime_version_name(std::string_view version);
// A relative path without ".." that stays inside its version folder.
bool is_runtime_exe_relpath(std::string_view relpath);

std::expected<LocalRuntimeMarker, std::string> read_local_runtime_marker(const std::filesystem::path& data_root);
std::expected<LocalRuntimeMarker, std::string> parse_local_runtime_marker(std::string_view bytes);
// Replaces current.json (through a temporary name, so a reader never meets
// half a marker), creating the runtime root when missing.
std::expected<void, std::string> write_local_runtime_marker(const std::filesystem::path& data_root,
                                                            const std::string& version, const std::string& exe_relpath,
                                                            const std::optional<std::string>& verify_state,
                                                            const std::optional<PreviousVersion>& previous,
                                                            const std::optional<std::string>& last_verify_error,
                                                            const std::optional<std::string>& last_install_phase);
// Removes the runtime root with everything in it; nothing to do when absent.
std::expected<void, std::string> clear_local_runtime_root(const std::filesystem::path& data_root);
// Removes version folders the marker no longer names. Reserved folders and
// files are never touched, and nothing at all goes while the marker can't be read.
std::expected<void, std::string> gc_runtime_versions(const std::filesystem::path& data_root);

}  // namespace velto::runtime

#pragma once
// What the runtime installation reports to the front end: the installed
// runtime, the progress of a download-and-install job, the CUDA build's
// status, and the answers of the start and maintenance commands.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto::runtime {

struct LocalRuntimeInstalledInfo {
  std::string status = "missing";  // "missing", "installed" or "corrupt"
  std::optional<std::string> version;
  std::optional<std::string> previous_version;
  std::optional<std::string> executable_path;
  std::string root_dir;
  std::optional<std::string> detail;
  std::optional<std::string> last_verify_error;
  std::optional<std::string> last_install_phase;
};
OJson to_json(const LocalRuntimeInstalledInfo& i);

// The job snapshot (also the CUDA job's, called AsrCudaInstallProgress by the
// front end). The default value is the idle record.
struct LocalRuntimeInstallProgress {
  std::string phase = "idle";  // idle, downloading, installing, verifying, installed, error, cancelled
  std::string message;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> version;
  std::optional<std::string> error;
};
OJson to_json(const LocalRuntimeInstallProgress& p);

struct AsrCudaSidecarStatus {
  bool platform_supported = false;
  bool nvidia_detected = false;
  bool cuda_installed = false;
  bool manifest_configured = false;
  bool recommend_download = false;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> installed_version;
  LocalRuntimeInstallProgress install;
};
OJson to_json(const AsrCudaSidecarStatus& s);

// Answer of the runtime download start; `reason` left out when started.
struct LocalRuntimeDownloadResult {
  bool started = false;
  std::optional<std::string> reason;
};
OJson to_json(const LocalRuntimeDownloadResult& r);

// Answer of the CUDA download start; `reason` always written (null when started).
struct AsrCudaDownloadResult {
  bool started = false;
  std::optional<std::string> reason;
};
OJson to_json(const AsrCudaDownloadResult& r);

// Answer of revalidate, restore and clear; `reason` left out when absent.
struct LocalRuntimeActionResult {
  bool ok = false;
  std::optional<std::string> reason;
};
OJson to_json(const LocalRuntimeActionResult& r);

// Everything the local-runtime panel shows in one answer.
struct LocalRuntimeDiagnose {
  bool manifest_configured = false;
  std::optional<std::string> manifest_source;
  std::string manifest_status;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> manifest_signature_key_id;
  std::optional<std::string> available_version;
  std::optional<std::uint64_t> available_size_bytes;
  std::optional<std::uint64_t> required_disk_bytes;
  std::optional<std::uint64_t> free_disk_bytes;
  LocalRuntimeInstallProgress install;
  LocalRuntimeInstalledInfo installed;
  std::optional<std::string> blocking_issue;
};
OJson to_json(const LocalRuntimeDiagnose& d);

}  // namespace velto::runtime

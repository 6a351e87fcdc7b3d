#pragma once
// What the runtime installation reports to the front end: the installed
// runtime, the progress of a download-and-install job, the CUDA build's
// status, and the answers of the start and maintenance commands.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto::runtime {

// Records below are written through their descriptor tables.
using core::jr::to_json;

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
constexpr auto json_struct(core::jr::Tag<LocalRuntimeInstalledInfo>) {
  using S = LocalRuntimeInstalledInfo;
  namespace jr = core::jr;
  return jr::describe<S>("LocalRuntimeInstalledInfo", jr::UnknownKeys::kIgnore, jr::required<&S::status>("status"),
                         jr::optional<&S::version>("version"), jr::optional<&S::previous_version>("previousVersion"),
                         jr::optional<&S::executable_path>("executablePath"), jr::required<&S::root_dir>("rootDir"),
                         jr::optional<&S::detail>("detail"), jr::optional<&S::last_verify_error>("lastVerifyError"),
                         jr::optional<&S::last_install_phase>("lastInstallPhase"));
}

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
constexpr auto json_struct(core::jr::Tag<LocalRuntimeInstallProgress>) {
  using S = LocalRuntimeInstallProgress;
  namespace jr = core::jr;
  return jr::describe<S>("LocalRuntimeInstallProgress", jr::UnknownKeys::kIgnore, jr::required<&S::phase>("phase"),
                         jr::required<&S::message>("message"), jr::optional<&S::downloaded_bytes>("downloadedBytes"),
                         jr::optional<&S::total_bytes>("totalBytes"), jr::optional<&S::version>("version"),
                         jr::optional<&S::error>("error"));
}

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
constexpr auto json_struct(core::jr::Tag<AsrCudaSidecarStatus>) {
  using S = AsrCudaSidecarStatus;
  namespace jr = core::jr;
  return jr::describe<S>(
      "AsrCudaSidecarStatus", jr::UnknownKeys::kIgnore, jr::required<&S::platform_supported>("platformSupported"),
      jr::required<&S::nvidia_detected>("nvidiaDetected"), jr::required<&S::cuda_installed>("cudaInstalled"),
      jr::required<&S::manifest_configured>("manifestConfigured"),
      jr::required<&S::recommend_download>("recommendDownload"), jr::optional<&S::manifest_issue>("manifestIssue"),
      jr::optional<&S::installed_version>("installedVersion"), jr::required<&S::install>("install"));
}

// Answer of the runtime download start; `reason` left out when started.
struct LocalRuntimeDownloadResult {
  bool started = false;
  std::optional<std::string> reason;
};
constexpr auto json_struct(core::jr::Tag<LocalRuntimeDownloadResult>) {
  using S = LocalRuntimeDownloadResult;
  namespace jr = core::jr;
  return jr::describe<S>("LocalRuntimeDownloadResult", jr::UnknownKeys::kIgnore, jr::required<&S::started>("started"),
                         jr::optional<&S::reason>("reason").omit_when_absent());
}

// Answer of the CUDA download start; `reason` always written (null when started).
struct AsrCudaDownloadResult {
  bool started = false;
  std::optional<std::string> reason;
};
constexpr auto json_struct(core::jr::Tag<AsrCudaDownloadResult>) {
  using S = AsrCudaDownloadResult;
  namespace jr = core::jr;
  return jr::describe<S>("AsrCudaDownloadResult", jr::UnknownKeys::kIgnore, jr::required<&S::started>("started"),
                         jr::optional<&S::reason>("reason"));
}

// Answer of revalidate, restore and clear; `reason` left out when absent.
struct LocalRuntimeActionResult {
  bool ok = false;
  std::optional<std::string> reason;
};
constexpr auto json_struct(core::jr::Tag<LocalRuntimeActionResult>) {
  using S = LocalRuntimeActionResult;
  namespace jr = core::jr;
  return jr::describe<S>("LocalRuntimeActionResult", jr::UnknownKeys::kIgnore, jr::required<&S::ok>("ok"),
                         jr::optional<&S::reason>("reason").omit_when_absent());
}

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
constexpr auto json_struct(core::jr::Tag<LocalRuntimeDiagnose>) {
  using S = LocalRuntimeDiagnose;
  namespace jr = core::jr;
  return jr::describe<S>(
      "LocalRuntimeDiagnose", jr::UnknownKeys::kIgnore, jr::required<&S::manifest_configured>("manifestConfigured"),
      jr::optional<&S::manifest_source>("manifestSource"), jr::required<&S::manifest_status>("manifestStatus"),
      jr::optional<&S::manifest_issue>("manifestIssue"),
      jr::optional<&S::manifest_signature_key_id>("manifestSignatureKeyId"),
      jr::optional<&S::available_version>("availableVersion"),
      jr::optional<&S::available_size_bytes>("availableSizeBytes"),
      jr::optional<&S::required_disk_bytes>("requiredDiskBytes"), jr::optional<&S::free_disk_bytes>("freeDiskBytes"),
      jr::required<&S::install>("install"), jr::required<&S::installed>("installed"),
      jr::optional<&S::blocking_issue>("blockingIssue"));
}

}  // namespace velto::runtime

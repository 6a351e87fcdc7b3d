#include "runtime/install_payloads.h"

namespace velto::runtime {

OJson to_json(const LocalRuntimeInstalledInfo& i) {
  OJson j;
  j["status"] = i.status;
  j["version"] = value_or_null(i.version);
  j["previousVersion"] = value_or_null(i.previous_version);
  j["executablePath"] = value_or_null(i.executable_path);
  j["rootDir"] = i.root_dir;
  j["detail"] = value_or_null(i.detail);
  j["lastVerifyError"] = value_or_null(i.last_verify_error);
  j["lastInstallPhase"] = value_or_null(i.last_install_phase);
  return j;
}

OJson to_json(const LocalRuntimeInstallProgress& p) {
  OJson j;
  j["phase"] = p.phase;
  j["message"] = p.message;
  j["downloadedBytes"] = value_or_null(p.downloaded_bytes);
  j["totalBytes"] = value_or_null(p.total_bytes);
  j["version"] = value_or_null(p.version);
  j["error"] = value_or_null(p.error);
  return j;
}

OJson to_json(const AsrCudaSidecarStatus& s) {
  OJson j;
  j["platformSupported"] = s.platform_supported;
  j["nvidiaDetected"] = s.nvidia_detected;
  j["cudaInstalled"] = s.cuda_installed;
  j["manifestConfigured"] = s.manifest_configured;
  j["recommendDownload"] = s.recommend_download;
  j["manifestIssue"] = value_or_null(s.manifest_issue);
  j["installedVersion"] = value_or_null(s.installed_version);
  j["install"] = to_json(s.install);
  return j;
}

OJson to_json(const LocalRuntimeDownloadResult& r) {
  OJson j;
  j["started"] = r.started;
  put_if_set(j, "reason", r.reason);
  return j;
}

OJson to_json(const AsrCudaDownloadResult& r) {
  OJson j;
  j["started"] = r.started;
  j["reason"] = value_or_null(r.reason);
  return j;
}

OJson to_json(const LocalRuntimeDiagnose& d) {
  OJson j;
  j["manifestConfigured"] = d.manifest_configured;
  j["manifestSource"] = value_or_null(d.manifest_source);
  j["manifestStatus"] = d.manifest_status;
  j["manifestIssue"] = value_or_null(d.manifest_issue);
  j["manifestSignatureKeyId"] = value_or_null(d.manifest_signature_key_id);
  j["availableVersion"] = value_or_null(d.available_version);
  j["availableSizeBytes"] = value_or_null(d.available_size_bytes);
  j["requiredDiskBytes"] = value_or_null(d.required_disk_bytes);
  j["freeDiskBytes"] = value_or_null(d.free_disk_bytes);
  j["install"] = to_json(d.install);
  j["installed"] = to_json(d.installed);
  j["blockingIssue"] = value_or_null(d.blocking_issue);
  return j;
}

OJson to_json(const LocalRuntimeActionResult& r) {
  OJson j;
  j["ok"] = r.ok;
  put_if_set(j, "reason", r.reason);
  return j;
}

}  // namespace velto::runtime

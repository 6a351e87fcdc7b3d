#pragma once
// Installs or upgrades the local runtime in the background: signed manifest,
// component, shell version, free space, resumable download, digest,
// extraction into a fresh staging folder, one health check, promotion with
// the replaced copy parked until the new marker inspects as installed, and
// collection of versions nothing names any more. The front end polls the
// job's progress and may cancel it.
#include "core/cancel.h"
#include "runtime/install_payloads.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::runtime {

struct RuntimeHost;

std::expected<LocalRuntimeDownloadResult, std::string> local_runtime_download_sidecar(
    const RuntimeHost& host, const std::filesystem::path& data_root);
// Whether a job held a cancel token (which is then fired).
std::expected<bool, std::string> local_runtime_cancel_download(const RuntimeHost& host);

// The job task: runs the flow, writes the final record and log line.
void local_runtime_install_job(const RuntimeHost& host, const std::filesystem::path& data_root,
                               const core::CancelTokenPtr& cancel);
std::expected<void, std::string> run_local_runtime_install(const RuntimeHost& host,
                                                           const std::filesystem::path& data_root,
                                                           const core::CancelToken& cancel);

}  // namespace velto::runtime

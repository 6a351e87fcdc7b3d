#pragma once
// The CUDA build of the companion: whether the machine would profit from
// it, and its download-and-install job through the runtime pipeline's steps
// (manifest, resumable download, digest, extraction, health check) into one
// fixed folder with a version file beside the executable.
#include "core/cancel.h"
#include "runtime/install_payloads.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::runtime {

struct RuntimeHost;

// Beside the executable in the install folder (asr::cuda_sidecar_exe_path).
inline constexpr const char* kCudaVersionFile = "velto-cuda-install-version.txt";

std::optional<std::string> cuda_sidecar_read_version(const std::filesystem::path& data_root);
std::expected<void, std::string> cuda_sidecar_write_version(const std::filesystem::path& data_root,
                                                            std::string_view version);
std::optional<std::filesystem::path> find_staged_cuda_executable(const std::filesystem::path& extract_dir,
                                                                 const std::string& exe_relpath);
// Parks the old build beside the install folder, moves the staged folder in
// and deletes the old build only once the new executable is in place; any
// failure puts the old build back.
std::expected<void, std::string> promote_cuda_sidecar(const std::filesystem::path& install_dir,
                                                      const std::filesystem::path& staged_exe);

AsrCudaSidecarStatus asr_cuda_sidecar_status(const RuntimeHost& host, const std::filesystem::path& data_root);
std::expected<AsrCudaDownloadResult, std::string> asr_download_cuda_sidecar(const RuntimeHost& host,
                                                                          const std::filesystem::path& data_root);
std::expected<bool, std::string> asr_cancel_cuda_sidecar_download(const RuntimeHost& host);

void cuda_install_job(const RuntimeHost& host, const std::filesystem::path& data_root,
                      const core::CancelTokenPtr& cancel);
std::expected<void, std::string> run_cuda_sidecar_install(const RuntimeHost& host,
                                                          const std::filesystem::path& data_root,
                                                          const core::CancelToken& cancel);

}  // namespace velto::runtime

#pragma once
// Where the companion's executables and folders are: the builds shipped in
// the resource roots (bundled-asr/<name>/<name>), the CUDA build installed
// below the data root, the installed local runtime, and the model cache
// layout. Every test looks at files only; nothing is run.
#include "core/json.h"
#include "core/json_struct.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::string_view kCpuCompanionName = "velto-asr-sidecar";
inline constexpr std::string_view kCudaCompanionName = "velto-asr-sidecar-cuda";
// A companion executable of this size or less counts as missing.
inline constexpr std::uintmax_t kMinCompanionBytes = 1024;

// What the installed local runtime tells the supervision; the runtime
// installer registers it, until then there is no installed runtime.
struct LocalRuntimeHooks {
  // The installed runtime's executable when it is installed and usable.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& data_root)> ready_executable;
  // The phase text of the runtime download and install job.
  std::function<std::string()> job_phase;
  // The installed runtime's status: missing, installed or corrupt.
  std::function<std::string(const std::filesystem::path& data_root)> install_status;
};
void set_local_runtime_hooks(LocalRuntimeHooks hooks);
std::optional<std::filesystem::path> ready_local_runtime_executable(const std::filesystem::path& data_root);
std::string local_runtime_job_phase();
// "missing" until the installer registers its inspection.
std::string local_runtime_install_status(const std::filesystem::path& data_root);

// The choices that depend on the machine: forced CPU build, NVIDIA GPU.
struct CandidatePolicy {
  bool force_cpu = false;
  std::function<bool()> gpu_present;
  // VELTO_FORCE_BUNDLED_ASR_CPU exactly "1"; the GPU from the platform.
  static CandidatePolicy from_process();
};

// root/bundled-asr/<name>/<name> when it is a regular file above 1024 bytes.
std::optional<std::filesystem::path> bundled_sidecar_exe(const std::filesystem::path& root, std::string_view name);
// Per root: the CUDA build first (GPU present, not forced to CPU), then the CPU build.
std::vector<std::filesystem::path> bundled_sidecar_executables(const std::vector<std::filesystem::path>& roots,
                                                               const CandidatePolicy& policy);
// Same paths: equal components ("/" runs and a trailing separator ignored).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
void push_unique_path(std::vector<std::filesystem::path>& list, const std::filesystem::path& p);

// The launch's order: installed CUDA build, shipped builds, installed runtime.
std::vector<std::filesystem::path> sidecar_launch_candidates(const std::vector<std::filesystem::path>& roots,
                                                             const std::optional<std::filesystem::path>& data_root,
                                                             const CandidatePolicy& policy);
bool bundled_sidecar_available(const std::vector<std::filesystem::path>& roots, const CandidatePolicy& policy);
bool bundled_sidecar_available();

// <data root>/bundled-asr/velto-asr-sidecar-cuda (the data root resolved from `folder`).
std::filesystem::path cuda_sidecar_exe_path(const std::filesystem::path& folder);
std::filesystem::path cuda_sidecar_staging_dir(const std::filesystem::path& folder);
std::filesystem::path cuda_sidecar_downloads_dir(const std::filesystem::path& folder);
bool cuda_sidecar_exe_exists(const std::filesystem::path& data_root);
// The first shipped CUDA build in the resource roots.
std::optional<std::filesystem::path> find_cuda_sidecar_executable(const std::vector<std::filesystem::path>& roots);
std::optional<std::filesystem::path> find_cuda_sidecar_executable();
bool shipped_cuda_sidecar_exists();

// The model cache below the data root.
struct AsrRuntimePaths {
  std::string app_data_root;
  std::string models_root;
  std::string modelscope_cache;
  std::string huggingface_cache;
};
constexpr auto json_struct(core::jr::Tag<AsrRuntimePaths>) {
  using S = AsrRuntimePaths;
  namespace jr = core::jr;
  return jr::describe<S>("AsrRuntimePaths", jr::UnknownKeys::kIgnore, jr::required<&S::app_data_root>("appDataRoot"),
                         jr::required<&S::models_root>("modelsRoot"),
                         jr::required<&S::modelscope_cache>("modelscopeCache"),
                         jr::required<&S::huggingface_cache>("huggingfaceCache"));
}
std::filesystem::path models_root(const std::filesystem::path& data_root);
AsrRuntimePaths get_asr_runtime_paths(const std::filesystem::path& data_root);

}  // namespace velto::asr

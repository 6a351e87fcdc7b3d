/*
 * Turns resource roots and the data root into an ordered list of companion executables that pass a
 * file test. The launch list builds on the shipped list and adds the builds installed later; the
 * availability checks ask only whether the shipped list is empty. Facts about the installed
 * runtime come through callbacks kept in one mutex-guarded slot, and machine facts come through
 * the policy argument, so the list functions can be run with any policy.
 */
#include "asr/companion_files.h"

#include "core/app_state.h"
#include "core/build_info.h"
#include "core/fs_util.h"
#include "platform/gpu.h"

#include <cstdlib>
#include <mutex>

namespace velto::asr {

namespace fs = std::filesystem;

namespace {

std::mutex g_hooks_mu;
LocalRuntimeHooks g_hooks;

// Errors count as unusable rather than being thrown. The size must exceed the limit: a file of
// exactly 1024 bytes is refused.
bool usable_executable(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const auto size = fs::file_size(p, ec);
  return !ec && size > kMinCompanionBytes;
}

// Iterating a path yields "/" for the root and an empty element for a trailing separator. Both are
// dropped, so "/a/b/" and "a/b" give the same list.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string s = c.string();
    if (!s.empty() && s != "/") out.push_back(s);
  }
  return out;
}

}  // namespace

void set_local_runtime_hooks(LocalRuntimeHooks hooks) {
  std::lock_guard lock(g_hooks_mu);
  g_hooks = std::move(hooks);
}

std::optional<fs::path> ready_local_runtime_executable(const fs::path& data_root) {
  std::function<std::optional<fs::path>(const fs::path&)> f;
  {
    std::lock_guard lock(g_hooks_mu);
    // The callback is copied under the lock and called after it is released, so a slow hook does
    // not hold up other callers and a hook may itself use these functions without deadlock. The
    // two functions below do the same.
    f = g_hooks.ready_executable;
  }
  return f ? f(data_root) : std::nullopt;
}

std::string local_runtime_job_phase() {
  std::function<std::string()> f;
  {
    std::lock_guard lock(g_hooks_mu);
    f = g_hooks.job_phase;
  }
  return f ? f() : std::string();
}

std::string local_runtime_install_status(const fs::path& data_root) {
  std::function<std::string(const fs::path&)> f;
  {
    std::lock_guard lock(g_hooks_mu);
    f = g_hooks.install_status;
  }
  return f ? f(data_root) : std::string("missing");
}

CandidatePolicy CandidatePolicy::from_process() {
  CandidatePolicy p;
  const char* v = std::getenv("VELTO_FORCE_BUNDLED_ASR_CPU");
  // Other values, such as "true" or "01", do not force the CPU build.
  p.force_cpu = v != nullptr && std::string_view(v) == "1";
  // The probe is stored, not run: the GPU is looked for when a list is built.
  p.gpu_present = [] { return platform::nvidia_gpu_present(); };
  return p;
}

std::optional<fs::path> bundled_sidecar_exe(const fs::path& root, std::string_view name) {
  const fs::path p = root / "bundled-asr" / std::string(name) / std::string(name);
  if (usable_executable(p)) return p;
  return std::nullopt;
}

bool same_path(const fs::path& a, const fs::path& b) {
  // "\" separates too, as in the paths stored by other builds.
  auto norm = [](const fs::path& p) {
    std::string s = p.string();
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    return components(fs::path(s));
  };
  const bool abs_a = a.is_absolute(), abs_b = b.is_absolute();
  // The component lists have lost the root mark, so absoluteness is compared apart from them. The
  // test is on text alone: "/a/../b" and "/b" count as different, and links are not followed.
  return abs_a == abs_b && norm(a) == norm(b);
}

// The first entry keeps its place and a later equal one is dropped, which preserves the order of
// preference.
void push_unique_path(std::vector<fs::path>& list, const fs::path& p) {
  for (const auto& q : list) {
    if (same_path(q, p)) return;
  }
  list.push_back(p);
}

std::vector<fs::path> bundled_sidecar_executables(const std::vector<fs::path>& roots, const CandidatePolicy& policy) {
  std::vector<fs::path> out;
  // The order is by root first: with both builds in two roots and a GPU, the list is CUDA 1, CPU
  // 1, CUDA 2, CPU 2.
  for (const auto& root : roots) {
    auto cpu = bundled_sidecar_exe(root, kCpuCompanionName);
    if (!policy.force_cpu) {
      auto cuda = bundled_sidecar_exe(root, kCudaCompanionName);
      // The file is tested before the GPU probe, so a root without a CUDA build costs no probe. A
      // policy without a probe counts as having no GPU.
      if (cuda && policy.gpu_present && policy.gpu_present()) push_unique_path(out, *cuda);
    }
    if (cpu) push_unique_path(out, *cpu);
  }
  return out;
}

std::vector<fs::path> sidecar_launch_candidates(const std::vector<fs::path>& roots,
                                                const std::optional<fs::path>& data_root,
                                                const CandidatePolicy& policy) {
  auto list = bundled_sidecar_executables(roots, policy);
  if (data_root) {
    if (!policy.force_cpu && policy.gpu_present && policy.gpu_present()) {
      const fs::path installed = cuda_sidecar_exe_path(*data_root) / std::string(kCudaCompanionName);
      if (usable_executable(installed)) list.insert(list.begin(), installed);
    }
    if (auto runtime = ready_local_runtime_executable(*data_root)) push_unique_path(list, *runtime);
  }
  return list;
}

bool bundled_sidecar_available(const std::vector<fs::path>& roots, const CandidatePolicy& policy) {
  // The policy matters here: a root that ships only the CUDA build gives false on a machine
  // without a GPU.
  return !bundled_sidecar_executables(roots, policy).empty();
}

bool bundled_sidecar_available() {
  return bundled_sidecar_available(core::resource_roots(), CandidatePolicy::from_process());
}

fs::path cuda_sidecar_exe_path(const fs::path& folder) {
  // The result is the build's folder; callers append the same name once more to reach the
  // executable.
  return core::resolve_app_data_root(folder) / "bundled-asr" / std::string(kCudaCompanionName);
}

fs::path cuda_sidecar_staging_dir(const fs::path& folder) {
  // Staging and downloads sit in "cuda-sidecar", a sibling of the installed folder, where the
  // executable lookups do not search.
  return core::resolve_app_data_root(folder) / "bundled-asr" / "cuda-sidecar" / "staging";
}

fs::path cuda_sidecar_downloads_dir(const fs::path& folder) {
  return core::resolve_app_data_root(folder) / "bundled-asr" / "cuda-sidecar" / "downloads";
}

bool cuda_sidecar_exe_exists(const fs::path& data_root) {
  return usable_executable(cuda_sidecar_exe_path(data_root) / std::string(kCudaCompanionName));
}

// Neither the GPU nor the forced CPU choice is considered here: it tells whether the build is
// shipped, not whether it would be launched.
std::optional<fs::path> find_cuda_sidecar_executable(const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    if (auto p = bundled_sidecar_exe(root, kCudaCompanionName)) return p;
  }
  return std::nullopt;
}

std::optional<fs::path> find_cuda_sidecar_executable() { return find_cuda_sidecar_executable(core::resource_roots()); }

bool shipped_cuda_sidecar_exists() { return find_cuda_sidecar_executable().has_value(); }

fs::path models_root(const fs::path& data_root) { return data_root / "models"; }

AsrRuntimePaths get_asr_runtime_paths(const fs::path& data_root) {
  const fs::path models = models_root(data_root);
  // The values are matched to the fields by position, so they must stay in the struct's order.
  return {core::path_display_text(data_root), core::path_display_text(models),
          core::path_display_text(models / "modelscope"), core::path_display_text(models / "huggingface")};
}

}  // namespace velto::asr

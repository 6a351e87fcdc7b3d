#include "runtime/cuda_install.h"

#include "asr/companion_files.h"
#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/uuid.h"
#include "runtime/archive_steps.h"
#include "runtime/artifact_download.h"
#include "runtime/health_check.h"
#include "runtime/manifest.h"
#include "runtime/runtime_host.h"
#include "platform/gpu.h"

#include <fmt/format.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(std::string code) { return std::unexpected(std::move(code)); }

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return !ec;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void set_progress(const RuntimeHost& host, std::string phase, std::string message, std::optional<std::string> version) {
  set_cuda_job_progress(host, {std::move(phase), std::move(message), {}, {}, std::move(version), {}});
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The driver's version file; VELTO_TEST_GPU_ROOT moves the file-system root under it.
fs::path nvidia_driver_marker() {
  const char* root = std::getenv("VELTO_TEST_GPU_ROOT");
  if (root == nullptr || *root == '\0') return platform::kNvidiaDriverVersionFile;
  return fs::path(root) / fs::path(platform::kNvidiaDriverVersionFile).relative_path();
}

// The component for this machine, or the issue that keeps it from being offered.
std::expected<RawRuntimeComponent, std::string> choose_component(const VerifiedRuntimeManifest& m) {
  const RawRuntimeComponent* c = select_runtime_component(m, kCudaComponentId);
  if (c == nullptr) return fail("asr_cuda_component_missing:" + runtime_platform_key());
  if (c->min_shell_version && !shell_version_satisfies(kShellVersion, *c->min_shell_version)) {
    return fail(fmt::format("asr_cuda_shell_version_incompatible:{}:{}", kShellVersion, *c->min_shell_version));
  }
  return *c;
}

// Status polls that overlap share one manifest fetch: a slow update host
// then holds one worker, not one per poll.
using ManifestResult = std::expected<VerifiedRuntimeManifest, std::string>;
std::mutex g_fetch_mu;
std::shared_future<ManifestResult> g_fetch_in_flight;

ManifestResult shared_manifest_fetch() {
  std::shared_future<ManifestResult> f;
  std::optional<std::promise<ManifestResult>> mine;
  {
    std::lock_guard lock(g_fetch_mu);
    if (g_fetch_in_flight.valid()) {
      f = g_fetch_in_flight;
    } else {
      mine.emplace();
      f = mine->get_future().share();
      g_fetch_in_flight = f;
    }
  }
  if (mine) {
    ManifestResult r = fail("manifest_fetch_failed: the manifest check ended abnormally");
    try {
      r = fetch_verified_runtime_manifest();
    } catch (const std::exception& e) {
      r = fail(std::string("manifest_fetch_failed: ") + e.what());
    }
    {
      std::lock_guard lock(g_fetch_mu);
      g_fetch_in_flight = {};
    }
    mine->set_value(std::move(r));
  }
  return f.get();
}

}  // namespace

std::optional<std::string> cuda_sidecar_read_version(const fs::path& data_root) {
  auto bytes = core::read_file_text(asr::cuda_sidecar_exe_path(data_root) / kCudaVersionFile);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  const std::string_view v = text::trim(*bytes);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::expected<void, std::string> cuda_sidecar_write_version(const fs::path& data_root, std::string_view version) {
  const fs::path dir = asr::cuda_sidecar_exe_path(data_root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("asr_cuda_version_dir_failed: " + core::io_error_text(ec));
  if (auto w = core::write_file_atomic(dir / kCudaVersionFile, std::string(text::trim(version)) + "\n"); !w) {
    return fail("asr_cuda_version_write_failed: " + core::io_error_text(w.error()));
  }
  return {};
}

std::optional<fs::path> find_staged_cuda_executable(const fs::path& extract_dir, const std::string& exe_relpath) {
  const std::string name(asr::kCudaCompanionName);
  for (const fs::path& p : {extract_dir / exe_relpath, extract_dir / name / name, extract_dir / name}) {
    if (is_regular(p)) return p;
  }
  return std::nullopt;
}

std::expected<void, std::string> promote_cuda_sidecar(const fs::path& install_dir, const fs::path& staged_exe) {
  const fs::path source = staged_exe.parent_path();
  if (source.empty()) return fail("asr_cuda_executable_missing");
  std::error_code ec;
  std::optional<fs::path> parked;
  if (path_exists(install_dir)) {
    parked = install_dir.parent_path() / (install_dir.filename().string() + ".old-" + new_uuid_v4());
    fs::rename(install_dir, *parked, ec);
    if (ec) return fail("asr_cuda_remove_old_failed: " + core::io_error_text(ec));
  }
  auto put_back = [&] {
    if (!parked) return;
    std::error_code back;
    fs::rename(*parked, install_dir, back);
  };
  fs::create_directories(install_dir.parent_path(), ec);
  if (ec) {
    put_back();
    return fail("asr_cuda_create_parent_failed: " + core::io_error_text(ec));
  }
  fs::rename(source, install_dir, ec);
  if (ec) {
    put_back();
    return fail("asr_cuda_promote_failed: " + core::io_error_text(ec));
  }
  if (!is_regular(install_dir / std::string(asr::kCudaCompanionName))) {
    remove_tree(install_dir);
    put_back();
    return fail("asr_cuda_executable_missing");
  }
  if (parked) remove_tree(*parked);
  return {};
}

AsrCudaSidecarStatus asr_cuda_sidecar_status(const RuntimeHost& host, const fs::path& data_root) {
  AsrCudaSidecarStatus s;
  s.platform_supported = true;
  s.nvidia_detected = platform::nvidia_gpu_present(nvidia_driver_marker());
  s.cuda_installed = asr::cuda_sidecar_exe_exists(data_root) || asr::shipped_cuda_sidecar_exists();
  if (runtime_manifest_url()) {
    s.manifest_configured = true;
    auto m = shared_manifest_fetch();
    if (!m) {
      s.manifest_issue = m.error();
    } else if (auto c = choose_component(*m); !c) {
      s.manifest_issue = c.error();
    }
  }
  s.installed_version = cuda_sidecar_read_version(data_root);
  s.install = cuda_sidecar_state_lock(host);
  s.recommend_download = s.manifest_configured && s.nvidia_detected && !s.cuda_installed && !s.manifest_issue;
  return s;
}

std::expected<AsrCudaDownloadResult, std::string> asr_download_cuda_sidecar(const RuntimeHost& host,
                                                                          const fs::path& data_root) {
  if (local_runtime_job_busy(host)) return AsrCudaDownloadResult{false, "lrc_download_running"};
  auto token = std::make_shared<core::CancelToken>();
  const auto claimed = claim_job(host.cuda_job, token, "正在准备下载 GPU 加速组件…");
  if (!claimed) return fail(claimed.error());
  if (!*claimed) return AsrCudaDownloadResult{false, "already_running"};
  host.spawn([host, data_root, token] { cuda_install_job(host, data_root, token); });
  return AsrCudaDownloadResult{true, std::nullopt};
}

std::expected<bool, std::string> asr_cancel_cuda_sidecar_download(const RuntimeHost& host) {
  return cancel_job(host.cuda_job);
}

void cuda_install_job(const RuntimeHost& host, const fs::path& data_root, const core::CancelTokenPtr& cancel) {
  const auto r = run_job_body([&] { return run_cuda_sidecar_install(host, data_root, *cancel); });
  if (!r) {
    if (r.error() == "cancelled") {
      set_progress(host, "cancelled", "已取消 GPU 组件下载；下次可从断点续传。", std::nullopt);
      log_supervisor_line(host, "INFO asr_cuda_cancelled");
    } else {
      const auto version = cuda_sidecar_state_lock(host).version;
      set_cuda_job_progress(host, {"error", "GPU 加速组件安装失败；将继续使用 CPU 转写。", {}, {}, version, r.error()});
      log_supervisor_line(host, "ERROR asr_cuda_install_failed " + r.error());
    }
  }
  cuda_sidecar_cancel_clear(host, cancel);
}

std::expected<void, std::string> run_cuda_sidecar_install(const RuntimeHost& host, const fs::path& data_root,
                                                          const core::CancelToken& cancel) {
  set_progress(host, "downloading", "正在读取 GPU 加速组件 manifest…", std::nullopt);
  auto manifest = fetch_verified_runtime_manifest();
  if (!manifest) return fail(manifest.error());
  auto chosen = choose_component(*manifest);
  if (!chosen) return fail(chosen.error());
  const RawRuntimeComponent& component = *chosen;
  if (!is_sha256_hex(component.artifact.sha256)) return fail("asr_cuda_sha256_missing");

  const fs::path install_dir = asr::cuda_sidecar_exe_path(data_root);
  if (const auto size = component.artifact.size_bytes) {
    const std::uint64_t need = required_install_bytes(*size);
    const fs::path volume = install_dir.has_parent_path() ? install_dir.parent_path() : data_root;
    if (const auto free = host_free_disk_bytes(host, volume); free && *free < need) {
      return fail(fmt::format("asr_cuda_disk_space_low:{}:{}", *free, need));
    }
  }
  const fs::path downloads = asr::cuda_sidecar_downloads_dir(data_root);
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) return fail("asr_cuda_downloads_dir_failed: " + core::io_error_text(ec));
  const auto paths = artifact_download_paths(downloads, component);
  if (auto d = download_runtime_artifact(host, downloads, component, paths.part_path, cancel); !d) {
    return fail(d.error());
  }
  if (cancel.cancelled()) return fail("cancelled");
  const auto digest = sha256_file_hex(paths.part_path);
  if (!digest) return fail(digest.error());
  if (text::ascii_lower(text::trim(component.artifact.sha256)) != *digest) {
    remove_download_files(paths.part_path, paths.record_path);
    return fail("asr_cuda_sha256_mismatch");
  }
  remove_download_record(paths.record_path);
  set_progress(host, "installing", "正在解压 GPU 加速组件…", component.version);

  const fs::path staging = asr::cuda_sidecar_staging_dir(data_root);
  const fs::path extract_dir = staging / ("staging-" + new_uuid_v4());
  remove_tree(staging);
  fs::create_directories(staging, ec);
  if (ec) return fail("asr_cuda_staging_failed: " + core::io_error_text(ec));
  if (auto x = extract_runtime_zip(paths.part_path, extract_dir, cancel); !x) {
    remove_tree(staging);
    return fail(x.error());
  }
  remove_download_files(paths.part_path, paths.record_path);
  const auto staged = find_staged_cuda_executable(extract_dir, component.exe_relpath);
  if (!staged) {
    remove_tree(extract_dir);
    return fail("asr_cuda_executable_missing");
  }
  fs::permissions(*staged, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);

  set_progress(host, "verifying", "正在验证 GPU 加速组件可用性…", component.version);
  VerifyOptions verify;
  verify.deadline = host.verify_deadline;
  if (auto v = verify_installed_runtime(*staged, data_root / "models", &cancel, verify); !v) {
    remove_tree(extract_dir);
    return fail(replace_all(v.error(), "local_runtime_verify_", "asr_cuda_verify_"));
  }
  if (auto p = promote_cuda_sidecar(install_dir, *staged); !p) {
    remove_tree(staging);
    return fail(p.error());
  }
  remove_tree(staging);
  if (auto w = cuda_sidecar_write_version(data_root, component.version); !w) return fail(w.error());
  set_progress(host, "installed", "GPU 加速组件已安装。请重启侧车以启用加速。", component.version);
  log_supervisor_line(host, fmt::format("INFO asr_cuda_installed version={} signature_key={} source={}",
                                        component.version, manifest->signature_key_id,
                                        core::mask_url_for_log(manifest->source)));
  return {};
}

}  // namespace velto::runtime

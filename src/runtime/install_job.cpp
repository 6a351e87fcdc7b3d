#include "runtime/install_job.h"

#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/uuid.h"
#include "runtime/archive_steps.h"
#include "runtime/artifact_download.h"
#include "runtime/health_check.h"
#include "runtime/inspection.h"
#include "runtime/manifest.h"
#include "runtime/recovery.h"
#include "runtime/runtime_folders.h"
#include "runtime/runtime_host.h"

#include <fmt/format.h>

#include <system_error>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(std::string code) { return std::unexpected(std::move(code)); }

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return !ec;
}

std::string text_lower_trimmed(std::string_view s) { return text::ascii_lower(text::trim(s)); }

void report(const RuntimeHost& host, std::string phase, std::string message, std::optional<std::string> version) {
  report_runtime_progress(host, {std::move(phase), std::move(message), {}, {}, std::move(version), {}});
}

}  // namespace

std::expected<LocalRuntimeDownloadResult, std::string> local_runtime_download_sidecar(const RuntimeHost& host,
                                                                                    const fs::path& data_root) {
  if (!host.local_job) return fail(std::string(kLocalStateMissing));
  if (cuda_job_busy(host)) return LocalRuntimeDownloadResult{false, "cuda_download_running"};
  auto token = std::make_shared<core::CancelToken>();
  const auto claimed = claim_job(host.local_job, token, "正在准备下载本机语音识别组件…");
  if (!claimed) return fail(claimed.error());
  if (!*claimed) return LocalRuntimeDownloadResult{false, "already_running"};
  host.spawn([host, data_root, token] { local_runtime_install_job(host, data_root, token); });
  return LocalRuntimeDownloadResult{true, std::nullopt};
}

std::expected<bool, std::string> local_runtime_cancel_download(const RuntimeHost& host) {
  return cancel_job(host.local_job);
}

void local_runtime_install_job(const RuntimeHost& host, const fs::path& data_root, const core::CancelTokenPtr& cancel) {
  const auto r = run_job_body([&] { return run_local_runtime_install(host, data_root, *cancel); });
  if (!r) {
    const std::string& code = r.error();
    bool handled = false;
    if (code == "cancelled") {
      report(host, "cancelled", "已取消下载；已保存进度，下次将从断点续传。", std::nullopt);
      log_supervisor_line(host, "INFO local_runtime_cancelled");
      handled = true;
    } else if (code.starts_with("local_runtime_verify_")) {
      const auto version = local_runtime_job_snapshot(host).version;
      core::CancelToken nobody_cancels;
      if (auto restored = auto_rollback_to_previous(host, data_root, nobody_cancels, code, version)) {
        report(host, "installed", "新版本安装验证失败，已自动恢复上一版本（" + *restored + "）。", *restored);
        log_supervisor_line(host, "INFO local_runtime_auto_rollback version=" + *restored);
        handled = true;
      }
    }
    if (!handled) {
      const auto snapshot = local_runtime_job_snapshot(host);
      report_runtime_progress(host, {"error", "本机语音识别组件安装失败。", {}, {}, snapshot.version, code});
      log_supervisor_line(host, "ERROR local_runtime_install_failed " + code);
    }
  }
  clear_local_runtime_cancel_flag(host, cancel);
}

std::expected<void, std::string> run_local_runtime_install(const RuntimeHost& host, const fs::path& data_root,
                                                           const core::CancelToken& cancel) {
  report(host, "downloading", "正在读取本机语音识别组件 manifest…", std::nullopt);
  auto manifest = fetch_verified_runtime_manifest();
  if (!manifest) return fail(manifest.error());
  const RawRuntimeComponent* found = select_runtime_component(*manifest, kRuntimeComponentId);
  if (found == nullptr) return fail("local_runtime_component_missing:" + runtime_platform_key());
  const RawRuntimeComponent component = *found;
  if (component.min_shell_version && !shell_version_satisfies(kShellVersion, *component.min_shell_version)) {
    return fail(fmt::format("local_runtime_shell_version_incompatible:{}:{}", kShellVersion,
                            *component.min_shell_version));
  }
  // Downloaded code runs only when bound to a digest: no digest, no download.
  if (!is_sha256_hex(component.artifact.sha256)) return fail("local_runtime_sha256_missing");

  const fs::path root = local_runtime_root(data_root);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail("create_local_runtime_root_failed: " + core::io_error_text(ec));
  if (const auto size = component.artifact.size_bytes) {
    const std::uint64_t need = required_install_bytes(*size);
    if (const auto free = host_free_disk_bytes(host, root); free && *free < need) {
      return fail(fmt::format("local_runtime_disk_space_low:{}:{}", *free, need));
    }
  }

  const auto paths = runtime_download_paths(data_root, component);
  const fs::path staging = runtime_version_dir(data_root, "staging-" + new_uuid_v4());
  const fs::path version_dir = runtime_version_dir(data_root, component.version);
  std::optional<LocalRuntimeMarker> old_marker;
  if (auto m = read_local_runtime_marker(data_root); m && inspect_local_runtime_install(data_root).status == "installed") {
    old_marker = std::move(*m);
  }

  if (auto d = download_runtime_artifact(host, runtime_downloads_dir(data_root), component, paths.part_path, cancel);
      !d) {
    return fail(d.error());
  }
  if (cancel.cancelled()) return fail("cancelled");
  const auto digest = sha256_file_hex(paths.part_path);
  if (!digest) return fail(digest.error());
  if (text_lower_trimmed(component.artifact.sha256) != *digest) {
    // A kept archive would resume as complete and fail again: start over next time.
    remove_download_files(paths.part_path, paths.record_path);
    return fail("local_runtime_sha256_mismatch");
  }
  remove_download_record(paths.record_path);
  report(host, "installing", "正在解压并校验本机语音识别组件…", component.version);

  remove_tree(staging);
  if (auto x = extract_runtime_zip(paths.part_path, staging, cancel); !x) {
    remove_tree(staging);
    return fail(x.error());
  }
  remove_download_files(paths.part_path, paths.record_path);
  const fs::path staged_exe = staging / component.exe_relpath;
  if (!is_regular(staged_exe)) {
    remove_tree(staging);
    return fail("local_runtime_executable_missing");
  }
  // Archives made on other systems carry no Unix modes: the executable must run.
  fs::permissions(staged_exe, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);

  report(host, "verifying", "正在验证本机语音识别组件可用性…", component.version);
  VerifyOptions verify;
  verify.deadline = host.verify_deadline;
  if (auto v = verify_installed_runtime(staged_exe, data_root / "models", &cancel, verify); !v) {
    remove_tree(staging);
    return fail(v.error());
  }

  std::optional<fs::path> rollback;
  if (path_exists(version_dir)) {
    rollback = runtime_version_dir(data_root, "rollback-" + new_uuid_v4());
    fs::rename(version_dir, *rollback, ec);
    if (ec) {
      remove_tree(staging);
      return fail("backup_runtime_failed: " + core::io_error_text(ec));
    }
  }
  auto move_back = [&] {
    if (!rollback) return;
    std::error_code back;
    fs::rename(*rollback, version_dir, back);
  };
  fs::rename(staging, version_dir, ec);
  if (ec) {
    const std::string why = core::io_error_text(ec);
    move_back();
    remove_tree(staging);
    return fail("promote_runtime_failed: " + why);
  }
  if (!is_regular(version_dir / component.exe_relpath)) {
    remove_tree(version_dir);
    move_back();
    return fail("local_runtime_executable_missing");
  }

  std::optional<PreviousVersion> previous;
  if (old_marker) {
    if (old_marker->version != component.version) {
      previous = PreviousVersion{old_marker->version, old_marker->exe_relpath};
    } else if (old_marker->previous_version && old_marker->previous_exe_relpath) {
      previous = PreviousVersion{*old_marker->previous_version, *old_marker->previous_exe_relpath};
    }
  }
  if (auto w = write_local_runtime_marker(data_root, component.version, component.exe_relpath, "ok", previous,
                                          std::nullopt, "ready");
      !w) {
    remove_tree(version_dir);
    move_back();
    return fail(w.error());
  }

  const auto info = inspect_local_runtime_install(data_root);
  if (info.status == "installed") {
    if (rollback) remove_tree(*rollback);
    (void)gc_runtime_versions(data_root);
    report(host, "installed", "本机语音识别组件已安装完成。", component.version);
    log_supervisor_line(host, fmt::format("INFO local_runtime_installed version={} signature_key={} source={}",
                                          component.version, manifest->signature_key_id,
                                          core::mask_url_for_log(manifest->source)));
    return {};
  }
  if (rollback) {
    remove_tree(version_dir);
    move_back();
  }
  const std::string code = info.detail.value_or("local_runtime_install_corrupt");
  if (old_marker) {
    std::optional<PreviousVersion> old_previous;
    if (old_marker->previous_version && old_marker->previous_exe_relpath) {
      old_previous = PreviousVersion{*old_marker->previous_version, *old_marker->previous_exe_relpath};
    }
    (void)write_local_runtime_marker(data_root, old_marker->version, old_marker->exe_relpath, "ok", old_previous,
                                     std::nullopt, "ready");
  } else {
    (void)clear_local_runtime_root(data_root);
  }
  return fail(code);
}

}  // namespace velto::runtime

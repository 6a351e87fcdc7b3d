#include "runtime/job_states.h"

#include "core/desktop_log.h"
#include "runtime/runtime_host.h"

namespace velto::runtime {

std::expected<void, std::string> run_job_body(const std::function<std::expected<void, std::string>()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("worker ended abnormally"));
  }
}

bool is_active_phase(std::string_view phase) {
  return phase == "downloading" || phase == "installing" || phase == "verifying";
}

LocalRuntimeInstallProgress local_runtime_job_snapshot(const RuntimeHost& host) {
  return with_job(host.local_job, [](InstallJob& j) { return j.progress; }).value_or(LocalRuntimeInstallProgress{});
}

std::expected<bool, std::string> try_local_runtime_job_busy(const RuntimeHost& host) {
  return with_job(host.local_job, [](InstallJob& j) { return is_active_phase(j.progress.phase); });
}

bool local_runtime_job_busy(const RuntimeHost& host) { return try_local_runtime_job_busy(host).value_or(false); }

bool cuda_job_busy(const RuntimeHost& host) {
  return with_job(host.cuda_job, [](InstallJob& j) { return j.cancel != nullptr && is_active_phase(j.progress.phase); })
      .value_or(false);
}

std::expected<void, std::string> set_local_runtime_cancel_flag(const RuntimeHost& host, core::CancelTokenPtr token) {
  return with_job(host.local_job, [&](InstallJob& j) { j.cancel = std::move(token); });
}

void clear_local_runtime_cancel_flag(const RuntimeHost& host, const core::CancelTokenPtr& token) {
  (void)with_job(host.local_job, [&](InstallJob& j) {
    if (j.cancel == token) j.cancel.reset();
  });
}

void report_runtime_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress) {
  if (host.observe_progress) host.observe_progress(progress);
  // The CUDA lock is taken and released before the runtime one: never both.
  if (cuda_job_busy(host)) {
    progress.message = gpu_progress_wording(progress.message);
    set_cuda_job_progress(host, std::move(progress));
    return;
  }
  (void)with_job(host.local_job, [&](InstallJob& j) { j.progress = std::move(progress); });
}

void report_local_runtime_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress) {
  if (host.observe_progress) host.observe_progress(progress);
  (void)with_job(host.local_job, [&](InstallJob& j) { j.progress = std::move(progress); });
}

void set_cuda_job_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress) {
  (void)with_job(host.cuda_job, [&](InstallJob& j) { j.progress = std::move(progress); });
}

LocalRuntimeInstallProgress cuda_sidecar_state_lock(const RuntimeHost& host) {
  return with_job(host.cuda_job, [](InstallJob& j) { return j.progress; }).value_or(LocalRuntimeInstallProgress{});
}

void cuda_sidecar_cancel_clear(const RuntimeHost& host, const core::CancelTokenPtr& token) {
  (void)with_job(host.cuda_job, [&](InstallJob& j) {
    if (j.cancel == token) j.cancel.reset();
  });
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::string gpu_progress_wording(std::string_view text) {
  std::string s(text);
  // The longer phrase first, or its "本机" would survive.
  replace_all(s, "本机语音识别组件", "GPU 加速组件");
  replace_all(s, "语音识别组件", "GPU 加速组件");
  replace_all(s, "下载GPU", "下载 GPU");
  replace_all(s, "续传GPU", "续传 GPU");
  replace_all(s, "复制GPU", "复制 GPU");
  return s;
}

void log_supervisor_line(const RuntimeHost& host, std::string_view text) {
  if (host.log_root) core::append_desktop_log(*host.log_root, text);
}

}  // namespace velto::runtime

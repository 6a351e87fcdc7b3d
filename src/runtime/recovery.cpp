/*
 * Verifies an installed runtime again, puts the previous version back or removes the installation,
 * keeping the marker on disk and the runtime job's progress in step with the result. The
 * revalidate and restore entry points refuse while a job is active, publish a "verifying" record,
 * store a cancel token and hand the work to host.spawn; clearing does its work before it returns.
 * On the worker, a job function calls the matching blocking function, which reads the marker,
 * verifies the executable and rewrites the marker. The job function then reports the final record
 * and drops its token. That final record ends the active phase, and until it is stored further
 * requests get "already_running".
 */
#include "runtime/recovery.h"

#include "runtime/health_check.h"
#include "runtime/inspection.h"
#include "runtime/runtime_folders.h"
#include "runtime/runtime_host.h"

#include <system_error>

namespace velto::runtime {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
  // The error_code form makes a missing or unreadable path a plain false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

VerifyOptions verify_options(const RuntimeHost& host) {
  VerifyOptions o;
  o.deadline = host.verify_deadline;
  return o;
}

std::expected<void, std::string> verify(const RuntimeHost& host, const fs::path& data_root, const fs::path& exe,
                                        const core::CancelToken& cancel) {
  return verify_installed_runtime(exe, data_root / "models", &cancel, verify_options(host));
}

std::optional<PreviousVersion> previous_pair(const LocalRuntimeMarker& m) {
  // Half a pair counts as none: a version without its executable path could not be started.
  if (!m.previous_version || !m.previous_exe_relpath) return std::nullopt;
  return PreviousVersion{*m.previous_version, *m.previous_exe_relpath};
}

// Runs a blocking body, turning an escaping exception into its text.
template <typename Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  // fn has to return a std::expected with a string error, since the handlers return
  // std::unexpected. Catching here lets the job go on to its final report and clear its token.
  try {
    return fn();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("worker ended abnormally"));
  }
}

// The parameters are copies because the job outlives the call that started it. Every path must
// reach a final report, or the phase stays at "verifying" and blocks later actions.
void revalidate_job(RuntimeHost host, fs::path data_root, core::CancelTokenPtr cancel) {
  RevalidateOutcome out;
  try {
    out = revalidate_install_blocking(host, data_root, *cancel);
  } catch (const std::exception& e) {
    out = {RevalidateOutcome::Kind::kFailed, e.what()};
  } catch (...) {
    out = {RevalidateOutcome::Kind::kFailed, "worker ended abnormally"};
  }
  // out.text holds the version now in use for the first two kinds and the error code or exception
  // text for kFailed.
  switch (out.kind) {
    case RevalidateOutcome::Kind::kRevalidated:
      report_local_runtime_progress(host, {"installed", "本机语音识别组件验证通过。", {}, {}, out.text, {}});
      log_supervisor_line(host, "INFO local_runtime_revalidated version=" + out.text);
      break;
    case RevalidateOutcome::Kind::kRolledBack:
      // A rollback is reported as "installed" with the restored version, since a working runtime
      // is in place again.
      report_local_runtime_progress(
          host, {"installed", "新版本验证失败，已自动恢复上一版本（" + out.text + "）。", {}, {}, out.text, {}});
      log_supervisor_line(host, "INFO local_runtime_auto_rollback version=" + out.text);
      break;
    case RevalidateOutcome::Kind::kFailed:
      report_local_runtime_progress(host, {"error", "本机语音识别组件验证失败。", {}, {}, {}, out.text});
      log_supervisor_line(host, "ERROR local_runtime_revalidate_failed " + out.text);
      break;
  }
  // The final report above already lets a new job start, so this job passes its own token to avoid
  // removing the newer one.
  clear_local_runtime_cancel_flag(host, cancel);
}

struct RestoreTexts {
  std::string success_message;
  std::string failure_message;
  std::string success_log;
  std::string failure_log;
};

void restore_previous_job(RuntimeHost host, fs::path data_root, core::CancelTokenPtr cancel, RestoreTexts texts) {
  const auto r = guarded([&] { return restore_previous_blocking(host, data_root, *cancel); });
  if (r) {
    report_local_runtime_progress(host, {"installed", texts.success_message, {}, {}, *r, {}});
    log_supervisor_line(host, texts.success_log + " version=" + *r);
  } else {
    report_local_runtime_progress(host, {"error", texts.failure_message, {}, {}, {}, r.error()});
    log_supervisor_line(host, texts.failure_log + " " + r.error());
  }
  clear_local_runtime_cancel_flag(host, cancel);
}

}  // namespace

// Verifies the version the marker names and records the result. On failure it first tries the
// previous version, and only if that does not work may it mark the current one corrupt.
RevalidateOutcome revalidate_install_blocking(const RuntimeHost& host, const fs::path& data_root,
                                              const core::CancelToken& cancel) {
  using Kind = RevalidateOutcome::Kind;
  const auto marker = read_local_runtime_marker(data_root);
  if (!marker) return {Kind::kFailed, "local_runtime_not_revalidatable"};
  const fs::path exe = runtime_version_dir(data_root, marker->version) / marker->exe_relpath;
  if (!is_regular(exe)) return {Kind::kFailed, "local_runtime_executable_missing"};
  auto result = verify(host, data_root, exe, cancel);
  // A transient failure gets exactly one more run, whose result stands. "cancelled" is tested
  // separately so that a stop request is not answered with a second verification.
  if (!result && result.error() != "cancelled" && is_transient_verify_failure(result.error())) {
    result = verify(host, data_root, exe, cancel);
  }
  if (result) {
    // The previous pair is passed on so that a later restore still has its target.
    if (auto w = write_local_runtime_marker(data_root, marker->version, marker->exe_relpath, "ok",
                                            previous_pair(*marker), std::nullopt, "ready");
        !w) {
      return {Kind::kFailed, w.error()};
    }
    return {Kind::kRevalidated, marker->version};
  }
  const std::string code = result.error();
  // The rollback's own error is dropped; whether it was skipped or tried and failed, the caller
  // gets the code of the original verification.
  if (auto restored = auto_rollback_to_previous(host, data_root, cancel, code, marker->version)) {
    return {Kind::kRolledBack, *restored};
  }
  // A transient failure does not show that the files are bad, so the marker is left as it was. The
  // result of the write is ignored because the verification code is returned either way.
  if (!is_transient_verify_failure(code)) {
    (void)write_local_runtime_marker(data_root, marker->version, marker->exe_relpath, "corrupt",
                                     previous_pair(*marker), code, "verifying");
  }
  return {Kind::kFailed, code};
}

std::expected<std::string, std::string> restore_previous_blocking(const RuntimeHost& host, const fs::path& data_root,
                                                                  const core::CancelToken& cancel) {
  const auto marker = read_local_runtime_marker(data_root);
  if (!marker) return std::unexpected(std::string("local_runtime_not_restorable"));
  if (!marker->previous_version || !marker->previous_exe_relpath) {
    return std::unexpected(std::string("local_runtime_no_previous"));
  }
  const std::string& prev = *marker->previous_version;
  const std::string& prev_exe = *marker->previous_exe_relpath;
  // The name comes from the marker and is about to become part of a path, so it must be a plain
  // version folder name. A refused name gets the same code as a missing executable.
  if (!is_runtime_version_name(prev)) return std::unexpected(std::string("local_runtime_previous_missing"));
  const fs::path exe = runtime_version_dir(data_root, prev) / prev_exe;
  if (!is_regular(exe)) return std::unexpected(std::string("local_runtime_previous_missing"));
  // Verification comes before any change to the marker, so a previous version that does not work
  // leaves the current one selected.
  if (auto v = verify(host, data_root, exe, cancel); !v) return std::unexpected(v.error());
  // The two versions swap places: with 1.1 current and 1.0 previous, the marker ends with 1.0
  // current and 1.1 previous, and a second restore goes back to 1.1. No files are moved.
  if (auto w = write_local_runtime_marker(data_root, prev, prev_exe, "ok",
                                          PreviousVersion{marker->version, marker->exe_relpath}, std::nullopt, "ready");
      !w) {
    return std::unexpected(w.error());
  }
  return prev;
}

std::expected<std::string, std::string> auto_rollback_to_previous(const RuntimeHost& host, const fs::path& data_root,
                                                                  const core::CancelToken& cancel,
                                                                  const std::string& code,
                                                                  const std::optional<std::string>& failed_version) {
  // The marker is read again here rather than taken from the caller, so the comparison below uses
  // what is on disk now.
  const auto marker = read_local_runtime_marker(data_root);
  if (!marker) return std::unexpected(marker.error());
  // Rolls back only for a lasting verification failure of the version the marker names. If 1.2
  // failed while the marker names 1.1, swapping would replace an installation that was not the one
  // tested. The order matters: the test for an absent failed_version guards the dereference after
  // it.
  const bool refuse = code == "cancelled" || is_transient_verify_failure(code) ||
                      !code.starts_with("local_runtime_verify_") || !marker->previous_version ||
                      marker->previous_version->empty() || !marker->previous_exe_relpath || !failed_version ||
                      *failed_version != marker->version;
  if (refuse) return std::unexpected(std::string("local_runtime_auto_rollback_skipped"));
  return restore_previous_blocking(host, data_root, cancel);
}

std::expected<LocalRuntimeActionResult, std::string> local_runtime_revalidate_install(const RuntimeHost& host,
                                                                                      const fs::path& data_root) {
  const auto busy = try_local_runtime_job_busy(host);
  // A missing or poisoned state is returned as an error, so it is not mistaken for an idle job.
  if (!busy) return std::unexpected(busy.error());
  if (*busy) return LocalRuntimeActionResult{false, "already_running"};
  const auto info = inspect_local_runtime_install(data_root);
  // No executable path means there is nothing to verify; the reason separates a damaged
  // installation from an absent one.
  if (!info.executable_path) {
    return LocalRuntimeActionResult{false, info.status == "corrupt" ? "not_revalidatable" : "not_installed"};
  }
  // Published here and not on the worker, so a request that arrives before the worker starts
  // already finds the job busy.
  report_local_runtime_progress(host, {"verifying", "正在重新验证本机语音识别组件…", {}, {}, info.version, {}});
  auto token = std::make_shared<core::CancelToken>();
  // The token is stored before the spawn: a cancel request can then reach the worker from its
  // start, and a quick worker cannot clear the token before it has been set.
  if (auto s = set_local_runtime_cancel_flag(host, token); !s) return std::unexpected(s.error());
  // Everything is captured by value because host and data_root are references that may be gone
  // once this call returns.
  host.spawn([host, data_root, token] { revalidate_job(host, data_root, token); });
  return LocalRuntimeActionResult{true, std::nullopt};
}

std::expected<LocalRuntimeActionResult, std::string> local_runtime_restore_previous(const RuntimeHost& host,
                                                                                    const fs::path& data_root) {
  const auto busy = try_local_runtime_job_busy(host);
  if (!busy) return std::unexpected(busy.error());
  if (*busy) return LocalRuntimeActionResult{false, "already_running"};
  const auto info = inspect_local_runtime_install(data_root);
  // Only a quick test for a sensible refusal; the worker checks the previous version's name and
  // executable before using them.
  if (!info.previous_version) return LocalRuntimeActionResult{false, "no_previous"};
  report_local_runtime_progress(host,
                          {"verifying", "正在恢复上一版本的本机语音识别组件…", {}, {}, info.previous_version, {}});
  auto token = std::make_shared<core::CancelToken>();
  if (auto s = set_local_runtime_cancel_flag(host, token); !s) return std::unexpected(s.error());
  RestoreTexts texts{"已恢复上一版本的本机语音识别组件。", "恢复上一版本的本机语音识别组件失败。",
                     "INFO local_runtime_restored_previous", "ERROR local_runtime_restore_previous_failed"};
  host.spawn([host, data_root, token, texts] { restore_previous_job(host, data_root, token, texts); });
  return LocalRuntimeActionResult{true, std::nullopt};
}

std::expected<LocalRuntimeActionResult, std::string> local_runtime_clear_install(const RuntimeHost& host,
                                                                                 const fs::path& data_root) {
  const auto busy = try_local_runtime_job_busy(host);
  if (!busy) return std::unexpected(busy.error());
  if (*busy) return LocalRuntimeActionResult{false, "already_running"};
  // With nothing to remove, the progress is still reset to the idle record, so an old "installed"
  // or "error" does not linger.
  if (!runtime_root_exists(data_root)) {
    report_local_runtime_progress(host, {});
    return LocalRuntimeActionResult{false, "not_installed"};
  }
  // The child process is stopped first so that it is not running from the folder being deleted.
  asr::sidecar_child_stop(host.companion);
  if (auto c = clear_local_runtime_root(data_root); !c) return std::unexpected(c.error());
  // Reached only after the removal succeeded; on failure the earlier progress record stays.
  report_local_runtime_progress(host, {});
  log_supervisor_line(host, "INFO local_runtime_cleared");
  return LocalRuntimeActionResult{true, std::nullopt};
}

}  // namespace velto::runtime

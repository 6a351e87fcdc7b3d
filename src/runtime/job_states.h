#pragma once
// The runtime and CUDA install jobs as the front end polls them: one managed
// state per job kind (its last progress record and the cancel token of the
// job that holds it), the busy tests that keep the two jobs apart, and the
// one reporting path every install step writes through.
#include "core/cancel.h"
#include "core/guarded.h"
#include "runtime/install_payloads.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace velto::runtime {

struct InstallJob {
  LocalRuntimeInstallProgress progress;  // starts as the idle record
  core::CancelTokenPtr cancel;           // held while a job of this kind runs
};

struct LocalRuntimeJobState {
  core::Guarded<InstallJob> job;
};

struct CudaSidecarJobState {
  core::Guarded<InstallJob> job;
};

inline constexpr std::string_view kLocalStateMissing = "local_runtime_state_missing";
inline constexpr std::string_view kLocalStatePoisoned = "local_runtime_state_poisoned";
inline constexpr std::string_view kCudaStateMissing = "asr_cuda_state_missing";
inline constexpr std::string_view kCudaStatePoisoned = "asr_cuda_state_poisoned";

// "downloading", "installing" and "verifying", exactly.
bool is_active_phase(std::string_view phase);

struct RuntimeHost;

// Runs fn(InstallJob&) under the job's lock; the error is the state's
// missing or poisoned text.
template <typename State, typename Fn>
auto with_job(const std::shared_ptr<State>& state, Fn&& fn)
    -> std::expected<std::invoke_result_t<Fn&, InstallJob&>, std::string> {
  constexpr bool kLocal = std::is_same_v<State, LocalRuntimeJobState>;
  if (!state) return std::unexpected(std::string(kLocal ? kLocalStateMissing : kCudaStateMissing));
  auto r = state->job.with(fn);
  if (!r) return std::unexpected(std::string(kLocal ? kLocalStatePoisoned : kCudaStatePoisoned));
  if constexpr (std::is_void_v<std::invoke_result_t<Fn&, InstallJob&>>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// Claims the job for a new run unless one is active: the run's cancel token
// and its first "downloading" record. false when a run holds it.
template <typename State>
std::expected<bool, std::string> claim_job(const std::shared_ptr<State>& state, const core::CancelTokenPtr& token,
                                           std::string first_message) {
  return with_job(state, [&](InstallJob& j) {
    if (is_active_phase(j.progress.phase)) return false;
    j.cancel = token;
    j.progress = {"downloading", std::move(first_message), {}, {}, {}, {}};
    return true;
  });
}

// Asks the running job to stop; false when none holds a token.
template <typename State>
std::expected<bool, std::string> cancel_job(const std::shared_ptr<State>& state) {
  return with_job(state, [](InstallJob& j) {
    if (!j.cancel) return false;
    j.cancel->cancel();
    return true;
  });
}

// Runs a job's body on its worker; an escaping exception becomes its error,
// so the job always ends with a record.
std::expected<void, std::string> run_job_body(const std::function<std::expected<void, std::string>()>& body);

// The runtime job's progress; the idle record when the state is missing or poisoned.
LocalRuntimeInstallProgress local_runtime_job_snapshot(const RuntimeHost& host);
// Whether the runtime job's phase is active; the lock texts as errors.
std::expected<bool, std::string> try_local_runtime_job_busy(const RuntimeHost& host);
// The same, false when the state is missing or poisoned.
bool local_runtime_job_busy(const RuntimeHost& host);
// The CUDA job holds a cancel token and its phase is active.
bool cuda_job_busy(const RuntimeHost& host);
std::expected<void, std::string> set_local_runtime_cancel_flag(const RuntimeHost& host, core::CancelTokenPtr token);
// Drops the ended job's token; a token a newer job has stored meanwhile stays.
void clear_local_runtime_cancel_flag(const RuntimeHost& host, const core::CancelTokenPtr& token);

// Replaces all six fields of the job's progress: the CUDA job's (with GPU
// wording) while that job is busy, else the runtime job's. Never fails; a
// report that cannot be stored is dropped.
void report_runtime_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress);
// Replaces the runtime job's progress whatever the CUDA job does: for the
// runtime's own revalidate, restore and clear, which the CUDA job does not shut out.
void report_local_runtime_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress);
// Replaces the CUDA job's progress, keeping its cancel token.
void set_cuda_job_progress(const RuntimeHost& host, LocalRuntimeInstallProgress progress);
// The CUDA job's progress; the idle record when the state is missing or poisoned.
LocalRuntimeInstallProgress cuda_sidecar_state_lock(const RuntimeHost& host);
void cuda_sidecar_cancel_clear(const RuntimeHost& host, const core::CancelTokenPtr& token);

// The runtime component's words turned into the GPU component's.
std::string gpu_progress_wording(std::string_view text);

}  // namespace velto::runtime

#pragma once
// Supervision of the companion: the supervisor record and the launch
// report, the child this process started, the launch (adopt a healthy
// companion of the current build or start the candidate executables in
// turn), the restart, the warm-up, the watchdog with its idle stop, the
// listener clean-up of the port and the development launch.
//
// Every operation takes a SidecarHost: the managed states as the
// application registered them (any may be missing) and the data root.
#include "asr/asr_states.h"
#include "core/app_state.h"
#include "core/state_registry.h"
#include "platform/port_listeners.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

struct SidecarHost {
  std::shared_ptr<SidecarChildState> child;
  std::shared_ptr<BundledLaunchReportState> report;
  std::shared_ptr<AsrSupervisorState> supervisor;
  std::shared_ptr<core::AppState> app_state;
  std::optional<std::filesystem::path> data_root() const;
};
// The host of the states registered so far.
SidecarHost make_sidecar_host(const core::StateRegistry& states);

// ---- supervisor record and launch report --------------------------------

void supervisor_set_phase(const SidecarHost& host, SupervisorPhase phase);
void supervisor_mark_warming(const SidecarHost& host, const std::filesystem::path& exe);
void supervisor_mark_ready_managed(const SidecarHost& host, const std::filesystem::path& exe,
                                   const std::optional<std::filesystem::path>& data_root,
                                   std::optional<std::uint32_t> pid);
void supervisor_mark_adopted(const SidecarHost& host);
void supervisor_mark_unmanaged(const SidecarHost& host);
void supervisor_mark_degraded(const SidecarHost& host, std::string_view code);
void supervisor_set_error_code(const SidecarHost& host, std::string_view code);
void supervisor_begin_restart(const SidecarHost& host);
void supervisor_mark_warmup_completed(const SidecarHost& host);
void supervisor_refresh_flags(const SidecarHost& host);

// A copy; a fresh record when the state is missing or poisoned.
AsrSupervisorSnapshot supervisor_snapshot(const SidecarHost& host);
// The command's read: a poisoned record is replaced by a fresh one.
AsrSupervisorSnapshot asr_supervisor_snapshot(AsrSupervisorState& state);
BundledAsrLaunchReport bundled_launch_report_snapshot(BundledLaunchReportState& state);
BundledAsrLaunchReport launch_report_from(const AsrSupervisorSnapshot& record);
std::string launch_error_detail(std::string_view code);
// Fills the preparation fields of a copy for the diagnostics.
void prepare_status_snapshot(AsrSupervisorSnapshot& record);

// ---- the child and the port ---------------------------------------------

void sidecar_child_stop(const SidecarHost& host);
// At exit: no further child is started, then this process's child is stopped.
void sidecar_close_for_exit(const SidecarHost& host);
void discard_sidecar_child(const SidecarHost& host);
bool sidecar_child_exited(const SidecarHost& host);
void reap_exited_sidecar_child(const SidecarHost& host);
std::optional<std::uint32_t> sidecar_child_pid(const SidecarHost& host);

// Ends every process of this user listening on 127.0.0.1:port (SIGTERM,
// 400 ms, SIGKILL), never this process; the pids go to the log.
std::expected<void, std::string> kill_loopback_asr_listeners(int port,
                                                            const std::optional<std::filesystem::path>& data_root,
                                                            platform::PortListenerSystem& system);
std::expected<void, std::string> kill_loopback_asr_listeners(int port,
                                                            const std::optional<std::filesystem::path>& data_root);

// ---- launch, restart ----------------------------------------------------

// VELTO_TEST_NO_COMPANION "1": the suite's switch for every test that does
// not hold the companion's port. The application then never probes,
// starts, adopts, restarts or ends anything on 8741 by itself: no start-up
// launch, no watchdog, the start, retry and restart do nothing, the
// development launch and the port clean-up refuse.
bool companion_supervision_disabled();

// "velto-" and a new UUID v4: 42 characters.
std::string new_local_token();
// Runs the launch and then starts the watchdog, on a thread of its own.
void startup_sidecar_task(const SidecarHost& host);
void launch_bundled_sidecar_locked(const SidecarHost& host);
void launch_bundled_sidecar(const SidecarHost& host);  // the launch lock held
void restart_bundled_sidecar(const SidecarHost& host);
// The development launch with VELTO_SKIP_BUNDLED_ASR "1", else the restart.
std::expected<void, std::string> retry_bundled_sidecar(const SidecarHost& host);

// ---- warm-up, watchdog, idle stop ----------------------------------------

// "0" or "false" in any case turns it off; anything else (or unset) is on.
bool asr_switch_on(const char* value);
// Unsigned decimal ("+" allowed); invalid: 30; below 6: 5.
std::uint64_t watchdog_period_sec(const char* value);
// Parsed like the period; invalid or empty: 900; 0 turns the idle stop off.
std::uint64_t idle_stop_sec(const char* value);
// Whether the idle stop ends a ready companion now: idle since the later of
// its start (the record's lastActivityMs, moved on by every spawn, restart
// and adoption) and its last request.
bool idle_stop_due(const AsrSupervisorSnapshot& record, std::uint64_t last_request_ms, std::uint64_t now_ms,
                   std::uint64_t limit_sec);

void start_sidecar_warmup(const SidecarHost& host);
void sidecar_warmup_request(const SidecarHost& host);
void start_sidecar_watchdog(const SidecarHost& host);
void sidecar_watchdog_tick(const SidecarHost& host);
bool supervisor_health_check(const SidecarHost& host);

// ---- development launch --------------------------------------------------

std::optional<std::filesystem::path> find_dev_repo_root();
std::expected<void, std::string> launch_source_tree_sidecar(const SidecarHost& host);

}  // namespace velto::asr

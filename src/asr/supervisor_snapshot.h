#pragma once
// The companion supervisor's state as the front end reads it, and the report
// of the last launch of the bundled companion.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::uint16_t kLoopbackPort = 8741;

enum class SupervisorPhase : std::uint8_t {
  kIdle = 0,
  kUnmanaged = 1,
  kProbing = 2,
  kStopping = 3,
  kSpawning = 4,
  kWarming = 5,
  kReady = 6,
  kDegraded = 7,
  kStopped = 8,
};
std::string_view to_text(SupervisorPhase p);

enum class ExecutableSource : std::uint8_t {
  kNone = 0,
  kBundledMedia = 1,
  kLrcInstalled = 2,
  kDevSource = 3,
  kExternalListener = 4,
};
std::string_view to_text(ExecutableSource s);

// kUnprobed (no port check yet) leaves `portStatus` out of the snapshot.
enum class PortStatus : std::uint8_t { kFree = 0, kVeltoAsr = 1, kForeign = 2, kUnprobed = 3 };
std::string_view to_text(PortStatus s);  // "" for kUnprobed

struct AsrSupervisorSnapshot {
  std::string runtime_session_id;
  std::uint64_t launch_generation = 0;
  SupervisorPhase phase = SupervisorPhase::kIdle;
  ExecutableSource executable_source = ExecutableSource::kNone;
  std::optional<std::uint32_t> managed_child_pid;
  std::uint16_t loopback_port = kLoopbackPort;
  PortStatus port_status = PortStatus::kUnprobed;
  bool health_fresh = false;
  bool local_token_managed = false;
  std::uint64_t last_transition_ms = 0;
  std::optional<std::string> last_error_code;
  std::optional<std::string> active_executable;
  bool warmup_completed = false;
  std::uint64_t last_activity_ms = 0;
  std::optional<std::string> prepare_phase;
  std::optional<std::string> prepare_job_id;
  std::optional<std::string> lrc_install_phase;

  // The state of a newly created supervisor: a new session id, both instants
  // now, everything else at its start value.
  static AsrSupervisorSnapshot fresh();
};
// Ten keys always, each of the seven optional ones only when held (the port
// status once a check gave one).
constexpr auto json_struct(core::jr::Tag<AsrSupervisorSnapshot>) {
  using S = AsrSupervisorSnapshot;
  namespace jr = core::jr;
  return jr::describe<S>(
      "AsrSupervisorSnapshot", jr::UnknownKeys::kIgnore, jr::required<&S::runtime_session_id>("runtimeSessionId"),
      jr::required<&S::launch_generation>("launchGeneration"),
      jr::required<&S::phase, jr::EnumText<SupervisorPhase, to_text, 9>>("phase"),
      jr::required<&S::executable_source, jr::EnumText<ExecutableSource, to_text, 5>>("executableSource"),
      jr::optional<&S::managed_child_pid>("managedChildPid").omit_when_absent(),
      jr::required<&S::loopback_port>("loopbackPort"),
      jr::optional<&S::port_status, jr::EnumText<PortStatus, to_text, 4>>("portStatus").omit_when_absent(),
      jr::required<&S::health_fresh>("healthFresh"), jr::required<&S::local_token_managed>("localTokenManaged"),
      jr::required<&S::last_transition_ms>("lastTransitionMs"),
      jr::optional<&S::last_error_code>("lastErrorCode").omit_when_absent(),
      jr::optional<&S::active_executable>("activeExecutable").omit_when_absent(),
      jr::required<&S::warmup_completed>("warmupCompleted"), jr::required<&S::last_activity_ms>("lastActivityMs"),
      jr::optional<&S::prepare_phase>("preparePhase").omit_when_absent(),
      jr::optional<&S::prepare_job_id>("prepareJobId").omit_when_absent(),
      jr::optional<&S::lrc_install_phase>("lrcInstallPhase").omit_when_absent());
}

struct BundledAsrLaunchReport {
  bool attempted = false;
  bool success = false;
  std::optional<std::string> detail;
};
constexpr auto json_struct(core::jr::Tag<BundledAsrLaunchReport>) {
  using S = BundledAsrLaunchReport;
  namespace jr = core::jr;
  return jr::describe<S>("BundledAsrLaunchReport", jr::UnknownKeys::kIgnore, jr::required<&S::attempted>("attempted"),
                         jr::required<&S::success>("success"),
                         jr::optional<&S::detail>("detail").omit_when_absent());
}

}  // namespace velto::asr

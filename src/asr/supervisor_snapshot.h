#pragma once
// The companion supervisor's state as the front end reads it, and the report
// of the last launch of the bundled companion.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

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
// Ten keys always, each of the seven optional ones only when held.
OJson to_json(const AsrSupervisorSnapshot& s);

struct BundledAsrLaunchReport {
  bool attempted = false;
  bool success = false;
  std::optional<std::string> detail;
};
OJson to_json(const BundledAsrLaunchReport& r);

}  // namespace velto::asr

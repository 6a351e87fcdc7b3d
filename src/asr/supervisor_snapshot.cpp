/*
 * Supplies the texts that stand for the supervisor's enums in the snapshot's JSON, and the record
 * a new supervisor starts from. The header's descriptor table pairs these functions with
 * enumerator counts (9, 5 and 4), so a new enumerator needs a case here and a higher count there.
 */
#include "asr/supervisor_snapshot.h"

#include "core/time.h"
#include "core/uuid.h"

namespace velto::asr {

std::string_view to_text(SupervisorPhase p) {
  switch (p) {
    case SupervisorPhase::kIdle: return "idle";
    case SupervisorPhase::kUnmanaged: return "unmanaged";
    case SupervisorPhase::kProbing: return "probing";
    case SupervisorPhase::kStopping: return "stopping";
    case SupervisorPhase::kSpawning: return "spawning";
    case SupervisorPhase::kWarming: return "warming";
    case SupervisorPhase::kReady: return "ready";
    case SupervisorPhase::kDegraded: return "degraded";
    case SupervisorPhase::kStopped: return "stopped";
  }
  // Reached only by a value outside the enumerators, such as a cast 9; without a default label,
  // compilers can warn about a forgotten case.
  return "idle";
}

std::string_view to_text(ExecutableSource s) {
  switch (s) {
    case ExecutableSource::kNone: return "none";
    case ExecutableSource::kBundledMedia: return "bundled_media";
    case ExecutableSource::kLrcInstalled: return "lrc_installed";
    case ExecutableSource::kDevSource: return "dev_source";
    case ExecutableSource::kExternalListener: return "external_listener";
  }
  return "none";
}

std::string_view to_text(PortStatus s) {
  switch (s) {
    case PortStatus::kFree: return "free";
    case PortStatus::kVeltoAsr: return "velto_asr";
    case PortStatus::kForeign: return "foreign";
    case PortStatus::kUnprobed: return "";
  }
  return "";
}

AsrSupervisorSnapshot AsrSupervisorSnapshot::fresh() {
  AsrSupervisorSnapshot s;
  s.runtime_session_id = new_uuid_v4();
  // One clock reading serves both instants, so they start out equal.
  const auto now = static_cast<std::uint64_t>(now_ms());
  s.last_transition_ms = now;
  s.last_activity_ms = now;
  return s;
}

}  // namespace velto::asr

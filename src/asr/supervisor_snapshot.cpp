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
  const auto now = static_cast<std::uint64_t>(now_ms());
  s.last_transition_ms = now;
  s.last_activity_ms = now;
  return s;
}

OJson to_json(const AsrSupervisorSnapshot& s) {
  OJson j;
  j["runtimeSessionId"] = s.runtime_session_id;
  j["launchGeneration"] = s.launch_generation;
  j["phase"] = to_text(s.phase);
  j["executableSource"] = to_text(s.executable_source);
  put_if_set(j, "managedChildPid", s.managed_child_pid);
  j["loopbackPort"] = s.loopback_port;
  if (s.port_status != PortStatus::kUnprobed) j["portStatus"] = to_text(s.port_status);
  j["healthFresh"] = s.health_fresh;
  j["localTokenManaged"] = s.local_token_managed;
  j["lastTransitionMs"] = s.last_transition_ms;
  put_if_set(j, "lastErrorCode", s.last_error_code);
  put_if_set(j, "activeExecutable", s.active_executable);
  j["warmupCompleted"] = s.warmup_completed;
  j["lastActivityMs"] = s.last_activity_ms;
  put_if_set(j, "preparePhase", s.prepare_phase);
  put_if_set(j, "prepareJobId", s.prepare_job_id);
  put_if_set(j, "lrcInstallPhase", s.lrc_install_phase);
  return j;
}

OJson to_json(const BundledAsrLaunchReport& r) {
  OJson j;
  j["attempted"] = r.attempted;
  j["success"] = r.success;
  put_if_set(j, "detail", r.detail);
  return j;
}

}  // namespace velto::asr

#pragma once
// Managed states of the local speech-recognition companion.
#include "asr/supervisor_snapshot.h"
#include "core/guarded.h"
#include "core/process.h"

#include <atomic>
#include <optional>

namespace velto::asr {

// The companion process this process started (an adopted one is not held).
struct SidecarChild {
  core::ChildProcess process;
};
struct SidecarChildState {
  core::Guarded<std::optional<SidecarChild>> child;
  // Set at exit, before the child is stopped: a launch still waiting for a
  // candidate's health must not leave a new child behind.
  std::atomic<bool> closed{false};
};

struct BundledLaunchReportState {
  core::Guarded<BundledAsrLaunchReport> report;
};

inline AsrSupervisorSnapshot new_asr_supervisor_record() { return AsrSupervisorSnapshot::fresh(); }

struct AsrSupervisorState {
  core::Guarded<AsrSupervisorSnapshot> record{new_asr_supervisor_record()};
};

}  // namespace velto::asr

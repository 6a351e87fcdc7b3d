#pragma once
// Managed states of the runtime and CUDA-companion download/install jobs.
#include "core/guarded.h"
#include "runtime/install_payloads.h"

#include <atomic>
#include <memory>

namespace velto::runtime {

struct InstallJob {
  LocalRuntimeInstallProgress progress;  // starts as the idle record
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct LocalRuntimeJobState {
  core::Guarded<InstallJob> job;
};

struct CudaSidecarJobState {
  core::Guarded<InstallJob> job;
};

}  // namespace velto::runtime

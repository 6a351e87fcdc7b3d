#pragma once
// The running application as the runtime jobs see it. The command layer
// fills it from the managed states; tests fill it with their own doubles.
#include "asr/supervisor.h"
#include "runtime/job_states.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velto::runtime {

struct RuntimeHost {
  // Null when the state was never registered.
  std::shared_ptr<LocalRuntimeJobState> local_job;
  std::shared_ptr<CudaSidecarJobState> cuda_job;
  // The data root of the application state, when it is registered: where
  // the jobs' log lines go.
  std::optional<std::filesystem::path> log_root;
  // Starts a job's task on the application's worker pool.
  std::function<void(std::function<void()>)> spawn;
  // The companion's supervision (clearing the runtime stops the companion
  // this application started, which may run from it).
  asr::SidecarHost companion;
  // Free bytes of the volume of a folder; the platform's query unless replaced.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
  // Sees every progress report as it is stored (tests follow a job with it).
  std::function<void(const LocalRuntimeInstallProgress&)> observe_progress;
  // How long a health check waits for a healthy answer.
  std::chrono::milliseconds verify_deadline{90'000};
};

// A desktop-log line through the application state; nothing when it is not registered.
void log_supervisor_line(const RuntimeHost& host, std::string_view text);

}  // namespace velto::runtime

// The local runtime installation and the CUDA build of the companion:
// start, cancel, recover and diagnose, each polled by the front end.
#include "asr/supervisor.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "runtime/cuda_install.h"
#include "runtime/diagnose.h"
#include "runtime/install_job.h"
#include "runtime/recovery.h"
#include "runtime/runtime_host.h"

#include <thread>

namespace velto::ipc {

namespace {

using core::AppState;

// Builds a fresh host for each call from the states the context can find. Lookups use find_state,
// so a handle may be empty; the log root is set only when the app state exists.
runtime::RuntimeHost runtime_host(const CommandContext& c) {
  runtime::RuntimeHost h;
  h.local_job = c.find_state<runtime::LocalRuntimeJobState>();
  h.cuda_job = c.find_state<runtime::CudaSidecarJobState>();
  auto app_state = c.find_state<AppState>();
  if (app_state) h.log_root = app_state->app_data_root;
  h.spawn = c.app().spawn;
  // When the app supplies no spawn hook, each task gets its own detached thread. Nothing joins
  // that thread, so a task must own or share whatever it uses and must not refer to the handler's
  // locals.
  if (!h.spawn) h.spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  // The members are filled by position: child, launch report, supervisor, app state. Reordering
  // SidecarHost's fields means reordering these too.
  h.companion = asr::SidecarHost{c.find_state<asr::SidecarChildState>(), c.find_state<asr::BundledLaunchReportState>(),
                                 c.find_state<asr::AsrSupervisorState>(), app_state};
  return h;
}

}  // namespace

void register_runtime_commands(CommandTable& t) {
  // The host brings the job state and the spawn hook, and the data root is passed separately.
  t.add_sync("local_runtime_download_sidecar", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_download_sidecar(runtime_host(c), st->app_data_root));
  });
  // Cancelling needs only the host, which already holds the job's state.
  t.add_sync("local_runtime_cancel_download",
             [](CommandContext& c) { return answer(runtime::local_runtime_cancel_download(runtime_host(c))); });
  t.add_sync("local_runtime_revalidate_install", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_revalidate_install(runtime_host(c), st->app_data_root));
  });
  t.add_sync("local_runtime_restore_previous", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_restore_previous(runtime_host(c), st->app_data_root));
  });
  // Like the other synchronous commands here, this one is not in kReadOnly, so it does not run
  // beside the serial thread.
  t.add_sync("local_runtime_clear_install", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_clear_install(runtime_host(c), st->app_data_root));
  });
  t.add_async("local_runtime_diagnose", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_diagnose(runtime_host(c), st->app_data_root));
  });
  // Asynchronous: the manifest fetch must not hold up the command thread.
  t.add_async("asr_cuda_sidecar_status", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return reply::ok(runtime::to_json(runtime::asr_cuda_sidecar_status(runtime_host(c), st->app_data_root)));
  });
  // The CUDA build has its own job state in the host, apart from the local runtime's, which is why
  // it has its own start and cancel commands.
  t.add_sync("asr_download_cuda_sidecar", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::asr_download_cuda_sidecar(runtime_host(c), st->app_data_root));
  });
  t.add_sync("asr_cancel_cuda_sidecar_download",
             [](CommandContext& c) { return answer(runtime::asr_cancel_cuda_sidecar_download(runtime_host(c))); });
}

}  // namespace velto::ipc

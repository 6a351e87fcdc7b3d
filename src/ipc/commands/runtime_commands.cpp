// The local runtime installation and the CUDA build of the companion:
// start, cancel, recover and diagnose, each polled by the front end.
#include "asr/asr_prefs.h"
#include "asr/asr_states.h"
#include "asr/local_token.h"
#include "core/app_state.h"
#include "core/build_info.h"
#include "core/text.h"
#include "core/time.h"
#include "ipc/commands/registry.h"
#include "runtime/cuda_install.h"
#include "runtime/diagnose.h"
#include "runtime/install_job.h"
#include "runtime/recovery.h"
#include "runtime/runtime_host.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace velto::ipc {

namespace {

namespace fs = std::filesystem;
using core::AppState;

// A regular file (links followed) of at least `min_size` bytes.
bool regular_file_of(const fs::path& p, off_t min_size) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= min_size;
}

// The companion engine's services as the runtime installation uses them.
runtime::CompanionServices companion_services(const CommandContext& c) {
  runtime::CompanionServices s;
  auto child = c.find_state<asr::SidecarChildState>();
  auto supervisor = c.find_state<asr::AsrSupervisorState>();
  s.sidecar_child_stop = [child, supervisor] {
    auto set_phase = [&](asr::SupervisorPhase phase) {
      if (supervisor) {
        (void)supervisor->record.with([&](asr::AsrSupervisorSnapshot& r) {
          r.phase = phase;
          r.last_transition_ms = static_cast<std::uint64_t>(now_ms());
        });
      }
    };
    set_phase(asr::SupervisorPhase::kStopping);
    if (child) {
      auto running = child->child.with([](std::optional<asr::SidecarChild>& c) { return std::exchange(c, {}); });
      if (running && *running && running->value().pid > 0) {
        const pid_t pid = running->value().pid;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    asr::local_token_slot_set(std::nullopt);
    set_phase(asr::SupervisorPhase::kStopped);
  };
  s.apply_model_env = [](core::ProcessOptions& command, const fs::path& models) {
    const bool has_root = models.has_parent_path();
    const fs::path root = models.parent_path();
    const auto model = has_root ? asr::get_local_asr_hub_model_pref(root) : std::nullopt;
    const std::string language = has_root ? asr::get_local_asr_recognition_language_pref(root) : std::string("zh");
    std::error_code ec;
    fs::create_directories(models / "modelscope", ec);
    fs::create_directories(models / "huggingface", ec);
    command.env.emplace_back("VELTO_MODELS_ROOT", models.string());
    command.env.emplace_back("MODELSCOPE_CACHE", (models / "modelscope").string());
    command.env.emplace_back("HF_HOME", (models / "huggingface").string());
    if (model && !text::trim(*model).empty()) command.env.emplace_back("VELTO_FUNASR_MODEL", *model);
    command.env.emplace_back("VELTO_FUNASR_LANGUAGE", asr::normalize_recognition_language(language));
  };
  // The driver's version file under the file-system root (a test may move the root).
  s.nvidia_gpu_present = [] {
    const char* root = std::getenv("VELTO_TEST_GPU_ROOT");
    const fs::path base = root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/");
    return regular_file_of(base / "proc/driver/nvidia/version", 1);
  };
  s.bundled_cuda_sidecar_found = [] {
    for (const auto& root : core::resource_roots()) {
      if (regular_file_of(root / "bundled-asr" / runtime::kCudaSidecarName / runtime::kCudaSidecarName, 1025)) {
        return true;
      }
    }
    return false;
  };
  s.cuda_sidecar_exe_exists = [](const fs::path& data_root) {
    return regular_file_of(runtime::cuda_sidecar_exe_path(data_root) / runtime::kCudaSidecarName, 1025);
  };
  return s;
}

runtime::RuntimeHost runtime_host(const CommandContext& c) {
  runtime::RuntimeHost h;
  h.local_job = c.find_state<runtime::LocalRuntimeJobState>();
  h.cuda_job = c.find_state<runtime::CudaSidecarJobState>();
  if (auto st = c.find_state<AppState>()) h.log_root = st->app_data_root;
  h.spawn = c.app().spawn;
  if (!h.spawn) h.spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  h.companion = companion_services(c);
  return h;
}

}  // namespace

void register_runtime_commands(CommandTable& t) {
  t.add_sync("local_runtime_download_sidecar", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::local_runtime_download_sidecar(runtime_host(c), st->app_data_root));
  });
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
  t.add_sync("asr_download_cuda_sidecar", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(runtime::asr_download_cuda_sidecar(runtime_host(c), st->app_data_root));
  });
  t.add_sync("asr_cancel_cuda_sidecar_download",
             [](CommandContext& c) { return answer(runtime::asr_cancel_cuda_sidecar_download(runtime_host(c))); });
}

}  // namespace velto::ipc

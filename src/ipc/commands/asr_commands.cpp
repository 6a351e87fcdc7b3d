// The local companion: its supervision (snapshot, launch report, start,
// retry, port clean-up), the preference writers with their optional
// restart, the loopback proxy, and the runtime paths.
#include "asr/asr_prefs.h"
#include "asr/companion_files.h"
#include "asr/loopback_proxy.h"
#include "asr/sidecar_env.h"
#include "asr/supervisor.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"

#include <cstdlib>

namespace velto::ipc {

namespace {

using core::AppState;

// Gathers the handles that the supervisor functions work on. find_state can come back empty, as
// the port clean-up below allows for, and nothing is tested here, so an absent state travels on
// inside the host.
asr::SidecarHost host_of(const CommandContext& c) {
  return asr::SidecarHost{c.find_state<asr::SidecarChildState>(), c.find_state<asr::BundledLaunchReportState>(),
                          c.find_state<asr::AsrSupervisorState>(), c.find_state<AppState>()};
}

// Only the exact value "1" counts: "true", "0" and an empty string all leave the companion under
// the application's control. The null test has to come first, because a string_view must not be
// built from a null pointer.
bool skip_bundled_env() {
  const char* v = std::getenv("VELTO_SKIP_BUNDLED_ASR");
  return v != nullptr && std::string_view(v) == "1";
}

// After a stored preference: a restart when asked and the application
// manages the companion. The restart's outcome is the supervisor's.
Reply restart_if_asked(const CommandContext& c, const std::optional<bool>& restart) {
  // An absent flag counts as false. With restart = true and VELTO_SKIP_BUNDLED_ASR=1 the answer is
  // still null, so the page cannot tell from it that no restart took place.
  if (!restart.value_or(false) || skip_bundled_env()) return reply::null();
  try {
    asr::restart_bundled_sidecar(host_of(c));
  } catch (const std::exception& e) {
    // The preference is already written by now and is not rolled back; this text reports the
    // restart alone.
    return reply::text(std::string("侧车重启任务失败：") + e.what());
  }
  return reply::null();
}

}  // namespace

void register_asr_commands(CommandTable& t) {
  t.add_sync("asr_supervisor_snapshot", [](CommandContext& c) {
    auto st = c.state<asr::AsrSupervisorState>("state");
    return reply::ok(asr::to_json(asr::asr_supervisor_snapshot(*st)));
  });

  t.add_sync("bundled_asr_launch_report", [](CommandContext& c) {
    auto st = c.state<asr::BundledLaunchReportState>("state");
    return reply::ok(asr::to_json(asr::bundled_launch_report_snapshot(*st)));
  });

  // Answers null once the launch call returns, so the reply does not say whether the companion
  // came up.
  t.add_async("try_start_bundled_asr_sidecar", [](CommandContext& c) {
    asr::launch_bundled_sidecar_locked(host_of(c));
    return reply::null();
  });

  t.add_async("retry_bundled_asr_sidecar", [](CommandContext& c) {
    (void)c.state<AppState>("state");
    return answer(asr::retry_bundled_sidecar(host_of(c)));
  });

  t.add_sync("kill_loopback_asr_listeners_cmd", [](CommandContext& c) {
    std::optional<std::filesystem::path> root;
    // The data root is optional here: without AppState the clean-up still runs, with an empty
    // root.
    if (auto st = c.find_state<AppState>()) root = st->app_data_root;
    return answer(asr::kill_loopback_asr_listeners(8741, root));
  });

  t.add_async("set_local_asr_recognition_language_pref", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto language = c.arg<std::string>("language");
    const auto restart = c.opt<bool>("restartSidecar");
    // The write comes first and a failed one returns at once, so the companion is never restarted
    // for a preference that was not stored.
    if (auto w = asr::write_recognition_language_pref(st->app_data_root, language); !w) return reply::text(w.error());
    return restart_if_asked(c, restart);
  });

  t.add_async("set_local_asr_hub_model_pref", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto id = c.arg<std::string>("hubModelId");
    const auto restart = c.opt<bool>("restartSidecar");
    if (auto w = asr::write_hub_model_pref(st->app_data_root, id); !w) return reply::text(w.error());
    return restart_if_asked(c, restart);
  });

  t.add_async("asr_loopback_request", [](CommandContext& c) {
    // Under the suite's switch nothing on the shared port is contacted: a
    // page under test must not reach another test's companion.
    if (asr::companion_supervision_disabled()) {
      return reply::text(std::string("已设置 VELTO_TEST_NO_COMPANION=1，不访问 8741 端口。"));
    }
    // The optional fields are handed over as they came. An absent method, port or timeout stays
    // empty, and no default is filled in here.
    asr::AsrLoopbackRequest req;
    req.path = c.arg<std::string>("path");
    req.method = c.opt<std::string>("method");
    req.body = c.opt<Json>("body");
    req.port = c.opt<std::uint16_t>("port");
    req.timeout_ms = c.opt<std::uint64_t>("timeoutMs");
    return answer(asr::asr_loopback_request(req));
  });

  // Installs nothing. The set-up hint is sent through reply::text, the form that failures take in
  // the other commands, so the page receives it as a message and not as a result.
  t.add_sync("install_funasr_deps_interactive", [](CommandContext& c) {
    (void)c.state<AppState>("state");
    return reply::text(asr::funasr_setup_hint());
  });

  t.add_sync("get_asr_runtime_paths", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return reply::ok(asr::to_json(asr::get_asr_runtime_paths(st->app_data_root)));
  });

  // Uses the same test as restart_if_asked, so a page that sees false here also knows that a
  // restart flag sent with a preference has no effect.
  t.add_sync("asr_app_manages_bundled_sidecar", [](CommandContext&) { return reply::ok(OJson(!skip_bundled_env())); });
}

}  // namespace velto::ipc

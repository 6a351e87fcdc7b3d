// The local engine's models and set-up: import of the shipped model pack
// (with its progress and log events), the model cache's size and clear, and
// the set-up diagnosis.
#include "asr/model_cache.h"
#include "asr/model_seed.h"
#include "asr/setup_diagnose.h"
#include "asr/supervisor.h"
#include "core/app_state.h"
#include "core/build_info.h"
#include "ipc/commands/registry.h"

namespace velto::ipc {

namespace {

using core::AppState;

// Adapts the application's emit hook to the sink that the seeding code calls. The hook is copied
// into the lambda, so the sink does not depend on the CommandContext staying alive. With no hook
// installed, events are dropped and the import goes on.
asr::SeedEventSink seed_sink(const CommandContext& c) {
  return [emit = c.app().emit](std::string_view event, const std::string& payload) {
    if (emit) emit(std::string(event), payload);
  };
}

}  // namespace

void register_asr_model_commands(CommandTable& t) {
  t.add_async("seed_bundled_asr_models_if_needed", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    try {
      return answer(asr::seed_bundled_asr_models_if_needed(st->app_data_root, core::resource_roots(), seed_sink(c)));
    } catch (const Rejection&) {
      // This handler must stay ahead of the std::exception one: a Rejection already carries its
      // own answer and has to leave unchanged, not wrapped in the failure text below.
      throw;
    } catch (const std::exception& e) {
      return reply::text(std::string("模型准备任务失败: ") + e.what());
    }
  });

  t.add_sync("asr_model_cache_info", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(asr::asr_model_cache_info(st->app_data_root));
  });

  t.add_sync("clear_asr_model_cache", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(asr::clear_asr_model_cache(st->app_data_root));
  });

  t.add_async("asr_setup_diagnose", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // The host reuses the AppState fetched above, so the diagnosis sees the same state that
    // supplies the data root; the other three handles may be empty.
    const asr::SidecarHost host{c.find_state<asr::SidecarChildState>(), c.find_state<asr::BundledLaunchReportState>(),
                                c.find_state<asr::AsrSupervisorState>(), st};
    return answer(asr::asr_setup_diagnose(host, st->app_data_root));
  });
}

}  // namespace velto::ipc

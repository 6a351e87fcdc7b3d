// Online speech-engine commands: the endpoint and iFlytek credential probes
// of the settings screen.
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "stt/online_probe.h"
#include "stt/xunfei_probe.h"

namespace velto::ipc {

void register_stt_commands(CommandTable& t) {
  t.add_async("stt_probe_online_health", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    // Read outside the try, so a malformed request is answered by Dispatcher::run_entry with its
    // own text, without the prefix added below.
    const auto req = c.arg<stt::SttOnlineProbeRequest>("req");
    try {
      // The probe blocks its thread, which is why both commands are registered as asynchronous and
      // run on the pool, leaving the serial command thread free.
      return reply::ok(stt::to_json(stt::run_stt_probe_blocking(req, st->app_data_root)));
    } catch (const std::exception& e) {
      return reply::text(std::string("探测任务被取消：") + e.what());
    }
  });
  t.add_async("stt_probe_xunfei_credentials", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<stt::SttXunfeiCredentialProbeRequest>("req");
    try {
      return reply::ok(stt::to_json(stt::run_xunfei_probe_blocking(req, st->app_data_root)));
    } catch (const std::exception& e) {
      // Only standard exceptions get the prefix; anything else reaches run_entry and answers "task
      // failed".
      return reply::text(std::string("探测任务被取消：") + e.what());
    }
  });
}

}  // namespace velto::ipc

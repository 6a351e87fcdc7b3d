/*
 * Keeps the process-wide dispatch hook behind a mutex and supplies the default that forwards a
 * request to the online engines.
 */
#include "transcribe/online_engines.h"

#include "stt/dispatch.h"

#include <mutex>

namespace velto::transcribe {

namespace {

std::expected<Json, std::string> real_dispatch(OnlineDispatchRequest& r) {
  return stt::online_transcribe_dispatch(r.state->app_data_root, *r.timeline, r.audio_path, r.vocabulary, r.settings,
                                         r.cancel);
}

std::mutex g_mu;
OnlineEngineHooks g_hooks{real_dispatch};

}  // namespace

void set_online_engine_hooks(OnlineEngineHooks hooks) {
  if (!hooks.dispatch) hooks.dispatch = real_dispatch;
  std::lock_guard lock(g_mu);
  g_hooks = std::move(hooks);
}

// Returns a copy, so the lock is released before a long dispatch runs and a later replacement
// leaves that call alone.
OnlineEngineHooks online_engine_hooks() {
  std::lock_guard lock(g_mu);
  return g_hooks;
}

}  // namespace velto::transcribe

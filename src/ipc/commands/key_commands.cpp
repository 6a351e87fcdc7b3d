// API-key commands: save, read back, check and delete the keys of the online
// speech engines and the LLM services, and move an LLM key stored under an
// older id form to "default". LLM keys are never handed to the page.
#include "core/api_key_requests.h"
#include "core/api_keys.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"

namespace velto::ipc {

using core::ApiKeyStore;

void register_key_commands(CommandTable& t) {
  t.add_sync("stt_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttSaveApiKeyRequest>("req");
    return answer(core::save_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id, req.api_key));
  });

  t.add_sync("stt_read_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttReadApiKeyRequest>("req");
    return answer(core::read_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id));
  });

  t.add_sync("stt_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttHasStoredApiKeyRequest>("req");
    return reply::ok(OJson(core::has_stored_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("stt_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttDeleteApiKeyRequest>("req");
    return answer(core::delete_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id));
  });

  t.add_sync("llm_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmSaveApiKeyRequest>("req");
    return answer(core::save_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id, req.api_key));
  });

  t.add_sync("llm_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmHasStoredApiKeyRequest>("req");
    return reply::ok(OJson(core::has_stored_api_key_for(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("llm_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmDeleteApiKeyRequest>("req");
    return answer(core::delete_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id));
  });

  t.add_sync("llm_migrate_legacy_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmMigrateLegacyApiKeyRequest>("req");
    return answer(core::migrate_legacy_llm_api_key(st->app_data_root, req.legacy_api_key_id));
  });
}

}  // namespace velto::ipc

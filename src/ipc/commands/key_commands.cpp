// API-key commands: save, read back, check and delete the keys of the online
// speech engines and the LLM services, and move an LLM key stored under an
// older id form to "default". LLM keys are never handed to the page.
#include "keys/api_key_requests.h"
#include "keys/api_keys.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"

namespace velto::ipc {

using keys::ApiKeyStore;

// Both key families run through the same keys functions, and the ApiKeyStore argument alone
// separates them. A handler copied from one family to the other must have that constant changed,
// or it would work on the wrong store.
void register_key_commands(CommandTable& t) {
  t.add_sync("stt_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    // Each command decodes a single "req" object into a request type of its own, so the fields of
    // one command can change without affecting the others.
    const auto req = c.arg<keys::SttSaveApiKeyRequest>("req");
    return answer(keys::save_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id, req.api_key));
  });

  // Returns the stored key itself to the page. There is deliberately no counterpart among the LLM
  // commands, which offer only the presence check below.
  t.add_sync("stt_read_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::SttReadApiKeyRequest>("req");
    return answer(keys::read_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id));
  });

  t.add_sync("stt_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::SttHasStoredApiKeyRequest>("req");
    // Answers a bare true or false. There is no error path, so the page cannot learn from this
    // reply why a key is reported as absent.
    return reply::ok(OJson(keys::has_stored_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("stt_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::SttDeleteApiKeyRequest>("req");
    return answer(keys::delete_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id));
  });

  t.add_sync("llm_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::LlmSaveApiKeyRequest>("req");
    return answer(keys::save_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id, req.api_key));
  });

  t.add_sync("llm_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::LlmHasStoredApiKeyRequest>("req");
    return reply::ok(OJson(keys::has_stored_api_key_for(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("llm_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::LlmDeleteApiKeyRequest>("req");
    return answer(keys::delete_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id));
  });

  // Takes no ApiKeyStore, since it concerns LLM keys alone. The page supplies just the old id; the
  // destination is not open to choice, and the key itself does not appear in the request.
  t.add_sync("llm_migrate_legacy_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<keys::LlmMigrateLegacyApiKeyRequest>("req");
    return answer(keys::migrate_legacy_llm_api_key(st->app_data_root, req.legacy_api_key_id));
  });
}

}  // namespace velto::ipc

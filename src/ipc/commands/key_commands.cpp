// API-key commands: save, read back, check and delete the keys of the online
// speech engines and the LLM services, and move an LLM key stored under an
// older id form to "default". LLM keys are never handed to the page.
#include "core/api_key_requests.h"
#include "core/api_keys.h"
#include "core/app_state.h"
#include "ipc/commands/registry.h"

namespace velto::ipc {

namespace {

using core::ApiKeyStore;

Reply to_reply(const std::expected<std::string, std::string>& r) {
  return r ? reply::ok(OJson(*r)) : reply::text(r.error());
}

Reply to_reply(const std::expected<void, std::string>& r) { return r ? reply::null() : reply::text(r.error()); }

}  // namespace

void register_key_commands(CommandTable& t) {
  t.add_sync("stt_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttSaveApiKeyRequest>("req");
    return to_reply(core::save_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id, req.api_key));
  });

  t.add_sync("stt_read_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttReadApiKeyRequest>("req");
    auto r = core::read_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id);
    if (!r) return reply::text(r.error());
    return *r ? reply::ok(OJson(**r)) : reply::null();
  });

  t.add_sync("stt_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttHasStoredApiKeyRequest>("req");
    return reply::ok(OJson(core::has_stored_api_key_for(ApiKeyStore::kStt, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("stt_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::SttDeleteApiKeyRequest>("req");
    return to_reply(core::delete_api_key(ApiKeyStore::kStt, st->app_data_root, req.api_key_id));
  });

  t.add_sync("llm_save_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmSaveApiKeyRequest>("req");
    return to_reply(core::save_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id, req.api_key));
  });

  t.add_sync("llm_has_stored_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmHasStoredApiKeyRequest>("req");
    return reply::ok(OJson(core::has_stored_api_key_for(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id)));
  });

  t.add_sync("llm_delete_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmDeleteApiKeyRequest>("req");
    return to_reply(core::delete_api_key(ApiKeyStore::kLlm, st->app_data_root, req.api_key_id));
  });

  t.add_sync("llm_migrate_legacy_api_key", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto req = c.arg<core::LlmMigrateLegacyApiKeyRequest>("req");
    auto r = core::migrate_legacy_llm_api_key(st->app_data_root, req.legacy_api_key_id);
    return r ? reply::ok(OJson(*r)) : reply::text(r.error());
  });
}

}  // namespace velto::ipc

#pragma once
// The request records of the key commands and their strict readers: an
// object (unknown keys ignored, each key also under its snake_case alias,
// both forms at once refused as a duplicate) or an array of the values in
// key order. String values are never echoed in the error texts, since a
// misplaced key text must not come back in a message.
#include "core/json_reader.h"

#include <optional>
#include <string>

namespace velto::keys {

struct ApiKeyIdFields {
  std::optional<std::string> api_key_id;  // apiKeyId / api_key_id
};

struct SaveApiKeyFields {
  std::optional<std::string> api_key_id;  // apiKeyId / api_key_id
  std::string api_key;                    // apiKey / api_key
};

struct SttSaveApiKeyRequest : SaveApiKeyFields {};
struct LlmSaveApiKeyRequest : SaveApiKeyFields {};
struct SttReadApiKeyRequest : ApiKeyIdFields {};
struct SttDeleteApiKeyRequest : ApiKeyIdFields {};
struct SttHasStoredApiKeyRequest : ApiKeyIdFields {};
struct LlmDeleteApiKeyRequest : ApiKeyIdFields {};
struct LlmHasStoredApiKeyRequest : ApiKeyIdFields {};

struct LlmMigrateLegacyApiKeyRequest {
  std::string legacy_api_key_id;  // legacyApiKeyId / legacy_api_key_id
};

// Readers by structure name (the name appears in the error texts).
SaveApiKeyFields read_save_api_key_fields(const Json& v, std::string_view struct_name);
ApiKeyIdFields read_api_key_id_fields(const Json& v, std::string_view struct_name);
LlmMigrateLegacyApiKeyRequest read_migrate_legacy_request(const Json& v);

}  // namespace velto::keys

namespace velto::core::jr {

#define VELTO_KEY_REQUEST_READER(Type, Fn)                 \
  template <>                                              \
  struct Reader<velto::keys::Type> {                       \
    static velto::keys::Type read(const Json& v) {         \
      return velto::keys::Type{Fn(v, #Type)};              \
    }                                                      \
  };

VELTO_KEY_REQUEST_READER(SttSaveApiKeyRequest, velto::keys::read_save_api_key_fields)
VELTO_KEY_REQUEST_READER(LlmSaveApiKeyRequest, velto::keys::read_save_api_key_fields)
VELTO_KEY_REQUEST_READER(SttReadApiKeyRequest, velto::keys::read_api_key_id_fields)
VELTO_KEY_REQUEST_READER(SttDeleteApiKeyRequest, velto::keys::read_api_key_id_fields)
VELTO_KEY_REQUEST_READER(SttHasStoredApiKeyRequest, velto::keys::read_api_key_id_fields)
VELTO_KEY_REQUEST_READER(LlmDeleteApiKeyRequest, velto::keys::read_api_key_id_fields)
VELTO_KEY_REQUEST_READER(LlmHasStoredApiKeyRequest, velto::keys::read_api_key_id_fields)
#undef VELTO_KEY_REQUEST_READER

template <>
struct Reader<velto::keys::LlmMigrateLegacyApiKeyRequest> {
  static velto::keys::LlmMigrateLegacyApiKeyRequest read(const Json& v) {
    return velto::keys::read_migrate_legacy_request(v);
  }
};

}  // namespace velto::core::jr

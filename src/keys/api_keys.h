#pragma once
// Storage of the users' API keys. Two stores, one for the online speech
// engines (STT) and one for the LLM services, built the same way: the key
// lives in the system credential store when one answers, otherwise in a key
// file under secrets/ created owner-only (folders 0700, files 0600). A marker
// file beside it records that the key lives in the credential store, so
// "is a key stored" never touches the store, and a process-wide cache spares
// repeated credential-store reads.
//
// Every failure is a Chinese message text; no message ever holds a key.
#include "platform/credential_store.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::keys {

enum class ApiKeyStore { kStt, kLlm };

inline constexpr std::string_view kDefaultApiKeyId = "default";
// "1" (exactly) keeps keys in key files only; it governs both stores.
inline constexpr const char* kForceFileEnv = "VELTO_LLM_SECRET_FORCE_FILE";

// 1 to 48 ASCII letters, digits, "-" or "_" after trimming, not beginning
// with "sk-" (an id that looks like a key is never used as an id).
bool is_valid_api_key_id(std::string_view id);

// Key id of the save, read and has-stored operations: the trimmed id when it
// is valid, else "default".
std::string resolve_api_key_id(const std::optional<std::string>& id);
// Key id of the delete operations: the trimmed id, "default" when absent or
// blank; not validated (entries of older id forms are deleted this way).
std::string resolve_delete_api_key_id(const std::optional<std::string>& id);

// True unless file storage is forced.
bool secret_store_uses_keyring();

// The credential store in use: the session's Secret Service unless replaced.
std::shared_ptr<platform::CredentialStore> credential_store();
// Replaces the credential store (tests) and empties the secret cache.
void set_credential_store(std::shared_ptr<platform::CredentialStore> store);

// "secrets/stt-online" or "secrets/postprocess" under the data root.
std::filesystem::path key_folder(ApiKeyStore store, const std::filesystem::path& app_data_root);
// "<id>.key" and "<id>.keyring" in the key folder; nothing for an id that is
// not one plain file-name component ("." "..", "/", "\", ":", NUL).
std::optional<std::filesystem::path> key_file_path(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                   std::string_view id);
std::optional<std::filesystem::path> key_marker_path(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                     std::string_view id);

// The stored key, nothing, or a message. A non-blank key file wins over the
// credential store.
std::expected<std::optional<std::string>, std::string> read_api_key(ApiKeyStore store,
                                                                    const std::filesystem::path& app_data_root,
                                                                    std::string_view id);
// Stores a trimmed, non-empty key under a validated id.
std::expected<void, std::string> write_api_key(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                               std::string_view id, const std::string& key);
// Key file present (even blank), or marker present in credential-store mode.
bool has_stored_api_key(ApiKeyStore store, const std::filesystem::path& app_data_root, std::string_view id);

std::expected<void, std::string> delete_key_entry(ApiKeyStore store, std::string_view id);
std::expected<void, std::string> delete_key_file(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                 std::string_view id);
std::expected<void, std::string> delete_key_marker(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                   std::string_view id);

// The operations behind the key commands.
std::expected<std::string, std::string> save_api_key(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                     const std::optional<std::string>& api_key_id,
                                                     const std::string& api_key);
std::expected<std::optional<std::string>, std::string> read_api_key_for(ApiKeyStore store,
                                                                        const std::filesystem::path& app_data_root,
                                                                        const std::optional<std::string>& api_key_id);
bool has_stored_api_key_for(ApiKeyStore store, const std::filesystem::path& app_data_root,
                            const std::optional<std::string>& api_key_id);
std::expected<void, std::string> delete_api_key(ApiKeyStore store, const std::filesystem::path& app_data_root,
                                                const std::optional<std::string>& api_key_id);
// Moves an LLM key stored under an id of an older form to "default"; true
// when a key was moved.
std::expected<bool, std::string> migrate_legacy_llm_api_key(const std::filesystem::path& app_data_root,
                                                            const std::string& legacy_api_key_id);

// Every stored key of both stores, for masking what leaves the application
// (never for display): each id with a key file or a credential-store marker;
// entries that cannot be read are skipped.
std::vector<std::string> all_stored_api_keys(const std::filesystem::path& app_data_root);

// Named forms used across the code base.
inline std::expected<std::optional<std::string>, std::string> read_stt_api_key(const std::filesystem::path& root,
                                                                               std::string_view id) {
  return read_api_key(ApiKeyStore::kStt, root, id);
}
inline std::expected<std::optional<std::string>, std::string> read_llm_api_key(const std::filesystem::path& root,
                                                                               std::string_view id) {
  return read_api_key(ApiKeyStore::kLlm, root, id);
}
inline std::expected<void, std::string> write_stt_api_key(const std::filesystem::path& root, std::string_view id,
                                                          const std::string& key) {
  return write_api_key(ApiKeyStore::kStt, root, id, key);
}
inline std::expected<void, std::string> write_llm_api_key(const std::filesystem::path& root, std::string_view id,
                                                          const std::string& key) {
  return write_api_key(ApiKeyStore::kLlm, root, id, key);
}
inline bool has_stored_stt_api_key(const std::filesystem::path& root, std::string_view id) {
  return has_stored_api_key(ApiKeyStore::kStt, root, id);
}
inline bool has_stored_llm_api_key(const std::filesystem::path& root, std::string_view id) {
  return has_stored_api_key(ApiKeyStore::kLlm, root, id);
}

}  // namespace velto::keys

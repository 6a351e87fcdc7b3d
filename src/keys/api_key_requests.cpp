/*
 * Turns the JSON arguments of the key commands into typed records. Each public reader supplies a
 * fixed field table and a minimum array length to one shared routine, which accepts an object or
 * an array and throws ReadError at the first problem. The values come back in table order, and the
 * readers move them out by index, so a table and the indexes used on it must change together.
 */
#include "keys/api_key_requests.h"

#include <fmt/format.h>

#include <array>
#include <span>

namespace velto::keys {

using namespace velto::core;

namespace {

struct TextField {
  std::string_view key;
  std::string_view alias;
  bool optional;
};

// A string is never shown, whatever it holds: these records carry keys.
[[noreturn]] void invalid_struct(const Json& v, std::string_view struct_name) {
  if (v.is_string()) {
    throw jr::ReadError(fmt::format("invalid type: string \"***\", expected struct {}", struct_name));
  }
  jr::invalid_type(v, fmt::format("struct {}", struct_name));
}

// An empty result means an optional field was null. A string never reaches invalid_type here, so
// the error cannot quote a key.
std::optional<std::string> read_text(const Json& v, bool optional) {
  if (optional && v.is_null()) return std::nullopt;
  if (!v.is_string()) jr::invalid_type(v, "a string");
  return v.get<std::string>();
}

// Reads the text fields of one record. `min_array` is how many leading array
// elements must be present (fields after it may be left off).
template <std::size_t N>
std::array<std::optional<std::string>, N> read_text_record(const Json& v, std::string_view struct_name,
                                                           const std::array<TextField, N>& fields,
                                                           std::size_t min_array) {
  std::array<std::optional<std::string>, N> out{};
  if (v.is_array()) {
    if (v.size() < min_array) {
      throw jr::ReadError(
          fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), struct_name, N));
    }
    if (v.size() > N) throw jr::ReadError(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    // An array shorter than the table leaves the remaining outputs empty: for the id-only record,
    // [] reads as no id.
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = read_text(v[i], fields[i].optional);
    return out;
  }
  if (!v.is_object()) invalid_struct(v, struct_name);
  std::array<bool, N> met{};
  // Members arrive sorted by key; the first failure ends the reading.
  for (const auto& [k, val] : v.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (k != fields[i].key && k != fields[i].alias) continue;
      // `met` is per field, not per spelling. With both "apiKey" and "api_key" present, "apiKey"
      // sorts first and is stored; the second then fails as duplicate field `apiKey`.
      if (met[i]) throw jr::ReadError(fmt::format("duplicate field `{}`", fields[i].key));
      met[i] = true;
      out[i] = read_text(val, fields[i].optional);
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    // Tests `met` rather than the value, so a required field given as null has already failed as a
    // wrong type and is not reported as missing.
    if (!met[i] && !fields[i].optional) throw jr::ReadError(fmt::format("missing field `{}`", fields[i].key));
  }
  return out;
}

}  // namespace

SaveApiKeyFields read_save_api_key_fields(const Json& v, std::string_view struct_name) {
  static constexpr std::array<TextField, 2> kFields{{{"apiKeyId", "api_key_id", true}, {"apiKey", "api_key", false}}};
  auto f = read_text_record(v, struct_name, kFields, 2);
  // Dereferencing f[1] relies on two rules: the field is not optional, and the minimum of 2 makes
  // an array supply it. Lowering the minimum to 1 would let ["id"] through with f[1] empty.
  return SaveApiKeyFields{std::move(f[0]), std::move(*f[1])};
}

ApiKeyIdFields read_api_key_id_fields(const Json& v, std::string_view struct_name) {
  static constexpr std::array<TextField, 1> kFields{{{"apiKeyId", "api_key_id", true}}};
  // A minimum of 0 fits because the only field is optional; {}, [] and [null] all give an absent
  // id.
  auto f = read_text_record(v, struct_name, kFields, 0);
  return ApiKeyIdFields{std::move(f[0])};
}

LlmMigrateLegacyApiKeyRequest read_migrate_legacy_request(const Json& v) {
  static constexpr std::array<TextField, 1> kFields{{{"legacyApiKeyId", "legacy_api_key_id", false}}};
  // The one field is required, so the minimum is 1 and [] is refused before f[0] is dereferenced.
  auto f = read_text_record(v, "LlmMigrateLegacyApiKeyRequest", kFields, 1);
  return LlmMigrateLegacyApiKeyRequest{std::move(*f[0])};
}

}  // namespace velto::keys

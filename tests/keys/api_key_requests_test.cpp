/*
 * Feeds JSON text to the readers of the API key requests and checks either the fields that come
 * out or the exact refusal text. Accepted input goes straight through jr::read, while refused
 * input goes through error_of, which turns the thrown ReadError into a string. Together the cases
 * fix three rules: a record may arrive as an object or as a positional array, object members may
 * be spelled in camelCase or snake_case, and optional ids may be absent.
 */
#include "keys/api_key_requests.h"

#include <gtest/gtest.h>

namespace velto::keys {

using namespace velto::core;
namespace {

// Only ReadError is turned into text; any other exception escapes and fails the test instead of
// passing for a refusal.
template <typename T>
std::string error_of(const char* json) {
  try {
    (void)jr::read<T>(Json::parse(json));
  } catch (const jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

TEST(ApiKeyRequests, SaveRequestReading) {
  struct Case {
    const char* json;
    std::optional<std::string> id;
    std::string key;
  };
  // In the array form position decides, with the id first and the key second, so an absent id must
  // be written as null. Unknown object members are ignored, and the reader does not trim: " k "
  // comes out with both spaces.
  for (const Case& c : std::vector<Case>{
           {R"({"apiKey":"k"})", std::nullopt, "k"},
           {R"({"api_key":"k","api_key_id":"i"})", "i", "k"},
           {R"({"apiKeyId":null,"apiKey":"k","other":[1,2]})", std::nullopt, "k"},
           {R"({"apiKey":" k ","apiKeyId":" i "})", " i ", " k "},
           {R"(["i","k"])", "i", "k"},
           {R"([null,"k"])", std::nullopt, "k"},
       }) {
    const auto r = jr::read<SttSaveApiKeyRequest>(Json::parse(c.json));
    EXPECT_EQ(r.api_key_id, c.id) << c.json;
    EXPECT_EQ(r.api_key, c.key) << c.json;
  }
}

TEST(ApiKeyRequests, SaveRequestRefusals) {
  // Messages use the camelCase name even when the snake_case spelling caused the refusal. Two
  // spellings of one field count as a duplicate, not as an override. An array that is too short
  // and one that is too long get different texts.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"({"apiKey":"a","api_key":"b"})", "duplicate field `apiKey`"},
      {R"({"apiKey":"k","apiKeyId":"a","api_key_id":"b"})", "duplicate field `apiKeyId`"},
      {R"({})", "missing field `apiKey`"},
      {R"({"apiKeyId":"i"})", "missing field `apiKey`"},
      {R"({"apiKey":null})", "invalid type: null, expected a string"},
      // Members are visited in key order: apiKey sorts before apiKeyId.
      {R"({"apiKeyId":7,"apiKey":5})", "invalid type: integer `5`, expected a string"},
      {R"({"apiKeyId":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["k"])", "invalid length 1, expected struct SttSaveApiKeyRequest with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct SttSaveApiKeyRequest"},
      {R"(7)", "invalid type: integer `7`, expected struct SttSaveApiKeyRequest"},
      // A string where the record belongs may be the key itself: never echoed.
      {R"("sk-live-secret")", "invalid type: string \"***\", expected struct SttSaveApiKeyRequest"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(error_of<SttSaveApiKeyRequest>(json), text) << json;
  // With a required key an empty array is refused, unlike the id-only requests below, where it
  // reads as no id.
  EXPECT_EQ(error_of<LlmSaveApiKeyRequest>("[]"), "invalid length 0, expected struct LlmSaveApiKeyRequest with 2 elements");
}

TEST(ApiKeyRequests, KeyIdRequestsAcceptEmptyAndRefuseWrongTypes) {
  EXPECT_EQ(jr::read<SttReadApiKeyRequest>(Json::parse("{}")).api_key_id, std::nullopt);
  EXPECT_EQ(jr::read<SttReadApiKeyRequest>(Json::parse("[]")).api_key_id, std::nullopt);
  EXPECT_EQ(jr::read<LlmDeleteApiKeyRequest>(Json::parse(R"({"api_key_id":"x","z":1})")).api_key_id, "x");
  EXPECT_EQ(jr::read<SttHasStoredApiKeyRequest>(Json::parse(R"(["y"])")).api_key_id, "y");
  EXPECT_EQ(error_of<SttReadApiKeyRequest>(R"({"apiKeyId":7})"), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(error_of<SttDeleteApiKeyRequest>(R"({"apiKeyId":"a","api_key_id":"b"})"), "duplicate field `apiKeyId`");
  // One field means at most one element, so the second is refused rather than ignored.
  EXPECT_EQ(error_of<LlmHasStoredApiKeyRequest>(R"(["a","b"])"), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(error_of<SttReadApiKeyRequest>("null"), "invalid type: null, expected struct SttReadApiKeyRequest");
}

TEST(ApiKeyRequests, MigrateRequest) {
  EXPECT_EQ(jr::read<LlmMigrateLegacyApiKeyRequest>(Json::parse(R"({"legacy_api_key_id":"x"})")).legacy_api_key_id,
            "x");
  EXPECT_EQ(jr::read<LlmMigrateLegacyApiKeyRequest>(Json::parse(R"(["y"])")).legacy_api_key_id, "y");
  // Here the id is the only field and is required, so absence, null and an empty array are three
  // separate refusals.
  EXPECT_EQ(error_of<LlmMigrateLegacyApiKeyRequest>("{}"), "missing field `legacyApiKeyId`");
  EXPECT_EQ(error_of<LlmMigrateLegacyApiKeyRequest>(R"({"legacyApiKeyId":null})"),
            "invalid type: null, expected a string");
  EXPECT_EQ(error_of<LlmMigrateLegacyApiKeyRequest>("[]"),
            "invalid length 0, expected struct LlmMigrateLegacyApiKeyRequest with 1 elements");
}

}  // namespace
}  // namespace velto::keys

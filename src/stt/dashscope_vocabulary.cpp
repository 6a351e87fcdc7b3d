/*
 * Turns the run's terms into vocabulary items and finds or makes the vendor-side vocabulary that
 * holds them. The items are hashed to a key, and that key with a digest of the account's API key
 * decides whether the id in the process-wide cache can be returned without a request. Otherwise
 * one listing picks the vocabulary to update, or a new one is created, and the cache is refilled
 * after success only. The mutex covers the cache lookup and the store but not the requests between
 * them, so a slow transfer does not hold up another run's lookup.
 */
#include "stt/dashscope_vocabulary.h"

#include "core/desktop_log.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "stt/dashscope_send.h"
#include "stt/dashscope_upload.h"
#include "speech/upload.h"

#include <openssl/sha.h>

#include <array>
#include <bit>
#include <mutex>

namespace velto::stt {

namespace http = net::http;

namespace {

// Streaming hash: how the bytes are split over update calls makes no difference, only their
// sequence. finish alters the state, so one object gives one hash.
class SipHash13 {
 public:
  void update(std::string_view data) {
    for (unsigned char c : data) {
      // Bytes fill the word from the low end, whatever the machine's byte order: the byte at
      // stream position 10 is shifted by 8 * 2 = 16 bits.
      tail_ |= static_cast<std::uint64_t>(c) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    // At most seven bytes are pending here, so the top byte is free for the length. An 11-byte
    // stream leaves three bytes in the tail and puts 11 on top.
    compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    v2_ ^= 0xff;
    // Three closing rounds against one for each word in compress; changing either number changes
    // every key.
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // Each step reads values the steps before it have just changed, so the order is part of the
  // hash. The additions wrap at 64 bits by design of the unsigned type.
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    // The word enters v3_ before the round and v0_ after it; both halves are needed for the
    // standard result.
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  // Keys 0 and 0.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  // Pending bytes of an unfinished word. The bits above them must be zero, as update merges new
  // bytes with OR.
  std::uint64_t tail_ = 0;
  // Total bytes so far; also gives the next byte's place in the tail.
  std::uint64_t length_ = 0;
};

// The last synchronised vocabulary. The account's key takes part only as a
// digest held in memory, so another account never gets a foreign id.
struct CacheEntry {
  std::string vocabulary_id;
  std::uint64_t items_key = 0;
  std::array<unsigned char, SHA256_DIGEST_LENGTH> account{};
};
std::mutex g_cache_mu;
// Holds a single entry, so a change of terms or of account replaces it. Touch it only with
// g_cache_mu held.
std::optional<CacheEntry> g_cache;

std::array<unsigned char, SHA256_DIGEST_LENGTH> account_digest(std::string_view api_key) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  SHA256(reinterpret_cast<const unsigned char*>(api_key.data()), api_key.size(), out.data());
  return out;
}

}  // namespace

// " Bearer  sk-1 " gives "sk-1". The scheme word is matched with its capital B, and an absent
// setting gives an empty string, which the synchronisation reports as a missing key.
std::string dashscope_api_key(const std::optional<std::string>& authorization) {
  if (!authorization) return {};
  std::string_view key = text::trim(*authorization);
  if (key.starts_with("Bearer ")) key = text::trim(key.substr(7));
  return std::string(key);
}

// Blank terms count neither as kept nor as dropped, so kept equals the number of items. Order and
// duplicates are preserved.
DashscopeVocabularyItems dashscope_vocabulary_items(const OnlineVocabulary& vocabulary) {
  DashscopeVocabularyItems out;
  for (const std::string& term : vocabulary.terms) {
    const std::string_view t = text::trim(term);
    if (t.empty()) continue;
    if (!dashscope_term_fits(t)) {
      ++out.dropped;
      continue;
    }
    ++out.kept;
    out.items.push_back(Json{{"text", std::string(t)}, {"weight", 4}, {"lang", "zh"}});
  }
  return out;
}

// The key depends on item order and on every member, so reordered terms or another weight miss the
// cache and cause a synchronisation.
std::uint64_t dashscope_vocabulary_key(const Json& items) {
  SipHash13 h;
  for (const Json& item : items) {
    h.update(to_compact(item));
    // Valid UTF-8 never contains this byte, so it marks where one item ends.
    h.update("\xff");
  }
  return h.finish();
}

std::expected<Json, std::string> dashscope_customization_post(std::string_view api_key, const Json& body,
                                                              const core::CancelToken* cancel) {
  // Serialised once and copied into each request the builder makes, so a request built again
  // carries the same bytes.
  const std::string bytes = to_compact(body);
  auto reply = detail::dashscope_send(
      [&]() -> std::expected<http::Request, std::string> {
        http::Request req;
        req.method = "POST";
        req.url = dashscope_api_base() + "/api/v1/services/audio/asr/customization";
        req.headers = {{"Authorization", detail::dashscope_bearer(api_key)}, {"Content-Type", "application/json"}};
        req.body = bytes;
        return req;
      },
      is_connect_or_timeout_error, cancel, "百炼热词 API 请求失败: {}", "百炼热词 HTTP {}: {}");
  if (!reply) return std::unexpected(reply.error());
  auto json = core::parse_json(reply->body);
  if (!json) return std::unexpected("百炼热词 JSON: " + speech::reply_decode_error_text(reply->body));
  return std::move(*json);
}

std::expected<std::optional<std::string>, std::string> sync_dashscope_vocabulary(
    const std::optional<std::string>& authorization, const OnlineVocabulary& vocabulary,
    const std::filesystem::path& data_root, const core::CancelToken* cancel) {
  const std::string key = dashscope_api_key(authorization);
  // Tested before the terms, so a run without a key fails even when it has no hot words.
  if (key.empty()) return std::unexpected(std::string(kDashscopeMissingKeyText));
  DashscopeVocabularyItems built = dashscope_vocabulary_items(vocabulary);
  // Success without an id: no request is sent, and the cache stays as it is.
  if (built.items.empty()) return std::optional<std::string>();
  const std::uint64_t items_key = dashscope_vocabulary_key(built.items);
  const auto account = account_digest(key);
  {
    std::lock_guard lock(g_cache_mu);
    if (g_cache && g_cache->items_key == items_key && g_cache->account == account) {
      return std::optional<std::string>(g_cache->vocabulary_id);
    }
  }

  const Json list_body = {{"model", "speech-biasing"},
                          {"input",
                           {{"action", "list_vocabulary"},
                            {"page_index", 0},
                            {"page_size", 10},
                            {"prefix", kDashscopeVocabularyPrefix}}}};
  auto listed = dashscope_customization_post(key, list_body, cancel);
  if (!listed) return std::unexpected(listed.error());
  std::optional<std::string> found;
  const Json::json_pointer list_ptr("/output/vocabulary_list");
  if (listed->contains(list_ptr) && listed->at(list_ptr).is_array()) {
    for (const Json& entry : listed->at(list_ptr)) {
      if (!entry.is_object()) continue;
      const auto status = entry.find("status");
      const auto id = entry.find("vocabulary_id");
      // The type is tested before the value, and entries that fail are passed over. The first one
      // with status "OK" and a non-empty id wins; a reply without a list array leads to creation.
      if (status == entry.end() || !status->is_string() || *status != "OK") continue;
      if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
      found = id->get<std::string>();
      break;
    }
  }

  std::string result;
  if (found) {
    core::append_desktop_log(data_root, "INFO dashscope vocabulary update");
    const Json body = {{"model", "speech-biasing"},
                       {"input",
                        {{"action", "update_vocabulary"}, {"vocabulary", built.items}, {"vocabulary_id", *found}}}};
    auto updated = dashscope_customization_post(key, body, cancel);
    if (!updated) return std::unexpected(updated.error());
    // The update keeps the id, so its reply is not searched for one.
    result = *found;
  } else {
    core::append_desktop_log(data_root, "INFO dashscope vocabulary create");
    const Json body = {{"model", "speech-biasing"},
                       {"input",
                        {{"action", "create_vocabulary"},
                         {"prefix", kDashscopeVocabularyPrefix},
                         {"target_model", "fun-asr"},
                         {"vocabulary", built.items}}}};
    auto created = dashscope_customization_post(key, body, cancel);
    if (!created) return std::unexpected(created.error());
    const Json::json_pointer id_ptr("/output/vocabulary_id");
    if (!created->contains(id_ptr) || !created->at(id_ptr).is_string()) {
      return std::unexpected(std::string("百炼热词创建未返回 vocabulary_id"));
    }
    result = created->at(id_ptr).get<std::string>();
  }
  {
    // Reached only after a successful update or creation. A failure leaves the former entry in
    // place, and the next run with these items tries again.
    std::lock_guard lock(g_cache_mu);
    g_cache = CacheEntry{result, items_key, account};
  }
  return std::optional<std::string>(result);
}

}  // namespace velto::stt

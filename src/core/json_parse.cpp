#include "core/json_parse.h"

#include "core/simdjson_module.h"
#include "platform/program_module.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velto::core {

namespace {

// The first quote or backslash at or after `i`, or the text's end. Replies
// spend most of their bytes inside strings (a transcript's lines): those are
// passed over eight bytes at a time.
std::size_t next_quote_or_backslash(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0) break;
  }
  while (i < text.size() && text[i] != '"' && text[i] != '\\') ++i;
  return i;
}

}  // namespace

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // To the closing quote; a backslash takes the byte after it along.
      for (i = next_quote_or_backslash(text, i + 1); i < text.size() && text[i] == '\\';) {
        i = next_quote_or_backslash(text, i + 2);
      }
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::size_t json_value_count_bound(std::string_view text) {
  // Every value but the last of its container is followed by a comma, and
  // every container opens with a bracket.
  std::size_t n = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == '[' || c == '{') {
      ++n;
    }
  }
  return n;
}

namespace {

#define VELTO_SIMDJSON_FUNCTIONS(X) \
  X(velto_simdjson_parse) X(velto_simdjson_parse_exact) X(velto_simdjson_parse_document_exact) \
  X(velto_simdjson_validate_utf8) X(velto_simdjson_parse_flat_array_object)

struct SimdjsonApi {
  VELTO_SIMDJSON_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// Set once the module is open: from then on its checks cost nothing to start.
std::atomic<const SimdjsonApi*> opened_module{nullptr};

// The module, or nothing when it cannot be opened.
const SimdjsonApi* simdjson_module() {
  static const auto loaded = VELTO_LOAD_FUNCTION_TABLE(SimdjsonApi, VELTO_SIMDJSON_FUNCTIONS, "libvelto-simdjson.so");
  if (loaded) opened_module.store(&*loaded, std::memory_order_release);
  return loaded ? &*loaded : nullptr;
}

// simdjson for large texts only: nlohmann reads the others (and all of them
// when the module cannot be opened).
const SimdjsonApi* simdjson_api(std::size_t text_size) {
  return text_size < kFastLexerBytes ? nullptr : simdjson_module();
}

// parse_json's tree has signed integers wherever they fit, as simdjson reads
// them; nlohmann reads a non-negative one as unsigned.
void sign_integers(Json& root) {
  // A stack of its own: nlohmann reads documents nested arbitrarily deep.
  std::vector<Json*> todo{&root};
  while (!todo.empty()) {
    Json& j = *todo.back();
    todo.pop_back();
    if (j.is_structured()) {
      for (auto& item : j) todo.push_back(&item);
    } else if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(INT64_MAX)) j = static_cast<std::int64_t>(v);
    }
  }
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  const auto* api = simdjson_api(text.size());
  if (api != nullptr) {
    Json out;
    if (api->velto_simdjson_parse(text.data(), text.size(), &out) != 0) return out;
  }
  // What simdjson refuses (numbers beyond 64 bits and other corner cases):
  // the reference parser decides (it reads big integers as floating point).
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  // A small text gets the number kinds simdjson would have given it.
  if (api == nullptr) sign_integers(j);
  return j;
}

std::optional<Json> parse_json_exact(std::string_view text) {
  const auto* api = simdjson_api(text.size());
  Json out;
  if (api == nullptr || api->velto_simdjson_parse_exact(text.data(), text.size(), &out) == 0) return std::nullopt;
  return out;
}

std::optional<OJson> parse_document_exact(std::string_view text) {
  const auto* api = simdjson_api(text.size());
  OJson out;
  if (api == nullptr || api->velto_simdjson_parse_document_exact(text.data(), text.size(), &out) == 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<bool> fast_utf8_check(std::string_view text) {
  // Short texts too once the module is open (a reply's many lines), without
  // opening it for them.
  const auto* api = text.size() >= kFastUtf8CheckBytes ? opened_module.load(std::memory_order_acquire) : nullptr;
  if (api == nullptr) api = simdjson_api(text.size());
  if (api == nullptr) return std::nullopt;
  return api->velto_simdjson_validate_utf8(text.data(), text.size()) != 0;
}

std::optional<std::vector<FlatArrayMember>> parse_flat_array_object(std::string_view text) {
  // At any size: a model's reply of a hundred lines is below the lexer's
  // threshold, and only this reader skips the tree.
  const auto* api = simdjson_module();
  std::vector<FlatArrayMember> out;
  if (api == nullptr || api->velto_simdjson_parse_flat_array_object(text.data(), text.size(), &out) == 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace velto::core

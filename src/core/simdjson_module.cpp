// The module's body: simdjson's DOM parser building the readers' trees.
#include "core/simdjson_module.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::core {

namespace {

Json convert(simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::ARRAY: {
      Json out = Json::array();
      auto& arr = out.get_ref<Json::array_t&>();
      const simdjson::dom::array items = e.get_array().value_unsafe();
      for (auto item : items) arr.push_back(convert(item));
      return out;
    }
    case T::OBJECT: {
      Json out = Json::object();
      auto& obj = out.get_ref<Json::object_t&>();
      const simdjson::dom::object fields = e.get_object().value_unsafe();
      for (auto field : fields) {
        obj.insert_or_assign(std::string(field.key), convert(field.value));
      }
      return out;
    }
    case T::INT64: return e.get_int64().value_unsafe();
    case T::UINT64: return e.get_uint64().value_unsafe();
    case T::DOUBLE: return e.get_double().value_unsafe();
    case T::STRING: return std::string(e.get_string().value_unsafe());
    case T::BOOL: return e.get_bool().value_unsafe();
    case T::NULL_VALUE:
    default: return nullptr;
  }
}

// Builds what the reference parser would: simdjson reads every integer that
// fits as int64, the reference reads a non-negative one as unsigned. Zero is
// the one integer whose kind depends on its sign ("-0" is signed), which the
// tape no longer shows: `saw_zero` tells the caller to check the text.
template <class J>
class ExactBuilder {
 public:
  J build(simdjson::dom::element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
      case T::ARRAY: {
        J out = J::array();
        auto& arr = out.template get_ref<typename J::array_t&>();
        const simdjson::dom::array items = e.get_array().value_unsafe();
        arr.reserve(items.size());
        for (auto item : items) arr.push_back(build(item));
        return out;
      }
      case T::OBJECT: {
        J out = J::object();
        auto& obj = out.template get_ref<typename J::object_t&>();
        const simdjson::dom::object fields = e.get_object().value_unsafe();
        for (auto field : fields) {
          if constexpr (std::is_same_v<J, OJson>) {
            // Every member in document order, a repeated key kept.
            auto& members = static_cast<typename OJson::object_t::Container&>(obj);
            members.emplace_back(std::string(field.key), build(field.value));
          } else {
            obj.insert_or_assign(std::string(field.key), build(field.value));
          }
        }
        return out;
      }
      case T::INT64: {
        const std::int64_t v = e.get_int64().value_unsafe();
        if (v < 0) return J(v);
        if (v == 0) saw_zero = true;
        return J(static_cast<std::uint64_t>(v));
      }
      case T::UINT64: return J(e.get_uint64().value_unsafe());
      case T::DOUBLE: return J(e.get_double().value_unsafe());
      case T::STRING: return J(std::string(e.get_string().value_unsafe()));
      case T::BOOL: return J(e.get_bool().value_unsafe());
      case T::NULL_VALUE:
      default: return J(nullptr);
    }
  }

  bool saw_zero = false;
};

// Each thread keeps its parser's buffers for the next text up to this size
// (they take several times the text's size, and pool threads live as long as
// the application); a larger text gets buffers of its own, freed once read.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

// Parses `text` with this thread's kept parser or, for a large text, one of
// its own, and hands the document to `read`.
template <class Read>
auto with_parsed(std::string_view text, Read read) -> decltype(read(simdjson::dom::element())) {
  thread_local simdjson::dom::parser kept;
  simdjson::dom::parser own;
  simdjson::dom::parser& parser = text.size() <= kKeptParserCapacity ? kept : own;
  auto doc = parser.parse(text.data(), text.size(), true);
  if (doc.error()) return std::nullopt;
  return read(doc.value_unsafe());
}

template <class J>
std::optional<J> parse_exact(std::string_view text) {
  return with_parsed(text, [&](simdjson::dom::element root) -> std::optional<J> {
    ExactBuilder<J> builder;
    J out = builder.build(root);
    // A zero that may have been written "-0": let the reference parser decide.
    if (builder.saw_zero && text.find("-0") != std::string_view::npos) return std::nullopt;
    return out;
  });
}

// One array into a member: all texts or all non-negative integers.
bool read_flat_array(simdjson::dom::array items, FlatArrayMember& m, bool& saw_zero) {
  using T = simdjson::dom::element_type;
  for (auto item : items) {
    switch (item.type()) {
      case T::STRING:
        if (!m.numbers.empty()) return false;
        if (m.texts.empty()) m.texts.reserve(items.size());
        m.texts.emplace_back(item.get_string().value_unsafe());
        break;
      case T::INT64:
      case T::UINT64: {
        if (!m.texts.empty()) return false;
        if (item.type() == T::INT64 && item.get_int64().value_unsafe() < 0) return false;
        const std::uint64_t v = item.get_uint64().value_unsafe();
        if (v == 0) saw_zero = true;
        m.numbers.push_back(v);
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::optional<std::vector<FlatArrayMember>> read_flat_array_object(std::string_view text) {
  return with_parsed(text, [&](simdjson::dom::element root) -> std::optional<std::vector<FlatArrayMember>> {
    if (!root.is_object()) return std::nullopt;
    std::vector<FlatArrayMember> out;
    bool saw_zero = false;
    const simdjson::dom::object fields = root.get_object().value_unsafe();
    for (auto field : fields) {
      if (!field.value.is_array()) return std::nullopt;
      FlatArrayMember& m = out.emplace_back();
      m.key = std::string(field.key);
      const simdjson::dom::array items = field.value.get_array().value_unsafe();
      if (!read_flat_array(items, m, saw_zero)) return std::nullopt;
    }
    // As parse_document_exact: "-0" is the reference parser's to read.
    if (saw_zero && text.find("-0") != std::string_view::npos) return std::nullopt;
    return out;
  });
}

}  // namespace

}  // namespace velto::core

using velto::Json;
using velto::OJson;

extern "C" __attribute__((visibility("default"))) int velto_simdjson_parse(const char* text, std::size_t size,
                                                                          Json* out) {
  thread_local simdjson::dom::parser parser;
  auto doc = parser.parse(text, size, true);
  if (doc.error()) return 0;
  *out = velto::core::convert(doc.value_unsafe());
  return 1;
}

extern "C" __attribute__((visibility("default"))) int velto_simdjson_parse_exact(const char* text, std::size_t size,
                                                                                Json* out) {
  auto parsed = velto::core::parse_exact<Json>(std::string_view(text, size));
  if (!parsed) return 0;
  *out = std::move(*parsed);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int velto_simdjson_parse_document_exact(const char* text,
                                                                                         std::size_t size,
                                                                                         OJson* out) {
  auto parsed = velto::core::parse_exact<OJson>(std::string_view(text, size));
  if (!parsed) return 0;
  *out = std::move(*parsed);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int velto_simdjson_validate_utf8(const char* text, std::size_t size) {
  return simdjson::validate_utf8(text, size) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int velto_simdjson_parse_flat_array_object(
    const char* text, std::size_t size, std::vector<velto::core::FlatArrayMember>* out) {
  auto parsed = velto::core::read_flat_array_object(std::string_view(text, size));
  if (!parsed) return 0;
  *out = std::move(*parsed);
  return 1;
}

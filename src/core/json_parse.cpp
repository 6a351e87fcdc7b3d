#include "core/json_parse.h"

#include <simdjson.h>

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

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  auto doc = parser.parse(text.data(), text.size(), true);
  if (!doc.error()) return convert(doc.value_unsafe());
  // Numbers beyond 64 bits and other corner cases: the reference parser
  // decides (it reads big integers as floating point).
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace velto::core

#include "core/json.h"

namespace velto {

std::string to_compact(const OJson& value) {
  return value.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_indented(const OJson& value) {
  return value.dump(2, ' ', false, OJson::error_handler_t::replace);
}

}  // namespace velto

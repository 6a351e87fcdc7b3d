#pragma once
// Fast parsing of incoming JSON text (command arguments can be a whole
// transcript): simdjson does the lexing, the result is the same Json tree the
// readers expect (members sorted, a repeated key keeps its last value).
#include "core/json.h"

#include <optional>
#include <string_view>

namespace velto::core {

// The parsed value, or nothing when the text is not one valid JSON value.
std::optional<Json> parse_json(std::string_view text);

}  // namespace velto::core

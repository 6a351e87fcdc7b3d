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

// The tree nlohmann's own parser builds from `text`, number kinds included (a
// non-negative integer is unsigned, a negative one signed), built by the fast
// lexer. Nothing when the fast lexer refuses the text or cannot tell a kind
// for sure; the caller then asks the reference parser, which also words the
// syntax error. Only texts both parsers accept ever come back.
std::optional<Json> parse_json_exact(std::string_view text);
// The same, objects keeping every member in document order, a repeated key
// included (what jr::parse_document builds).
std::optional<OJson> parse_document_exact(std::string_view text);

}  // namespace velto::core

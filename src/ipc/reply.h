#pragma once
// What a command answers: a success body (JSON text) or a rejection value
// (a JSON string, or the {code, message} object of the structured commands).
#include "core/json.h"

#include <concepts>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>

namespace velto::ipc {

struct Reply {
  bool ok = true;
  std::string json;  // success body or rejection value, compact JSON text
};

struct CommandErrorDto {
  std::string code;
  std::string message;
};

OJson serialize_command_error_dto(const CommandErrorDto& dto);

// The longest rejection text a reply carries, in characters: the values a
// failure quotes are cut at their source (text::echo_cut); this bounds
// whatever else a failure may carry.
inline constexpr std::size_t kMaxErrorChars = 4000;
std::string bounded_error_text(std::string_view text);

namespace reply {
Reply ok(const OJson& body);
Reply ok(const Json& body);
Reply null();
Reply text(std::string_view error_text);
Reply dto(const CommandErrorDto& dto);
}  // namespace reply

// What an exception that escaped a command's work says, for its failure reply.
std::string exception_text(const std::exception_ptr& e);

// A result value as its JSON form: a text, number or flag as itself, an
// optional value as null or the value, anything else through its to_json
// (found by argument-dependent lookup).
template <typename T>
OJson result_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return OJson(value);
  } else if constexpr (requires { value.has_value(); *value; }) {
    return value ? result_json(*value) : OJson(nullptr);
  } else {
    return to_json(value);
  }
}

// A body's result as its reply: success as result_json of the value (null
// for none), failure as its text. A record with a to_json_text (found by
// argument-dependent lookup) writes its compact text itself, skipping the tree.
template <typename T>
Reply answer(const std::expected<T, std::string>& r) {
  if (!r) return reply::text(r.error());
  if constexpr (std::is_void_v<T>) {
    return reply::null();
  } else if constexpr (requires { { to_json_text(*r) } -> std::same_as<std::string>; }) {
    return Reply{true, to_json_text(*r)};
  } else {
    return reply::ok(result_json(*r));
  }
}

// Reads a rejection value back into {code, message} the way the front end
// does: an object with a text message, JSON text beginning with "{", or a
// plain text with code "unknown".
CommandErrorDto parse_command_error(std::string_view value_json);

}  // namespace velto::ipc

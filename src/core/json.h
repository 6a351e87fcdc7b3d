#pragma once
// JSON aliases shared by every module: ordered_json when writing so keys keep
// their declared order, plain json (sorted keys) when reading arguments.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Compact text: no blanks or line breaks; non-ASCII written as UTF-8, only
// quote, backslash and control characters escaped; invalid UTF-8 replaced by
// U+FFFD; NaN and infinities written as null; floating-point numbers as
// format_double gives them.
std::string to_compact(const OJson& value);
std::string to_compact(const Json& value);
// Two-space indented text (one member or element per line, ": " after keys,
// [] and {} for empty containers, no final line break): the form of the
// documents we write for people.
std::string to_indented(const OJson& value);
std::string to_indented(const Json& value);

// Appends `text` as a JSON string the way both forms above write it, for
// writers of large documents that skip building a tree.
void append_json_string(std::string& out, std::string_view text);
// The same for a text already known to be valid UTF-8 (read through a
// checking accessor): the check is not made again.
void append_valid_json_string(std::string& out, std::string_view utf8);

// JSON text whose strings `write` appends with the appender it is handed:
// first with append_valid_json_string, and again with append_json_string only
// when the text is not valid UTF-8. Escaping touches ASCII bytes alone and a
// quote stands between any two strings, so the text is valid exactly when
// every string was: one check of the whole stands for one per string.
using JsonStringAppender = void (*)(std::string& out, std::string_view text);
std::string write_json_checked_once(const std::function<void(std::string& out, JsonStringAppender append)>& write);

// A floating-point value as written: the shortest decimal that reads back to
// the same value, laid out like Python's repr (2.0, 0.0001, 1e-05, 1e+16),
// or "null" when the value is not finite.
std::string format_double(double d);

// A 32-bit float as the double named by its own shortest decimal (1.1f gives
// 1.1), so a 32-bit field is written as 1.1 rather than 1.100000023841858.
double widen_f32(float f);

// The value, or null when unset (the "null" absent rule of the payloads).
template <class T>
OJson value_or_null(const std::optional<T>& v) {
  return v ? OJson(*v) : OJson(nullptr);
}

// Writes the member only when set (the "omitted" absent rule of the payloads).
template <class T>
void put_if_set(OJson& object, std::string_view key, const std::optional<T>& v) {
  if (v) object[std::string(key)] = *v;
}

}  // namespace velto

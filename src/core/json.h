#pragma once
// JSON aliases shared by every module: ordered_json when writing so keys keep
// their declared order, plain json (sorted keys) when reading arguments.
#include <nlohmann/json.hpp>
#include <string>

namespace velto {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Compact text; invalid UTF-8 is replaced rather than thrown on, NaN and
// infinities are written as null by the library.
std::string to_compact(const OJson& value);
std::string to_compact(const Json& value);
// Two-space indented text, the form of the documents we write for people.
std::string to_indented(const OJson& value);

}  // namespace velto

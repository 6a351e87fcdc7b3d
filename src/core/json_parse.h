#pragma once
// Fast parsing of incoming JSON text (command arguments can be a whole
// transcript): simdjson lexes large texts, nlohmann small ones, and the result
// is the same Json tree the readers expect (members sorted, a repeated key
// keeps its last value).
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core {

// How deep outside documents (bundles, manifests, stored files) may nest
// arrays and objects. Readers and writers walk trees recursively, so a
// deeper document is refused before any tree is built.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when arrays and objects in `text` nest deeper than `max_depth`
// (brackets inside strings do not count). A linear scan that builds nothing;
// the text need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// An upper bound on the number of values in `text`, counted without building
// anything: a parsed value costs tens of bytes whatever its text, so readers
// of outside documents bound this as well as the byte size.
std::size_t json_value_count_bound(std::string_view text);

// Texts of this size or more are lexed by simdjson, from a module opened with
// the first of them; below it starting the module costs more than it saves.
// A language model's reply of a hundred lines (about 30 KB) is above it.
inline constexpr std::size_t kFastLexerBytes = std::size_t{16} << 10;

// Below this a text's check stays with the caller's byte loop.
inline constexpr std::size_t kFastUtf8CheckBytes = 64;

// simdjson's strict UTF-8 check of a text of kFastLexerBytes or more, or of
// kFastUtf8CheckBytes or more once the module is open; nothing otherwise (or
// without the module).
std::optional<bool> fast_utf8_check(std::string_view text);

// The parsed value, or nothing when the text is not one valid JSON value.
// Integers that fit are signed.
std::optional<Json> parse_json(std::string_view text);

// The tree nlohmann's own parser builds from `text`, number kinds included (a
// non-negative integer is unsigned, a negative one signed), built by the fast
// lexer. Nothing when the fast lexer refuses the text or cannot tell a kind
// for sure, or when the text is below kFastLexerBytes; the caller then asks
// the reference parser, which also words the syntax error. Only texts both
// parsers accept ever come back.
std::optional<Json> parse_json_exact(std::string_view text);
// The same, objects keeping every member in document order, a repeated key
// included (what jr::parse_document builds).
std::optional<OJson> parse_document_exact(std::string_view text);

// One member of a flat array object: its key and its array, which holds
// texts or non-negative integers (an empty array has neither).
struct FlatArrayMember {
  std::string key;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> numbers;
};
// The members, in document order with a repeated key kept, of an object
// whose every member is an array of texts or of non-negative integers, read
// straight into them without a tree (a model's reply of hundreds of lines).
// Nothing for any other text, or one parse_document_exact steps aside from;
// the caller then reads it the general way.
std::optional<std::vector<FlatArrayMember>> parse_flat_array_object(std::string_view text);

}  // namespace velto::core

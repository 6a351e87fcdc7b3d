#pragma once
// Character-level text helpers. Every count here is in Unicode scalar
// values, never bytes, and no helper splits a character.
#include "core/json.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::text {

// Unicode White_Space (the 25 characters).
bool is_white_space(char32_t c);
// The punctuation that strip_whitespace drops beside white space: printable
// ASCII other than letters, digits and the space, and a fixed set of CJK and
// fullwidth marks. What the revision diff treats as mere punctuation.
bool is_diff_punctuation(char32_t c);

// Decodes UTF-8; malformed sequences become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::span<const char32_t> chars);
bool is_valid_utf8(std::string_view s);
// Replaces malformed sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);
std::size_t char_count(std::string_view s);

// Unicode-white-space trimming, as a string trim of the system's texts.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

std::string take_chars(std::string_view s, std::size_t n);
// A value quoted back in an error text (an argument, a key, a name): at most
// `n` characters, with "…" after a cut, so a reply never carries a huge
// argument back whole.
inline constexpr std::size_t kEchoChars = 200;
std::string echo_cut(std::string_view s, std::size_t n = kEchoChars);
std::string collect_char_slice(std::span<const char32_t> chars, std::size_t n);
std::string strip_xml_invalid_chars(std::string_view s);
std::string strip_line_breaks(std::string_view s);
std::string strip_whitespace(std::string_view s);
std::string keep_alphanumeric(std::string_view s);
std::string strip_spaces_and_punctuation(std::string_view s);
std::string collect_word_timings(const Json& words);
std::string hex_encode_lower(std::span<const std::uint8_t> bytes);
std::string hex_encode_lower(std::string_view bytes);

// Full Unicode lower-casing (root locale, final sigma included); malformed
// UTF-8 becomes U+FFFD first.
std::string unicode_lower(std::string_view s);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Equal when ASCII letters are compared without regard to case.
bool ascii_iequals(std::string_view a, std::string_view b);

// Replaces every CR and every LF with one space each.
std::string flatten_line_breaks(std::string_view s);

}  // namespace velto::text

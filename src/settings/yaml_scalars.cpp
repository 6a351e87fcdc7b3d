/*
 * Turns scalar text into typed JSON values. scalar_for_tag chooses by tag: quoted text stays a
 * string, a known core tag demands a matching value, and the rest goes to resolve_plain_scalar,
 * which tries null, boolean, integer and float before settling on string. The core_* readers
 * return nullopt for "not mine", which lets the caller try the next one. repair_escaped_latin1 is
 * a separate step on the text, to be run before typing.
 */
#include "settings/yaml_scalars.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace velto::settings {

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(std::string_view s, bool (*pred)(char)) {
  // Empty input fails, which keeps a bare "0x", "0o" or "-" from counting as an integer.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// A number too large for 64 bits is kept as floating point, as JSON readers do.
OJson integer_from_digits(std::string_view digits, bool negative, int base) {
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
    if (!negative) return OJson(magnitude);
    // The smallest int64 has magnitude 2^63, one more than the largest int64 holds. It gets its
    // own branch below because casting and negating it would overflow.
    constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude < kMinMagnitude) return OJson(-static_cast<std::int64_t>(magnitude));
    if (magnitude == kMinMagnitude) return OJson(std::numeric_limits<std::int64_t>::min());
  }
  // Reached when the digits exceed 64 bits or a negative value lies below the int64 minimum.
  // 18446744073709551616 (2^64) lands here and becomes about 1.8447e19. Callers have already
  // checked the digits against the base.
  double d = 0;
  for (char c : digits) d = d * base + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return OJson(negative ? -d : d);
}

std::optional<OJson> core_int(std::string_view s) {
  // The octal and hex forms take no sign: "-0x10" fails here and in core_float, and ends up a
  // string. A leading zero alone changes nothing, so "010" is decimal 10.
  if (s.starts_with("0o") && all_of(s.substr(2), [](char c) { return c >= '0' && c <= '7'; })) {
    return integer_from_digits(s.substr(2), false, 8);
  }
  if (s.starts_with("0x") && all_of(s.substr(2), is_hex_digit)) return integer_from_digits(s.substr(2), false, 16);
  bool negative = false;
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (all_of(digits, is_digit)) return integer_from_digits(digits, negative, 10);
  return std::nullopt;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, and the spellings of infinity and NaN.
std::optional<OJson> core_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    const double inf = std::numeric_limits<double>::infinity();
    return OJson(negative ? -inf : inf);
  }
  // Compares the whole text, not `body`, so a signed "-.nan" is not a NaN and stays a string.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return OJson(std::numeric_limits<double>::quiet_NaN());
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  bool dot = false;
  if (i < body.size() && body[i] == '.') {
    dot = true;
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  // Accepts "1." and ".5", but not "." or an empty body.
  if (int_digits == 0 && (!dot || frac_digits == 0)) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are strings.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise. The sign is still in `s`, so
  // strtod applies it.
  const std::string text(s);
  return OJson(std::strtod(text.c_str(), nullptr));
}

std::optional<OJson> core_bool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return OJson(true);
  if (s == "false" || s == "False" || s == "FALSE") return OJson(false);
  return std::nullopt;
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  // No bounds check here: `s` must not be empty, and b(1) is read only after cont(1) has confirmed
  // that it exists.
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so the two-byte range begins at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 followed by less than A0 is overlong; ED followed by more than 9F encodes a surrogate.
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 followed by less than 90 is overlong; F4 followed by more than 8F lies beyond U+10FFFF.
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// The document itself is valid UTF-8, so a lone A0 or 85 byte can only come
// from those escapes.
std::string repair_escaped_latin1(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 2);
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t n = utf8_sequence_length(std::string_view(value).substr(i));
    if (n > 0) {
      out.append(value, i, n);
      i += n;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // U+00A0 is C2 A0 and U+0085 is C2 85 in UTF-8, so the missing lead byte goes in front: 61 A0
    // becomes 61 C2 A0. Other stray bytes are copied unchanged.
    if (c == 0xA0 || c == 0x85) out += '\xC2';
    out += value[i];
    ++i;
  }
  return out;
}

namespace {

bool is_core_null(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

}  // namespace

OJson scalar_for_tag(std::string_view tag, const std::string& value) {
  if (tag == "!") return OJson(value);  // quoted, or the non-specific tag: a string
  if (tag.starts_with(kCoreTagPrefix)) {
    const std::string_view kind = tag.substr(kCoreTagPrefix.size());
    std::optional<OJson> typed;
    if (kind == "str") return OJson(value);
    if (kind == "null") typed = is_core_null(value) ? std::optional<OJson>(OJson(nullptr)) : std::nullopt;
    if (kind == "bool") typed = core_bool(value);
    if (kind == "int") typed = core_int(value);
    if (kind == "float") {
      typed = core_float(value);
      if (!typed) {
        // Covers integer spellings that core_float rejects: "0x1F" under a float tag becomes 31.0.
        if (auto n = core_int(value)) typed = OJson(n->get<double>());
      }
    }
    // Other core tags, such as "binary", skip this block and are read by content.
    if (kind == "null" || kind == "bool" || kind == "int" || kind == "float") {
      if (!typed) throw YamlRefusal("invalid value for tag !!" + std::string(kind) + ": " + value);
      return *typed;
    }
  }
  // Untagged plain scalars, and scalars under any other tag, read by content.
  return resolve_plain_scalar(value);
}

OJson resolve_plain_scalar(std::string_view text) {
  if (is_core_null(text)) return OJson(nullptr);
  if (auto b = core_bool(text)) return *b;
  // Integers go before floats because core_float also matches "12" and would turn it into 12.0.
  if (auto n = core_int(text)) return *n;
  if (auto f = core_float(text)) return *f;
  return OJson(std::string(text));
}

}  // namespace velto::settings

#include "core/json.h"

#include "core/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of the eight bytes of `w` may need escaping: a control byte, a
// quote or a backslash. Never misses one; may flag a word that has none.
bool word_may_need_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

// The first byte at or after `i` that needs escaping, or the text's end.
// Long stretches of text need none: they are passed over sixteen (or eight)
// bytes at a time.
std::size_t next_escape(std::string_view raw, std::size_t i) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= raw.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + i));
    // max(v, 0x1F) == 0x1F exactly for the bytes below a space.
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, control), control),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < raw.size()) {
    if (raw.size() - i >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, raw.data() + i, 8);
      if (!word_may_need_escape(w)) {
        i += 8;
        continue;
      }
    }
    if (needs_escape(static_cast<unsigned char>(raw[i]))) return i;
    ++i;
  }
  return i;
}

void write_valid_string(std::string& out, std::string_view raw) {
  out.reserve(out.size() + raw.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = next_escape(raw, 0); i < raw.size(); i = next_escape(raw, i + 1)) {
    const auto c = static_cast<unsigned char>(raw[i]);
    out.append(raw.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        // Other control characters as \u00XX, hex digits in lower case.
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(raw.substr(run));
  out.push_back('"');
}

void write_string(std::string& out, std::string_view raw) {
  if (text::is_valid_utf8(raw)) {
    write_valid_string(out, raw);
  } else {
    write_valid_string(out, text::to_valid_utf8(raw));
  }
}

void newline(std::string& out, int indent, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// indent < 0: compact. Strings go through `append`.
template <class J>
void write_value(std::string& out, const J& v, int indent, int depth, JsonStringAppender append) {
  switch (v.type()) {
    case J::value_t::null: out += "null"; return;
    case J::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return;
    case J::value_t::number_integer: out += fmt::format("{}", v.template get<std::int64_t>()); return;
    case J::value_t::number_unsigned: out += fmt::format("{}", v.template get<std::uint64_t>()); return;
    case J::value_t::number_float: out += format_double(v.template get<double>()); return;
    case J::value_t::string: append(out, v.template get_ref<const std::string&>()); return;
    case J::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline(out, indent, depth + 1);
        write_value(out, e, indent, depth + 1, append);
      }
      if (indent >= 0) newline(out, indent, depth);
      out.push_back(']');
      return;
    }
    case J::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline(out, indent, depth + 1);
        append(out, it.key());
        out += indent >= 0 ? ": " : ":";
        write_value(out, it.value(), indent, depth + 1, append);
      }
      if (indent >= 0) newline(out, indent, depth);
      out.push_back('}');
      return;
    }
    default:
      // Binary and discarded values never occur in our payloads.
      out += "null";
      return;
  }
}

template <class J>
std::string dump(const J& v, int indent) {
  return write_json_checked_once([&](std::string& out, JsonStringAppender append) { write_value(out, v, indent, 0, append); });
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }
void append_valid_json_string(std::string& out, std::string_view utf8) { write_valid_string(out, utf8); }

std::string write_json_checked_once(const std::function<void(std::string& out, JsonStringAppender append)>& write) {
  std::string out;
  write(out, &append_valid_json_string);
  if (text::is_valid_utf8(out)) return out;
  out.clear();
  write(out, &append_json_string);
  return out;
}

std::string format_double(double d) {
  if (!std::isfinite(d)) return "null";
  // fmt's shortest form already follows repr's layout; repr adds ".0" to whole values.
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

double widen_f32(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  // from_chars, not strtod: the desktop may run under a locale with a decimal comma.
  const std::string s = fmt::format("{}", f);
  double d = static_cast<double>(f);
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

std::string to_compact(const OJson& value) { return dump(value, -1); }
std::string to_compact(const Json& value) { return dump(value, -1); }
std::string to_indented(const OJson& value) { return dump(value, 2); }
std::string to_indented(const Json& value) { return dump(value, 2); }

}  // namespace velto

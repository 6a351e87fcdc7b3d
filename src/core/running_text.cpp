/*
 * Decides whether a space belongs between two pieces of text. The characters that touch are looked
 * at first, and existing white space or brackets and punctuation there settle it. Otherwise each
 * piece is scanned inwards from the joint until a letter or tight character classifies it, and the
 * two results are combined.
 */
#include "core/running_text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace velto::text {

namespace {

enum class Side { kTight, kSpaced, kNeutral };

}  // namespace

bool is_tight_char(char32_t ch) {
  const auto c = static_cast<UChar32>(ch);
  // Marks in these blocks, such as U+3002, mostly belong to the Common script, so the script
  // lookup below would miss them.
  if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  UErrorCode err = U_ZERO_ERROR;
  switch (uscript_getScript(c, &err)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_BOPOMOFO:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
      return U_SUCCESS(err);
    default:
      return false;
  }
}

namespace {

bool is_tight(UChar32 c) { return is_tight_char(static_cast<char32_t>(c)); }

bool is_closing(UChar32 c) {
  switch (c) {
    case ',': case '.': case ';': case ':': case '!': case '?': case ')': case ']': case '}':
    case 0x201D: case 0x2019: case 0x00BB:
      return true;
    default:
      return false;
  }
}

bool is_opening(UChar32 c) {
  switch (c) {
    case '(': case '[': case '{': case 0x201C: case 0x2018: case 0x00AB:
      return true;
    default:
      return false;
  }
}

// What a piece reads as, walking inwards from one end: tight at once, else
// the nearest letter decides; digits alone read as spaced.
struct SideScan {
  bool digit = false;
  // No value means keep walking. From the start of "(3年" the bracket and digit leave it open and 年
  // makes it tight, while "(3 cats" becomes spaced at the c.
  std::optional<Side> step(UChar32 c) {
    if (is_tight(c)) return Side::kTight;
    if (u_isalpha(c)) return Side::kSpaced;
    if (u_isdigit(c)) digit = true;
    return std::nullopt;
  }
  Side end() const { return digit ? Side::kSpaced : Side::kNeutral; }
};

UChar32 next_char(std::string_view s, std::int32_t& i) {
  UChar32 c = 0;
  // The macro moves i past at least one byte, so the scans end on malformed UTF-8 too. Such input
  // yields a negative value, replaced by U+FFFD, which decides nothing.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}

UChar32 prev_char(std::string_view s, std::int32_t& i) {
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
  return c < 0 ? 0xFFFD : c;
}

Side side_from_end(std::string_view s) {
  SideScan scan;
  for (auto i = static_cast<std::int32_t>(s.size()); i > 0;) {
    if (auto side = scan.step(prev_char(s, i))) return *side;
  }
  return scan.end();
}

Side side_from_start(std::string_view s) {
  SideScan scan;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(s.size());) {
    if (auto side = scan.step(next_char(s, i))) return *side;
  }
  return scan.end();
}

}  // namespace

std::string_view running_text_separator(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty()) return "";
  auto at_end = static_cast<std::int32_t>(left.size());
  std::int32_t at_start = 0;
  const UChar32 l = prev_char(left, at_end);
  const UChar32 r = next_char(right, at_start);
  // This comes before the scans, so "Hello" and ", world" join without a space although both
  // contain spaced letters.
  if (u_isUWhiteSpace(l) || u_isUWhiteSpace(r) || is_opening(l) || is_closing(r)) return "";
  const Side a = side_from_end(left);
  const Side b = side_from_start(right);
  if (a == Side::kTight || b == Side::kTight) return "";
  // One spaced side is enough: "Hi" and "2" get a space, while "-" and "-" get none.
  return a == Side::kSpaced || b == Side::kSpaced ? " " : "";
}

void append_running_text(std::string& text, std::string_view piece) {
  // The separator is a view of a literal, so it stays valid while text grows.
  text += running_text_separator(text, piece);
  text += piece;
}

}  // namespace velto::text

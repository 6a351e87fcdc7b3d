/*
 * Works on UTF-8 text one Unicode character at a time: decoding, checking, counting, trimming,
 * cutting, filtering and lower-casing. The strip and keep functions each hand a predicate to one
 * shared filter loop, which also turns malformed sequences into U+FFFD. Checking, counting,
 * trimming and lower-casing first try a cheap test on bytes or ranges and decode with ICU only
 * when that cannot settle the answer. The only lasting state is a case map held per thread.
 */
#include "core/text.h"

#include "core/json_parse.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto::text {

namespace {

// U8_NEXT moves i past one character or one malformed sequence. Kept characters are copied as
// their original bytes, so nothing is encoded again; a malformed sequence is offered to keep as
// U+FFFD and written only if accepted.
template <typename Keep>
std::string filter_chars(std::string_view s, Keep keep) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    if (c < 0) {
      if (keep(char32_t{0xFFFD})) append_utf8(out, 0xFFFD);
      continue;
    }
    if (keep(static_cast<char32_t>(c))) out.append(s.substr(start, i - start));
  }
  return out;
}

// Blocks without any cased letter (CJK punctuation, kana, ideographs, Hangul
// syllables, the full-width forms that are not letters), checked before
// asking ICU: most of the system's texts are Chinese.
bool is_caseless_cjk(char32_t c) {
  // The gaps FF21-FF3A and FF41-FF5A are the full-width Latin letters, which do have case and must
  // still reach ICU.
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

bool is_diff_punctuation(char32_t c) {
  // The four ranges step around the digits (30-39), the capitals (41-5A) and the small letters
  // (61-7A); the space, 0x20, lies just below the first.
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
      (c >= 0x7B && c <= 0x7E)) {
    return true;
  }
  switch (c) {
    case 0x00B7: case 0x2014: case 0x2026: case 0x3001: case 0x3002: case 0x300A:
    case 0x300B: case 0x300C: case 0x300D: case 0x300E: case 0x300F: case 0xFF01:
    case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
      return true;
    default:
      return false;
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  // A character takes at least one byte, so the byte count is enough room for any input.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    out.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
  }
  return out;
}

// The value's size picks one to four bytes, each later byte carrying six bits. U+4E2D gives E4
// (top four bits, 4), B8 (next six, 38) and AD (last six, 2D). The value is not checked, so
// callers must pass a real scalar value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  // The same strict rule as U8_NEXT: no overlongs, surrogates or values past
  // U+10FFFF. Large texts go to simdjson's check, many bytes at a time.
  if (auto fast = core::fast_utf8_check(s)) return *fast;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at once.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A byte outside ASCII has its top bit set, so a zero result clears all eight bytes,
      // whatever the byte order.
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
    // C0 and C1 could only begin overlong forms and 80-BF cannot begin a character, so they fall
    // through to the final else, as do F5-FF.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // The length is tested first, which keeps the reads of later bytes inside the text. The
    // narrowed range then does its work: E0 80 80 fails because 80 is below A0, and ED A0 80
    // because A0 is above 9F.
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// Valid text is copied whole; otherwise a filter that keeps everything leaves just the U+FFFD
// replacement as its effect.
std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  return filter_chars(s, [](char32_t) { return true; });
}

// Valid text is counted by subtraction: a three-byte ideograph followed by "a" is 4 bytes with 2
// continuation bytes, so 2 characters. The vector loop, the word loop and the byte loop share i,
// each taking up what the one before left over. Malformed text is decoded instead, since its byte
// patterns no longer tell where characters start.
std::size_t char_count(std::string_view s) {
  if (is_valid_utf8(s)) {
    // Valid text: every byte but a continuation byte (10xxxxxx) starts a
    // character; count those a word at a time.
    std::size_t continuation = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time: as signed bytes, continuation bytes are those below -64.
    // Each lane counts its marks (a mark is -1) for up to 255 blocks, then the
    // lanes are summed; no bit count, which this target has only as a call.
    const __m128i below = _mm_set1_epi8(-64);
    while (i + 16 <= s.size()) {
      __m128i lanes = _mm_setzero_si128();
      // A lane is one unsigned byte and grows by at most 1 per block, so 255 blocks is the most it
      // can count before wrapping.
      for (int blocks = 0; blocks < 255 && i + 16 <= s.size(); ++blocks, i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        lanes = _mm_sub_epi8(lanes, _mm_cmplt_epi8(v, below));
      }
      // The sum comes as two halves of eight lanes each, found in 16-bit elements 0 and 4. Each is
      // at most 8 * 255 = 2040, so reading 16 bits of the upper one loses nothing.
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      continuation += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                      static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, 8);
      // One bit per continuation byte, moved to the byte's low bit and summed
      // by the multiply into the top byte.
      const std::uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
      continuation += static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
    }
    for (; i < s.size(); ++i) continuation += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    return s.size() - continuation;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  std::size_t n = 0;
  while (i < len) {
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    // A malformed sequence counts as one, matching the single U+FFFD that decode_utf8 puts in its
    // place.
    ++n;
  }
  return n;
}

namespace {

// Whether a character beginning (ending) with this byte can be white space:
// most lines begin and end with one that cannot, and are then passed without
// a decode. The white space past ASCII begins with C2, E1, E2 or E3 and ends
// with 80-8A, 9F, A0, A8, A9 or AF.
bool may_begin_white_space(std::uint8_t b) {
  // A true answer is only a hint: C2 also begins many characters that are not white space, so the
  // caller must still decode.
  return b < 0x80 ? (b >= 0x09 && b <= 0x0D) || b == 0x20 : b == 0xC2 || (b >= 0xE1 && b <= 0xE3);
}
bool may_end_white_space(std::uint8_t b) {
  return b < 0x80 ? (b >= 0x09 && b <= 0x0D) || b == 0x20
                  : b <= 0x8A || b == 0x9F || b == 0xA0 || b == 0xA8 || b == 0xA9 || b == 0xAF;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len && may_begin_white_space(p[i])) {
    // The decode runs on a copy of the index, so the first character that is not white space stays
    // in the result.
    int32_t next = i;
    UChar32 c = 0;
    U8_NEXT(p, next, len, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    i = next;
  }
  return s.substr(static_cast<std::size_t>(i));
}

std::string_view trim_end(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  int32_t end = static_cast<int32_t>(s.size());
  while (end > 0 && may_end_white_space(p[end - 1])) {
    int32_t prev = end;
    UChar32 c = 0;
    // Steps back over one whole character, so a final byte such as 80 is judged together with its
    // lead byte: E3 80 80 is U+3000 and is trimmed, while E4 B8 80 is an ideograph and stays.
    U8_PREV(p, 0, prev, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// The cut falls where a decoding step ended, so no character is split, and repairing afterwards
// keeps the count at n or below because each malformed sequence becomes one character. A text
// shorter than n comes back whole.
std::string take_chars(std::string_view s, std::size_t n) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  std::size_t taken = 0;
  while (i < len && taken < n) {
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    ++taken;
  }
  return to_valid_utf8(s.substr(0, static_cast<std::size_t>(i)));
}

std::string echo_cut(std::string_view s, std::size_t n) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  // ICU's macros index with 32 bits, so the scanned length is capped; the comparison with the full
  // size below still notices what lies past the cap.
  const auto len = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  std::int32_t i = 0;
  for (std::size_t taken = 0; i < len && taken < n; ++taken) {
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
  }
  std::string out = to_valid_utf8(s.substr(0, static_cast<std::size_t>(i)));
  // Bytes left over mean the text was cut. With n = 3, "abcd" becomes "abc…" and "abc" stays as it
  // is, so a cut result has n + 1 characters.
  if (static_cast<std::size_t>(i) < s.size()) out += "\u2026";
  return out;
}

std::string collect_char_slice(std::span<const char32_t> chars, std::size_t n) {
  // The clamp is needed because subspan with a count past the end is undefined.
  return encode_utf8(chars.subspan(0, std::min(n, chars.size())));
}

std::string strip_xml_invalid_chars(std::string_view s) {
  return filter_chars(s, [](char32_t c) {
    // Tab, LF and CR (09, 0A, 0D) are the control characters below the space that pass.
    if (c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F)) return false;
    // U+0085, the next-line character, sits between the two ranges and is kept.
    if ((c >= 0x7F && c <= 0x84) || (c >= 0x86 && c <= 0x9F)) return false;
    return c != 0xFFFE && c != 0xFFFF;
  });
}

std::string strip_line_breaks(std::string_view s) {
  // Breaks are removed outright, which joins the lines; flatten_line_breaks is the variant that
  // leaves a space.
  return filter_chars(s, [](char32_t c) { return c != U'\n' && c != U'\r'; });
}

std::string strip_whitespace(std::string_view s) {
  // Punctuation goes as well as white space, so "a, b" becomes "ab".
  return filter_chars(s, [](char32_t c) { return !is_white_space(c) && !is_diff_punctuation(c); });
}

std::string keep_alphanumeric(std::string_view s) {
  return filter_chars(s, [](char32_t c) {
    const auto u = static_cast<UChar32>(c);
    // Alphabetic covers ideographs and kana as well as letters. U+FFFD is neither alphabetic nor a
    // number, so malformed sequences disappear here instead of being replaced.
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  });
}

// Drops fewer marks than strip_whitespace: quotes, brackets, hyphens and the ellipsis remain.
std::string strip_spaces_and_punctuation(std::string_view s) {
  return filter_chars(s, [](char32_t c) {
    if (is_white_space(c)) return false;
    switch (c) {
      case U'!': case U',': case U'.': case U':': case U';': case U'?':
      case 0xFF01: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
      case 0x3001: case 0x3002:
        return false;
      default:
        return true;
    }
  });
}

// Joins the words in array order with no separator; anything but an array gives an empty string,
// and elements that are not objects add nothing.
std::string collect_word_timings(const Json& words) {
  std::string out;
  if (!words.is_array()) return out;
  for (const auto& w : words) {
    std::string piece;
    if (w.is_object()) {
      const Json* t = nullptr;
      // "word" is consulted only when "text" is absent; a "text" that is present but not a string
      // leaves the word empty.
      if (auto it = w.find("text"); it != w.end()) {
        t = &*it;
      } else if (auto it2 = w.find("word"); it2 != w.end()) {
        t = &*it2;
      }
      if (t != nullptr && t->is_string()) piece = std::string(trim(t->get_ref<const std::string&>()));
      // Punctuation is added untrimmed, and even without a word, so spacing it carries reaches the
      // output. The word " ok " with ", " gives "ok, ".
      if (auto p = w.find("punctuation"); p != w.end() && p->is_string()) {
        piece += p->get_ref<const std::string&>();
      }
    }
    // Tested after both parts are joined, so a piece of bare white space is dropped but one of
    // punctuation alone is kept.
    if (trim(piece).empty()) continue;
    out += piece;
  }
  return out;
}

std::string hex_encode_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // The high half comes first, so 0x0A becomes "0a", two digits for each byte.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string hex_encode_lower(std::string_view bytes) {
  return hex_encode_lower(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string unicode_lower(std::string_view s) {
  // Most texts (ASCII, Chinese) hold no character that lower-casing changes
  // beyond ASCII letters: those are mapped here without ICU's case map.
  bool needs_icu = false;
  {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto len = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < len) {
      if (p[i] < 0x80) {
        ++i;
        continue;
      }
      UChar32 c = 0;
      U8_NEXT(p, i, len, c);
      if (c >= 0 && is_caseless_cjk(static_cast<char32_t>(c))) continue;
      // Malformed input also takes the ICU path, because ascii_lower would pass the bad bytes
      // through unreplaced.
      if (c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
        needs_icu = true;
        break;
      }
    }
  }
  if (!needs_icu) return ascii_lower(s);
  const std::string valid = to_valid_utf8(s);
  struct MapDeleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  // Opened on a thread's first need and reused by its later calls, so no lock is required; the
  // deleter closes it when the thread ends.
  thread_local std::unique_ptr<UCaseMap, MapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, MapDeleter>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  }();
  // Without a case map the text comes back repaired but not lower-cased; a failed mapping below
  // ends the same way.
  if (!map) return valid;
  // Lower-casing can lengthen a text: U+0130 takes two bytes and becomes "i" plus a combining dot,
  // three bytes. The spare 16 usually avoid a second pass.
  std::string out(valid.size() + 16, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                                           static_cast<int32_t>(valid.size()), &status);
    // On overflow n is the full length needed, so the retry fits exactly. The missing terminator
    // is then only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters lie outside A-Z, so UTF-8 passes through intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes a length, so unequal sizes settle the answer at once.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string flatten_line_breaks(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Replaced byte for byte, so the length is unchanged and a CR LF pair leaves two spaces.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace velto::text

/*
 * Cuts UTF-8 text into views of the caller's buffer, which must outlive them. split_graphemes
 * takes cluster boundaries from ICU and falls back to code points when ICU cannot serve the text.
 * split_word_units joins neighbouring clusters into words, relying on their lying end to end in
 * memory. Each thread reuses its own break iterator, so no lock is needed.
 */
#include "core/graphemes.h"

#include "core/running_text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace velto::text {

namespace {

// One character iterator per thread: opening one loads its rules, which
// costs more than cutting a line.
struct CharacterBreaks {
  UBreakIterator* it = nullptr;
  CharacterBreaks() {
    UErrorCode err = U_ZERO_ERROR;
    it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    if (U_FAILURE(err)) it = nullptr;
  }
  ~CharacterBreaks() {
    if (it != nullptr) ubrk_close(it);
  }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
};

// Code points, when ICU cannot cut the text.
std::vector<std::string_view> split_code_points(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // The lead byte is not examined, so malformed input is covered too: six stray 0x80 bytes give
    // pieces of four and two.
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80 && n < 4) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

UChar32 first_char(std::string_view g) {
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(g.data()), i, static_cast<std::int32_t>(g.size()), c);
  return c;
}

bool is_word_cluster(std::string_view g) {
  const UChar32 c = first_char(g);
  // U8_NEXT yields a negative value for ill-formed bytes, which are therefore no word. The first
  // code point decides for the whole cluster.
  return c >= 0 && (u_isalpha(c) || u_isdigit(c) || u_charType(c) == U_NON_SPACING_MARK) &&
         !is_tight_char(static_cast<char32_t>(c));
}

bool is_apostrophe(std::string_view g) { return g == "'" || g == "\u2019"; }

}  // namespace

std::vector<std::string_view> split_graphemes(std::string_view s) {
  if (s.empty()) return {};
  thread_local CharacterBreaks breaks;
  // ICU reports boundaries as 32-bit offsets, so a longer text cannot be addressed.
  if (breaks.it == nullptr || s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return split_code_points(s);
  }
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &err);
  if (U_FAILURE(err)) return split_code_points(s);
  ubrk_setUText(breaks.it, ut, &err);
  if (U_FAILURE(err)) {
    utext_close(ut);
    return split_code_points(s);
  }
  std::vector<std::string_view> out;
  out.reserve(s.size() / 2);
  std::size_t from = 0;
  for (std::int32_t at = ubrk_next(breaks.it); at != UBRK_DONE; at = ubrk_next(breaks.it)) {
    const auto to = static_cast<std::size_t>(at);
    // A boundary that does not advance or lies past the end stops the loop; the bytes left over
    // are cut below, so none are lost.
    if (to <= from || to > s.size()) break;
    out.push_back(s.substr(from, to - from));
    from = to;
  }
  // The iterator keeps its own shallow copy of the text, read again only
  // after the next call sets new text.
  utext_close(ut);
  if (from < s.size()) {
    for (auto rest : split_code_points(s.substr(from))) out.push_back(rest);
  }
  return out;
}

std::vector<std::string_view> split_word_units(std::string_view s) {
  const std::vector<std::string_view> clusters = split_graphemes(s);
  std::vector<std::string_view> out;
  out.reserve(clusters.size());
  const auto word_at = [&](std::size_t k) { return k < clusters.size() && is_word_cluster(clusters[k]); };
  std::size_t k = 0;
  while (k < clusters.size()) {
    if (!word_at(k)) {
      out.push_back(clusters[k++]);
      continue;
    }
    const char* from = clusters[k].data();
    std::size_t end = k + 1;
    while (true) {
      if (word_at(end)) {
        ++end;
      } else if (end + 1 < clusters.size() && is_apostrophe(clusters[end]) && word_at(end + 1)) {
        // Takes the apostrophe and the cluster after it together. In "don't", `end` goes from 3 to
        // 5 and the word is one unit; in "dogs' " no word cluster follows, so the apostrophe
        // stands alone.
        end += 2;
      } else {
        break;
      }
    }
    const char* to = clusters[end - 1].data() + clusters[end - 1].size();
    // One view can span the clusters because they adjoin in `s`.
    out.emplace_back(from, static_cast<std::size_t>(to - from));
    k = end;
  }
  return out;
}

}  // namespace velto::text

#include "export/polish_input.h"

#include "core/running_text.h"
#include "core/text.h"
#include "export/polish_alignment.h"
#include "postprocess/polish_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace velto::exporter {

namespace {

// Lead bytes of the characters a Word body cannot hold (as
// strip_xml_invalid_chars drops them): C0 controls but tab, LF and CR, DEL,
// and the first bytes of C1 controls (C2) and of U+FFFE, U+FFFF (EF).
constexpr auto kSuspect = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = b != '\t' && b != '\n' && b != '\r';
  t[0x7F] = t[0xC2] = t[0xEF] = true;
  return t;
}();

bool invalid_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (!kSuspect[b]) return false;
  if (b == 0xC2) {
    const auto n = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    return n >= 0x80 && n <= 0x9F && n != 0x85;
  }
  if (b == 0xEF) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE;
  }
  return true;
}

// Most texts hold none of them and are copied as they are. Eight bytes at a
// time: only a word holding a byte below 0x20 or a 7F, C2 or EF byte is
// looked at byte by byte.
bool holds_invalid(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto any_below = [](std::uint64_t v, std::uint64_t n) { return ((v - kOnes * n) & ~v & kHigh) != 0; };
  const auto any_equal = [&](std::uint64_t v, std::uint64_t c) { return any_below(v ^ (kOnes * c), 1); };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data() + i, 8);
    if (!any_below(v, 0x20) && !any_equal(v, 0x7F) && !any_equal(v, 0xC2) && !any_equal(v, 0xEF)) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (invalid_at(s, j)) return true;
    }
  }
  for (; i < s.size(); ++i) {
    if (invalid_at(s, i)) return true;
  }
  return false;
}

}  // namespace

std::string drop_word_invalid_chars(std::string_view s) {
  return holds_invalid(s) ? text::strip_xml_invalid_chars(s) : std::string(s);
}

bool has_line_text(std::string_view s) {
  const std::string_view t = text::trim(s);
  // Most lines start with a character of text.
  if (t.empty()) return false;
  if (!kSuspect[static_cast<unsigned char>(t.front())]) return true;
  return !text::trim(drop_word_invalid_chars(t)).empty();
}

namespace {

std::string clean_line(std::string_view s) {
  const std::string clean = drop_word_invalid_chars(s);
  return std::string(text::trim(clean));
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Cut at U+001E when there is one, else at every CR and LF; pieces trimmed,
// empty ones dropped.
std::vector<std::string> split_before_joined(std::string_view before) {
  if (before.find(postprocess::kPolishLineSeparator) != std::string_view::npos) {
    return postprocess::split_polish_body_lines(before);
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= before.size()) {
    const std::size_t at = before.find_first_of("\r\n", start);
    const std::size_t end = at == std::string_view::npos ? before.size() : at;
    const std::string_view piece = text::trim(before.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::optional<std::vector<std::string>> before_lines(const DocxExportRequest& r) {
  const auto& o = r.options;
  std::vector<std::string> out;
  if (o.polish_before_lines) {
    for (const auto& l : *o.polish_before_lines) out.push_back(clean_line(l));
    return out;
  }
  if (!o.polish_before_joined) return std::nullopt;
  const std::string_view joined = text::trim(*o.polish_before_joined);
  // The joined text is the segments' trimmed texts joined by U+001E. When it
  // is exactly that, the segments say where its lines end, also where a line
  // holds U+001E itself (a subtitle import keeps it).
  std::vector<std::string_view> texts;
  std::string rejoined;
  for (const auto& s : r.segments) {
    const std::string_view t = text::trim(s.text);
    if (t.empty()) continue;
    if (!texts.empty()) rejoined += postprocess::kPolishLineSeparator;
    rejoined += t;
    texts.push_back(t);
  }
  if (!texts.empty() && rejoined == joined) {
    for (const auto t : texts) out.push_back(clean_line(t));
  } else {
    for (const auto& l : split_before_joined(joined)) out.push_back(clean_line(l));
  }
  return out;
}

// Byte offset in `s` after its first `n` characters that are not CR or LF.
std::size_t offset_after(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    if (count == n) return i;
    if (b != '\r' && b != '\n') ++count;
  }
  return s.size();
}

// A corrected line left empty is no polish of its line: the transcript's line
// takes its place, in the paragraph where the line stood.
void give_back_empty_lines(PolishInput& in) {
  if (in.before.size() != in.corrected.size()) return;
  std::vector<std::size_t> emptied;
  for (std::size_t i = 0; i < in.corrected.size(); ++i) {
    if (blank(in.corrected[i]) && !in.before[i].empty()) emptied.push_back(i);
  }
  if (emptied.empty()) return;
  const bool had_text = std::any_of(in.paragraphs.begin(), in.paragraphs.end(), [](const auto& p) { return !blank(p); });
  const std::optional<LineAlignment> alignment =
      had_text ? align_lines_to_paragraphs(in.corrected, in.paragraphs) : std::nullopt;
  for (const std::size_t i : emptied) in.corrected[i] = in.before[i];
  if (in.paragraphs.empty()) return;
  if (!had_text) {
    // Nothing tells how the lines would have been grouped: one each.
    in.paragraphs = in.corrected;
    return;
  }
  // Paragraphs that do not spell the lines are cut by their lengths anyway.
  if (!alignment) return;
  std::vector<std::size_t> ends;
  std::size_t total = 0;
  for (const auto& p : in.paragraphs) {
    total += text::char_count(text::strip_line_breaks(p));
    ends.push_back(total);
  }
  // From the last line back, so that the places of earlier lines hold.
  for (auto it = emptied.rbegin(); it != emptied.rend(); ++it) {
    const std::size_t at = alignment->start[*it];
    // Right after the text before it, in that text's paragraph; at the very
    // start, into the first paragraph with text.
    const auto k = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at == 0 ? 0 : at - 1) -
                                            ends.begin());
    if (k >= in.paragraphs.size()) continue;
    const std::size_t begin = k == 0 ? 0 : ends[k - 1];
    std::string& p = in.paragraphs[k];
    const std::size_t cut = offset_after(p, at - begin);
    const std::string& line = in.corrected[*it];
    std::string piece(text::running_text_separator(std::string_view(p).substr(0, cut), line));
    piece += line;
    piece += text::running_text_separator(line, std::string_view(p).substr(cut));
    p.insert(cut, piece);
  }
}

}  // namespace

PolishInput resolve_polish_input(const DocxExportRequest& r) {
  const auto& o = r.options;
  PolishInput in;
  if (o.polished_paragraphs) {
    for (const auto& p : *o.polished_paragraphs) in.paragraphs.push_back(drop_word_invalid_chars(p));
  }
  if (o.polish_corrected_lines) {
    for (const auto& c : *o.polish_corrected_lines) in.corrected.push_back(drop_word_invalid_chars(c));
  }
  if (auto before = before_lines(r)) in.before = std::move(*before);
  give_back_empty_lines(in);
  in.has_text = std::any_of(in.paragraphs.begin(), in.paragraphs.end(), [](const auto& p) { return !blank(p); });
  const bool before_text = std::any_of(in.before.begin(), in.before.end(), [](const auto& l) { return !l.empty(); });
  in.tracked = o.polish_track_changes && o.polished_paragraphs && in.has_text && before_text && !in.corrected.empty() &&
               in.before.size() == in.corrected.size();
  return in;
}

}  // namespace velto::exporter

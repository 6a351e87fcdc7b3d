#include "export/polish_input.h"

#include "core/running_text.h"
#include "core/text.h"
#include "export/polish_alignment.h"
#include "postprocess/polish_lines.h"

#include <algorithm>

namespace velto::exporter {

namespace {

// Whether `s` holds a character a Word body cannot hold (as
// strip_xml_invalid_chars drops them); most texts hold none and are copied
// as they are.
bool holds_invalid(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F && n != 0x85) return true;
    }
    if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
      return true;
    }
  }
  return false;
}

std::string cleaned(std::string_view s) {
  return holds_invalid(s) ? text::strip_xml_invalid_chars(s) : std::string(s);
}

std::string clean_line(std::string_view s) {
  const std::string clean = cleaned(s);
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
    for (const auto& p : *o.polished_paragraphs) in.paragraphs.push_back(cleaned(p));
  }
  if (o.polish_corrected_lines) {
    for (const auto& c : *o.polish_corrected_lines) in.corrected.push_back(cleaned(c));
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

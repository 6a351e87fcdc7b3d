#include "postprocess/polish_lines.h"

#include "core/text.h"

#include <algorithm>

namespace velto::postprocess {

namespace {

// Pieces between any of the separator characters, trimmed, blanks dropped.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t at = text.find_first_of(separators, start);
    const std::size_t end = at == std::string_view::npos ? text.size() : at;
    const std::string_view piece = text::trim(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> split_polish_body_lines(std::string_view text) {
  if (text.find(kPolishLineSeparator) != std::string_view::npos) return split_trimmed(text, kPolishLineSeparator);
  return split_trimmed(text, "\n");
}

bool polish_lines_match_segments(bool track_changes, const std::optional<std::vector<std::string>>& polished_paragraphs,
                                 const std::optional<std::string>& before_joined,
                                 const std::optional<std::vector<std::string>>& corrected_lines) {
  if (!track_changes || !polished_paragraphs || !before_joined || !corrected_lines) return false;
  const std::string_view before = text::trim(*before_joined);
  if (before.empty() || corrected_lines->empty()) return false;
  const bool any_text = std::any_of(polished_paragraphs->begin(), polished_paragraphs->end(),
                                    [](const std::string& p) { return !text::trim(p).empty(); });
  if (!any_text) return false;
  const std::size_t lines = before.find(kPolishLineSeparator) != std::string_view::npos
                                ? split_trimmed(before, kPolishLineSeparator).size()
                                : split_trimmed(before, "\n\r").size();
  return lines == corrected_lines->size();
}

}  // namespace velto::postprocess

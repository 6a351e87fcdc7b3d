#include "postprocess/polish_lines.h"

#include "core/text.h"

#include <algorithm>

namespace velto::postprocess {

namespace {

template <class Piece>
void add_trimmed(std::vector<Piece>& out, std::string_view piece) {
  piece = text::trim(piece);
  if (!piece.empty()) out.emplace_back(piece);
}

// Pieces between separator bytes (ASCII), trimmed, blanks dropped. Bodies
// run to 120,000 characters and are cut several times: one separator is
// found with memchr, several through a table.
template <class Piece>
std::vector<Piece> split_trimmed(std::string_view text, std::string_view separators) {
  std::vector<Piece> out;
  std::size_t start = 0;
  if (separators.size() == 1) {
    for (std::size_t at; (at = text.find(separators[0], start)) != std::string_view::npos; start = at + 1) {
      add_trimmed(out, text.substr(start, at - start));
    }
    add_trimmed(out, text.substr(start));
    return out;
  }
  bool is_separator[256] = {};
  for (const char c : separators) is_separator[static_cast<unsigned char>(c)] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_separator[static_cast<unsigned char>(text[i])]) continue;
    add_trimmed(out, text.substr(start, i - start));
    start = i + 1;
  }
  add_trimmed(out, text.substr(start));
  return out;
}

template <class Piece>
std::vector<Piece> split_body(std::string_view text) {
  if (text.find(kPolishLineSeparator) != std::string_view::npos) {
    return split_trimmed<Piece>(text, kPolishLineSeparator);
  }
  return split_trimmed<Piece>(text, "\n");
}

}  // namespace

std::vector<std::string> split_polish_body_lines(std::string_view text) { return split_body<std::string>(text); }

std::vector<std::string_view> split_polish_body_views(std::string_view text) {
  return split_body<std::string_view>(text);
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
                                ? split_trimmed<std::string_view>(before, kPolishLineSeparator).size()
                                : split_trimmed<std::string_view>(before, "\n\r").size();
  return lines == corrected_lines->size();
}

}  // namespace velto::postprocess

/*
 * Moves one position through the joined characters of the paragraphs, matching the lines in order
 * and never going back. A direct join is tried before one across a space, and characters left over
 * at the end mean no alignment.
 */
#include "export/polish_alignment.h"

#include "core/text.h"

#include <algorithm>

namespace velto::exporter {

std::optional<LineAlignment> align_lines_to_paragraphs(std::span<const std::string> lines,
                                                       std::span<const std::string> paragraphs) {
  std::string all;
  for (const auto& p : paragraphs) all += p;
  const std::vector<char32_t> text = text::decode_utf8(text::strip_line_breaks(all));
  const auto holds_at = [&](const std::vector<char32_t>& line, std::size_t at) {
    // The first test keeps the unsigned subtraction from wrapping.
    return at <= text.size() && line.size() <= text.size() - at &&
           std::equal(line.begin(), line.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
  };
  LineAlignment out;
  out.start.reserve(lines.size());
  out.spaced.reserve(lines.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<char32_t> line = text::decode_utf8(text::strip_line_breaks(lines[i]));
    bool spaced = false;
    // Lines "ab" and "cd" against "ab cd" start at 0 and 3, the second one spaced. An empty line
    // matches where it stands and takes no space.
    if (!holds_at(line, at)) {
      if (i == 0 || at >= text.size() || text[at] != U' ' || !holds_at(line, at + 1)) return std::nullopt;
      spaced = true;
      ++at;
    }
    out.start.push_back(at);
    out.spaced.push_back(spaced);
    at += line.size();
  }
  if (at != text.size()) return std::nullopt;
  return out;
}

}  // namespace velto::exporter

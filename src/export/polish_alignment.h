#pragma once
// How the polished paragraphs hold the corrected lines: every line in order,
// neighbours meeting directly (Chinese) or across one space (languages
// written with spaces, as the front end joins them). Line breaks count for
// nothing on either side.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velto::exporter {

struct LineAlignment {
  // Per line: where it starts in the paragraphs' characters (line breaks
  // left out), and whether one space stands before it.
  std::vector<std::size_t> start;
  std::vector<bool> spaced;
};

// Nothing when the paragraphs are not the lines joined this way.
std::optional<LineAlignment> align_lines_to_paragraphs(std::span<const std::string> lines,
                                                       std::span<const std::string> paragraphs);

}  // namespace velto::exporter

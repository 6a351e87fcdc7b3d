#pragma once
// How a polish body is cut into lines, and whether a polish lines up with
// the segments it was made from. The export polish writes the body; the Word
// export reads it back to show the changes as tracked revisions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::postprocess {

// U+001E, the separator between segment lines of a polish body.
inline constexpr std::string_view kPolishLineSeparator = "\x1E";

// Split at every U+001E when there is one, else at every LF; pieces trimmed
// of Unicode white space, empty ones dropped.
std::vector<std::string> split_polish_body_lines(std::string_view text);
// The same pieces as views into `text`, for cutting without copying.
std::vector<std::string_view> split_polish_body_views(std::string_view text);

// True only when track changes are asked for, the polish has a non-blank
// paragraph, a non-blank pre-polish text and corrected lines, and the
// pre-polish text has exactly as many lines as there are corrected lines
// (split at U+001E when present, else at LF and CR; blank lines not counted).
bool polish_lines_match_segments(bool track_changes, const std::optional<std::vector<std::string>>& polished_paragraphs,
                                 const std::optional<std::string>& before_joined,
                                 const std::optional<std::vector<std::string>>& corrected_lines);

}  // namespace velto::postprocess

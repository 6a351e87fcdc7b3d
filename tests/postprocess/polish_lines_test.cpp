/*
 * Checks how polished text is split into lines and when corrected lines may be paired with the
 * lines of the text before polishing. Both functions are pure, so the cases need no fixture.
 */
#include "postprocess/polish_lines.h"

#include <gtest/gtest.h>

namespace velto::postprocess {
namespace {

using Lines = std::vector<std::string>;

// A \x1E anywhere makes it the only separator; otherwise line breaks split. Parts are trimmed and
// blank ones dropped, so "a\r\n\n  \nb" gives two lines.
TEST(SplitPolishBodyLines, SeparatorFirstThenLineFeeds) {
  EXPECT_EQ(split_polish_body_lines(" a \x1E\x1E b\nc \x1E"), (Lines{"a", "b\nc"}));
  EXPECT_EQ(split_polish_body_lines("a\r\n\n  \nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split_polish_body_lines("   "), Lines{});
}

TEST(PolishLinesMatchSegments, EveryConditionCounts) {
  // One paragraph still matches two lines: the paragraphs only need some text, and their number is
  // not compared.
  const std::optional<Lines> paragraphs = Lines{"甲乙"};
  const std::optional<Lines> two = Lines{"甲", "乙"};
  struct Case {
    const char* name;
    bool track;
    std::optional<Lines> paragraphs;
    std::optional<std::string> before;
    std::optional<Lines> corrected;
    bool expected;
  };
  // Equal counts are not enough, since zero lines against zero corrected lines is still false.
  const Case cases[] = {
      {"aligned by separator", true, paragraphs, "甲\x1E乙", two, true},
      {"aligned by CR and LF", true, paragraphs, "甲\r乙\n\n", two, true},
      {"track changes off", false, paragraphs, "甲\x1E乙", two, false},
      {"one line short", true, paragraphs, "甲乙", two, false},
      {"blank before text", true, paragraphs, " \n ", two, false},
      {"no before text", true, paragraphs, std::nullopt, two, false},
      {"no corrected lines", true, paragraphs, "甲\x1E乙", std::nullopt, false},
      {"empty corrected lines", true, paragraphs, "", Lines{}, false},
      {"only blank paragraphs", true, Lines{" ", ""}, "甲\x1E乙", two, false},
      {"no paragraphs", true, std::nullopt, "甲\x1E乙", two, false},
      // With the separator present, line feeds stay inside a line.
      {"separator wins over LF", true, paragraphs, "甲\n丙\x1E乙", two, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(polish_lines_match_segments(c.track, c.paragraphs, c.before, c.corrected), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velto::postprocess

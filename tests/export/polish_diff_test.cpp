#include "export/polish_diff.h"

#include "core/text.h"

#include <gtest/gtest.h>

namespace velto::exporter {
namespace {

constexpr auto E = DiffKind::kEqual;
constexpr auto D = DiffKind::kDelete;
constexpr auto I = DiffKind::kInsert;

std::string show(const std::vector<DiffRun>& runs) {
  std::string out;
  for (const auto& r : runs) {
    if (r.kind == D) out += "[-" + r.text + "-]";
    if (r.kind == I) out += "{+" + r.text + "+}";
    if (r.kind == E) out += r.text;
  }
  return out;
}

TEST(PolishLineDiff, Cases) {
  struct Case {
    const char* name;
    std::string old_line, new_line, expected;
  };
  const Case cases[] = {
      {"identical", "我们开始", "我们开始", ""},
      {"tie takes the insert", "ab", "ba", "[-a-]b{+a+}"},
      {"collapsed stutter", "嗯嗯嗯我们", "嗯我们", "[-嗯嗯-]嗯我们"},
      {"small deletion to nothing", "abc", "", "[-abc-]"},
      {"emptied line with a long key is not shown", "abcde", "", ""},
      {"new text into an empty line reads as plain", "", "abcdef", "abcdef"},
      {"punctuation only, shown character by character", "你好,世界", "你好，世界。", "你好[-,-]{+，+}世界{+。+}"},
      {"few edits on a long key", "我们今天讲的是近代史的开端", "我们今天讲的是现代史的开端",
       "我们今天讲的是[-近-]{+现+}代史的开端"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(polish_line_diff(c.old_line, c.new_line)), c.expected) << c.name;
  }
}

// A line with 20 key edits on 40 key characters passes every hunk through
// the filter; each hunk meets a different rule.
TEST(PolishLineDiff, HeavyRewriteFiltersEachHunk) {
  const std::string keep1 = "零一二三四五六七八九";
  const std::string keep2 = "十十一十二十三十四";
  const std::string keep3 = "甲乙丙丁戊己庚辛壬癸";
  const std::string keep4 = "子丑寅卯辰巳午未申酉";
  const std::string keep5 = "天地玄黄宇宙洪荒日月";
  const std::string old_line = keep1 + "ABCDEF" + keep2 + keep3 + "QRS" + keep4 + "XY" + keep5;
  const std::string new_line = keep1 + "uvwxyz" + keep2 + "，" + keep3 + keep4 + keep5;
  const auto d = key_edit_distance(old_line, new_line);
  ASSERT_GE(d.edits, 5u);
  ASSERT_GT(100 * d.edits, 12 * d.length);
  EXPECT_EQ(show(polish_line_diff(old_line, new_line)),
            keep1 + "uvwxyz" + keep2 + "{+，+}" + keep3 + keep4 + "[-XY-]" + keep5);
}

TEST(PolishLineDiff, HunkRulesInIsolation) {
  // Each line changes enough of its key to go through the filter; the
  // trailing letters are deleted and vanish (more than two characters).
  struct Case {
    const char* name;
    std::string old_line, new_line, expected;
  };
  const Case cases[] = {
      {"punctuation swap is shown", "，一二三四五六七八九十ABCDE", "！一二三四五六七八九十",
       "[-，-]{+！+}一二三四五六七八九十"},
      {"small replacement with a small key distance is shown", "甲ABCDEFGHIJKLMNOP", "乙ABCDEFGHIJ",
       "[-甲-]{+乙+}ABCDEFGHIJ"},
      {"replacement with a large key distance reads as new text", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJxy",
       "ABCDEFGHIJxy"},
      {"insertion of two characters is shown", "ABCDEFGHIJKLMNOP", "xyABCDEFGHIJ", "{+xy+}ABCDEFGHIJ"},
      {"insertion of three characters reads as new text", "ABCDEFGHIJKLMNOP", "xyzABCDEFGHIJ", "xyzABCDEFGHIJ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(polish_line_diff(c.old_line, c.new_line)), c.expected) << c.name;
  }
}

TEST(LcsEditOps, LongLinesFallBackToPrefixAndSuffix) {
  // 2,000 x 2,000 cells exceed the table limit.
  std::u32string a(2000, U'a');
  std::u32string b(2000, U'a');
  a.replace(10, 5, U"XXXXX");
  b.replace(10, 3, U"YYY");
  b[1990] = U'b';
  const auto ops = lcs_edit_ops(a, b);
  // Prefix of 10 equal, then the middles in full, then the common suffix.
  ASSERT_EQ(ops.size(), 10 + (2000 - 10 - 9) * 2 + 9);
  EXPECT_TRUE(std::all_of(ops.begin(), ops.begin() + 10, [](EditOp o) { return o == E; }));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), D), 1981);
  EXPECT_EQ(ops[10], D);
  EXPECT_EQ(ops[10 + 1981], I);
  EXPECT_TRUE(std::all_of(ops.end() - 9, ops.end(), [](EditOp o) { return o == E; }));

  // Through the whole line diff: the key distance is large, so the middle
  // reads as plain new text.
  const std::string old_line = text::encode_utf8(std::vector<char32_t>(a.begin(), a.end()));
  const std::string new_line = text::encode_utf8(std::vector<char32_t>(b.begin(), b.end()));
  const auto runs = polish_line_diff(old_line, new_line);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (DiffRun{E, new_line}));
  // Below the limit the table is used and finds the common characters.
  EXPECT_EQ(lcs_edit_ops(std::u32string(U"abc"), std::u32string(U"xbz")),
            (std::vector<EditOp>{D, I, E, D, I}));
}

TEST(PolishKeys, WhiteSpaceAndDiffPunctuationOnly) {
  EXPECT_EQ(key_edit_distance("（你好）", "你好").edits, 0u);
  EXPECT_EQ(key_edit_distance("你好～", "你好").edits, 1u);
  EXPECT_EQ(key_edit_distance("", "").length, 1u);
  EXPECT_TRUE(collapses_to("嗯嗯嗯嗯好好", "嗯好好"));
  EXPECT_FALSE(collapses_to("好好", "好"));
  EXPECT_TRUE(text::is_diff_punctuation(U'\uFF0C'));
  EXPECT_FALSE(text::is_diff_punctuation(U'\uFF0E'));
  EXPECT_FALSE(text::is_diff_punctuation(U'\u3000'));
}

}  // namespace
}  // namespace velto::exporter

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

// What rejecting (without insertions) or accepting (without deletions)
// every change leaves.
std::string spelled(const std::vector<DiffRun>& runs, DiffKind dropped) {
  std::string out;
  for (const auto& r : runs) {
    if (r.kind != dropped) out += r.text;
  }
  return out;
}

TEST(PolishLineDiff, EveryChangeIsARevisionByWordOrByCharacter) {
  struct Case {
    const char* name;
    std::string old_line, new_line, expected;
  };
  const Case cases[] = {
      {"identical", "我们开始", "我们开始", ""},
      {"tie takes the insert", "甲乙", "乙甲", "[-甲-]乙{+甲+}"},
      {"collapsed stutter", "嗯嗯嗯我们", "嗯我们", "[-嗯嗯-]嗯我们"},
      {"emptied line", "abcde", "", "[-abcde-]"},
      {"text into an empty line", "", "abcdef", "{+abcdef+}"},
      {"punctuation", "你好,世界", "你好，世界。", "你好[-,-]{+，+}世界{+。+}"},
      {"one character in Chinese", "我们今天讲的是近代史的开端", "我们今天讲的是现代史的开端",
       "我们今天讲的是[-近-]{+现+}代史的开端"},
      {"a rewording in Chinese", "首先我们回顾一下上节课的内容", "首先请大家回顾一下上节课的内容",
       "首先[-我们-]{+请大家+}回顾一下上节课的内容"},
      {"whole words, capitals and a full stop", "and mr john guess would have been",
       "And Mr John Dashwood would have been.",
       "[-and-]{+And+} [-mr-]{+Mr+} [-john-]{+John+} [-guess-]{+Dashwood+} would have been{+.+}"},
      {"two words become one", "And Mr John guess would", "And Mr John Dashwood would",
       "And Mr John [-guess-]{+Dashwood+} would"},
      {"a repeated word deleted", "I I think so", "I think so", "[-I -]I think so"},
      {"a word inserted", "we go home", "we will go home", "we{+ will+} go home"},
      {"Chinese with Latin words and digits", "今天用Word写成2019年", "今天用word写成2020年",
       "今天用[-Word-]{+word+}写成[-2019-]{+2020+}年"},
      {"an emoji gets its skin tone", "好👍", "好👍🏽", "好[-👍-]{+👍🏽+}"},
      {"an apostrophe inside a word", "dont go", "don't go", "[-dont-]{+don't+} go"},
  };
  for (const auto& c : cases) {
    const auto runs = polish_line_diff(c.old_line, c.new_line);
    EXPECT_EQ(show(runs), c.expected) << c.name;
    if (c.old_line == c.new_line) continue;
    EXPECT_EQ(spelled(runs, I), c.old_line) << c.name;
    EXPECT_EQ(spelled(runs, D), c.new_line) << c.name;
    for (std::size_t k = 1; k < runs.size(); ++k) {
      // A deletion never follows an insertion: each change reads old, then new.
      EXPECT_FALSE(runs[k - 1].kind == I && runs[k].kind == D) << c.name;
    }
  }
}

// A heavy rewrite is shown whole: nothing of the old line vanishes and
// nothing of the new one reads as unchanged text.
TEST(PolishLineDiff, HeavyRewriteKeepsEveryChange) {
  const std::string keep = "零一二三四五六七八九";
  const std::string old_line = keep + "ABCDEF十十一十二" + "QRS" + keep + "XY";
  const std::string new_line = keep + "uvwxyz十十一十二" + "，" + keep;
  const auto runs = polish_line_diff(old_line, new_line);
  EXPECT_EQ(show(runs), keep + "[-ABCDEF-]{+uvwxyz+}十十一十二[-QRS-]{+，+}" + keep + "[-XY-]");
  EXPECT_EQ(spelled(runs, I), old_line);
  EXPECT_EQ(spelled(runs, D), new_line);
}

TEST(LcsEditOps, LongLinesFallBackToPrefixAndSuffix) {
  // 2,000 x 2,000 cells exceed the table limit.
  std::u32string a(2000, U'甲');
  std::u32string b(2000, U'甲');
  a.replace(10, 5, U"乙乙乙乙乙");
  b.replace(10, 3, U"丙丙丙");
  b[1990] = U'丁';
  const auto ops = lcs_edit_ops(a, b);
  // Prefix of 10 equal, then the middles in full, then the common suffix.
  ASSERT_EQ(ops.size(), 10 + (2000 - 10 - 9) * 2 + 9);
  EXPECT_TRUE(std::all_of(ops.begin(), ops.begin() + 10, [](EditOp o) { return o == E; }));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), D), 1981);
  EXPECT_EQ(ops[10], D);
  EXPECT_EQ(ops[10 + 1981], I);
  EXPECT_TRUE(std::all_of(ops.end() - 9, ops.end(), [](EditOp o) { return o == E; }));

  // Through the whole line diff: the middles are one deletion and one
  // insertion between the common ends.
  const std::string old_line = text::encode_utf8(std::vector<char32_t>(a.begin(), a.end()));
  const std::string new_line = text::encode_utf8(std::vector<char32_t>(b.begin(), b.end()));
  const auto runs = polish_line_diff(old_line, new_line);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (DiffRun{E, std::string(text::take_chars(old_line, 10))}));
  EXPECT_EQ(runs[1].kind, D);
  EXPECT_EQ(runs[2].kind, I);
  EXPECT_EQ(text::char_count(runs[1].text), 1981u);
  EXPECT_EQ(spelled(runs, I), old_line);
  EXPECT_EQ(spelled(runs, D), new_line);
  // Below the limit the table is used and finds the common characters.
  EXPECT_EQ(lcs_edit_ops(std::u32string(U"abc"), std::u32string(U"xbz")),
            (std::vector<EditOp>{D, I, E, D, I}));
}

TEST(DiffPunctuation, TheFixedSet) {
  EXPECT_TRUE(text::is_diff_punctuation(U'\uFF0C'));
  EXPECT_FALSE(text::is_diff_punctuation(U'\uFF0E'));
  EXPECT_FALSE(text::is_diff_punctuation(U'\u3000'));
}

}  // namespace
}  // namespace velto::exporter

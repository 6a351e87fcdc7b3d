#include "core/graphemes.h"
#include "core/running_text.h"
#include "core/text.h"

#include "core/json_parse.h"

#include <gtest/gtest.h>

#include <tuple>

namespace velto::text {
namespace {

TEST(TakeChars, CountsCharactersNotBytes) {
  EXPECT_EQ(take_chars("你好世界abc", 5), "你好世界a");
  EXPECT_EQ(take_chars("你好世界abc", 5).size(), 13u);
  EXPECT_EQ(take_chars("abc", 0), "");
  EXPECT_EQ(take_chars("abc", 10), "abc");
}

TEST(CharCount, ValidAndBrokenTextOfAnyLength) {
  struct Case {
    std::string text;
    std::size_t chars;
  };
  const std::string han = "今天我们讲一讲传统手工艺";  // 12 characters, 36 bytes
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {han, 12},
      {"a" + han + "é😀b", 16},
      {han + han + han, 36},
      // Past the 255 blocks one lane can count.
      {[&] { std::string t; for (int i = 0; i < 200; ++i) t += han; return t; }() + "é", 2401},
      // An ill-formed sequence counts once per maximal bad part.
      {"ab\xff" + han, 15},
      {han + "\xe4\xb8", 13},
      {"\xed\xa0\x80" + std::string(9, 'x'), 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::char_count(c.text), c.chars) << c.text;
  }
  EXPECT_TRUE(text::is_valid_utf8(han + "é😀"));
  for (std::string bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"}) {
    EXPECT_FALSE(text::is_valid_utf8(han + bad)) << bad;
  }
}

TEST(CharCount, SmallAndLargeTextsAreCheckedAlike) {
  // Small texts are checked here, large ones by simdjson: every lead byte
  // with second bytes at the range edges and tails of each length.
  const std::string pad(core::kFastLexerBytes, 'a');
  const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  int valid = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned char second : seconds) {
      for (std::string tail : {"", "\x80", "\x80\x80", "\x80\xBF\x80", "A"}) {
        const std::string seq = std::string(1, static_cast<char>(lead)) + static_cast<char>(second) + tail;
        const bool small = text::is_valid_utf8(seq);
        ASSERT_EQ(small, text::is_valid_utf8(pad + seq)) << std::hex << lead << " " << int(second) << " " << tail.size();
        // Mid-sized texts, which go to simdjson only once it is open.
        ASSERT_EQ(small, text::is_valid_utf8(std::string(core::kFastUtf8CheckBytes, 'a') + seq));
        valid += small;
      }
    }
  }
  EXPECT_GT(valid, 0);
  // The eight-byte ASCII step stops at a bad byte anywhere in the word.
  for (std::size_t at = 0; at < 16; ++at) {
    std::string t(16, 'x');
    t[at] = '\xff';
    EXPECT_FALSE(text::is_valid_utf8(t)) << at;
  }
}

TEST(Filters, KeepAndDropTheirCharacterSets) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string input, expected;
  };
  const Case cases[] = {
      {strip_xml_invalid_chars, "a\tb\nc\rd\u0085e", "a\tb\nc\rd\u0085e"},
      {strip_xml_invalid_chars, "a\x0b\x0c\x1f\x7f\u009fb\uFFFD", "ab\uFFFD"},
      {strip_line_breaks, "a\r\nb", "ab"},
      {strip_whitespace, "你好，世界！ OK.", "你好世界OK"},
      {strip_whitespace, "\u201Ca\u201D\u2013", "\u201Ca\u201D\u2013"},
      {strip_spaces_and_punctuation, "你好， 世界。", "你好世界"},
      {strip_spaces_and_punctuation, "(a)", "(a)"},
      {strip_spaces_and_punctuation, "a-b", "a-b"},
      {keep_alphanumeric, "第3章：Hello, 世界！", "第3章Hello世界"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.input), c.expected) << c.input;
}

TEST(CollectWordTimings, JoinsTrimmedWordsWithPunctuation) {
  const Json words = Json::parse(R"([{"text":" 你好 "},{"word":"世界","punctuation":"。"},{"text":""},{"text":7}])");
  EXPECT_EQ(collect_word_timings(words), "你好世界。");
  EXPECT_EQ(collect_word_timings(Json::parse(R"([{"text":"","punctuation":"，"}])")), "，");
  EXPECT_EQ(collect_word_timings(Json::array()), "");
}

TEST(HexEncode, LowerCaseTwoDigitsPerByte) {
  const std::uint8_t bytes[] = {0, 171, 255};
  EXPECT_EQ(hex_encode_lower(std::span<const std::uint8_t>(bytes)), "00abff");
}

TEST(Trim, UsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim("   "), "");
  // Every character at either end: stripped exactly when it is white space
  // (lines are passed over by their first and last bytes).
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string ch;
    append_utf8(ch, c);
    const std::string framed = ch + "x" + ch;
    ASSERT_EQ(trim(framed), is_white_space(c) ? std::string_view("x") : std::string_view(framed))
        << static_cast<std::uint32_t>(c);
  }
  // Broken sequences at the ends stay.
  EXPECT_EQ(trim("\xE3\x80 a \x80"), "\xE3\x80 a \x80");
}

}  // namespace
}  // namespace velto::text

TEST(UnicodeLower, FullMappingWithAFastPathForCaselessText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"汉字ABC，好", "汉字abc，好"},
      {"Äpfel", "äpfel"},
      {"ΟΔΟΣ", "οδος"},          // final sigma
      {"ＡＢ", "ａｂ"},              // full-width letters have case too
      {"İ", "i\u0307"},          // root locale: dotted capital I keeps its dot
      {"a\xFF" "B", "a\uFFFDb"},  // malformed input
  };
  for (const auto& c : cases) EXPECT_EQ(velto::text::unicode_lower(c.in), c.out) << c.in;
}

TEST(RunningText, OneSpaceBetweenWordsNoneBesideChinese) {
  // The same table as the page's own rule.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"to do for them.", "He was not", " "},
      {"settled in Sussex", "Their estate", " "},
      {"Καλημέρα", "κόσμε", " "},
      {"Привет.", "Мир", " "},
      {"in 2019", "2020 was", " "},
      {"3", "5", " "},
      {"Great 👍", "Thanks", " "},
      {"我用Word", "Excel也行", " "},
      {"各位在座的朋友大家好。", "今天", ""},
      {"今天我们讲一讲2019", "2020年的变化", ""},
      {"他说：“我来了。”", "“好的。”大家都笑了", ""},
      {"第二块的内容用Word", "写成的稿子", ""},
      {"Hello。", "World", ""},
      {"日本語の", "テキスト", ""},
      {"he said", ", and left", ""},
      {"see (", "below)", ""},
      {"word ", "next", ""},
      {"", "next", ""},
      {"……", "——", ""},
  };
  for (const auto& [left, right, want] : cases) EXPECT_EQ(velto::text::running_text_separator(left, right), want) << left << "|" << right;
  std::string joined;
  for (const char* piece : {"A.", "", "B.", "丙。", "丁"}) velto::text::append_running_text(joined, piece);
  EXPECT_EQ(joined, "A. B.丙。丁");
}

TEST(WordUnits, WordsOfSpacedScriptsWholeEveryOtherClusterAlone) {
  using Units = std::vector<std::string_view>;
  const std::pair<std::string, Units> cases[] = {
      {"And Mr John's dog.", {"And", " ", "Mr", " ", "John's", " ", "dog", "."}},
      {"首先请大家", {"首", "先", "请", "大", "家"}},
      {"用Word写成2019年", {"用", "Word", "写", "成", "2019", "年"}},
      // A letter with a combining accent, an emoji with its skin tone, a
      // family joined by ZWJ, a flag and CR LF are one cluster each.
      {"cafe\u0301 👍🏽👨\u200d👩\u200d👧🇨🇳\r\n", {"cafe\u0301", " ", "👍🏽", "👨\u200d👩\u200d👧", "🇨🇳", "\r\n"}},
      {"Привет, мир", {"Привет", ",", " ", "мир"}},
      {"'quoted' it’s", {"'", "quoted", "'", " ", "it’s"}},
      {"タイ語ไทย", {"タ", "イ", "語", "ไ", "ท", "ย"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(velto::text::split_word_units(text), want) << text;
    std::string joined;
    for (const auto u : velto::text::split_graphemes(text)) joined += u;
    EXPECT_EQ(joined, text);
  }
  // Broken UTF-8 is still cut without losing a byte.
  const std::string broken = "a\xE4\xB8" "b\xFF";
  std::string joined;
  for (const auto u : velto::text::split_word_units(broken)) joined += u;
  EXPECT_EQ(joined, broken);
}

#include "core/json_parse.h"

#include <gtest/gtest.h>

namespace velto::core {
namespace {

TEST(ParseJson, GivesTheSameTreeAsTheReferenceParser) {
  const char* docs[] = {
      R"({"b":1,"a":[true,false,null,-5,18446744073709551615,1.5,8e3,"x\u00e9\n"],"c":{"d":{}}})",
      R"({"k":1,"k":2})",  // a repeated key keeps its last value
      R"([])",
      R"("s")",
      R"(123456789012345678901234567890)",  // beyond 64 bits: read as floating point
  };
  for (const char* d : docs) {
    auto ours = parse_json(d);
    ASSERT_TRUE(ours.has_value()) << d;
    EXPECT_EQ(*ours, Json::parse(d)) << d;
    EXPECT_EQ(ours->dump(), Json::parse(d).dump()) << d;
  }
  EXPECT_EQ((*parse_json(R"({"k":1,"k":2})"))["k"], 2);
  EXPECT_TRUE((*parse_json("8e3")).is_number_float());
  EXPECT_TRUE((*parse_json("-5")).is_number_integer());
}

TEST(ParseJson, RefusesWhatIsNotOneJsonValue) {
  for (const char* d : {"", "{", "{\"a\":1} x", "[1,]", "\"\xff\""}) EXPECT_FALSE(parse_json(d).has_value()) << d;
}

// Same value, same kind at every node (0u == 0 for nlohmann's operator==),
// members in the same order.
template <class J>
void expect_same_tree(const J& ours, const J& ref, const std::string& where) {
  ASSERT_EQ(ours.type(), ref.type()) << where;
  if (ours.is_object() || ours.is_array()) {
    ASSERT_EQ(ours.size(), ref.size()) << where;
    auto a = ours.begin();
    auto b = ref.begin();
    for (; a != ours.end(); ++a, ++b) {
      if (ours.is_object()) {
        ASSERT_EQ(a.key(), b.key()) << where;
      }
      expect_same_tree(*a, *b, where);
    }
  } else {
    EXPECT_EQ(ours, ref) << where;
  }
}

// The depth guard passes over string contents a word at a time: brackets in
// strings (escaped quotes and backslashes at any offset included) never
// count, and the depth is exact at the limit.
TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
  const auto nested = [](std::size_t n, std::string_view inner) {
    return std::string(n, '[') + std::string(inner) + std::string(n, ']');
  };
  EXPECT_FALSE(json_nesting_exceeds(nested(3, ""), 3));
  EXPECT_TRUE(json_nesting_exceeds(nested(4, ""), 3));
  for (std::size_t pad = 0; pad < 12; ++pad) {
    const std::string filler(pad, 'a');
    for (const std::string& tricky : {filler + "[[[[", filler + "\\\"[[[[", filler + "\\\\", "中文" + filler + "{{{{"}) {
      const std::string doc = nested(2, "\"" + tricky + "\"," + nested(1, ""));
      EXPECT_FALSE(json_nesting_exceeds(doc, 3)) << doc;
      EXPECT_TRUE(json_nesting_exceeds(doc, 2)) << doc;
    }
  }
  // A string left open hides what follows it.
  EXPECT_FALSE(json_nesting_exceeds("[\"abc\\\"[[[[[[", 2));
}

// The same text made large enough for simdjson: JSON allows trailing blanks.
std::string large(std::string_view text) { return std::string(text) + std::string(kFastLexerBytes, ' '); }

TEST(ParseJson, SmallAndLargeTextsGetTheSameTree) {
  // nlohmann reads small texts, simdjson large ones: the same tree either
  // way, integer kinds included (every integer that fits is signed).
  const char* docs[] = {
      "0", "-0", "7", "-7", "[0,1,-1,9223372036854775807,9223372036854775808,18446744073709551615]",
      "-9223372036854775808", "1.0", "-0.0", "1e2", "1e-400", R"({"k":1,"a":{"k":[2,{"z":3}]},"k":4})",
      R"("\u00e9\ud83d\ude00\n\u0000")", " \t[1]\r\n", "123456789012345678901234567890", "[]", "{}",
  };
  for (const char* d : docs) {
    const auto small = parse_json(d);
    const auto big = parse_json(large(d));
    ASSERT_TRUE(small.has_value()) << d;
    ASSERT_TRUE(big.has_value()) << d;
    expect_same_tree(*small, *big, d);
  }
  EXPECT_TRUE(parse_json("[5]")->at(0).is_number_integer() && !parse_json("[5]")->at(0).is_number_unsigned());
  // Refused alike.
  for (const char* d : {"", "[1,]", "1 2", "\"\xff\"", "\"\\ud800\"", "\"a\tb\"", "\xef\xbb\xbf[]x"}) {
    EXPECT_EQ(parse_json(d).has_value(), parse_json(large(d)).has_value()) << d;
  }
}

TEST(ParseJsonExact, BuildsTheReferenceTreeOrStepsAside) {
  // Accepted: the reference tree, integer kinds included.
  const char* same[] = {
      "0", "7", "-7", "[0,1,-1,18446744073709551615,-9223372036854775808]", "1.0", "-0.0", "1e2", "1e-400",
      R"({"b":{"z":[{}],"a":null},"a":[true,false,"\u00e9\ud83d\ude00\n"]})", R"("\u0000")", " \t[1]\r\n",
  };
  for (const char* text : same) {
    // Small texts are the reference parser's alone.
    EXPECT_FALSE(parse_json_exact(text).has_value()) << text;
    EXPECT_FALSE(parse_document_exact(text).has_value()) << text;
    const std::string d = large(text);
    const auto j = parse_json_exact(d);
    ASSERT_TRUE(j.has_value()) << d;
    expect_same_tree(*j, Json::parse(d), d);
    const auto o = parse_document_exact(d);
    ASSERT_TRUE(o.has_value()) << d;
    expect_same_tree(*o, OJson::parse(d), d);
  }
  // Left to the reference parser: invalid text, integers beyond 64 bits
  // (it reads them as floating point), and a zero that may be "-0" (signed
  // there, unsigned when written "0").
  const char* aside[] = {"", "[1,]", "1 2", "[1]x", "\"\xff\"", "\"\\ud800\"", "1e400", "18446744073709551616",
                         "-9223372036854775809", "-0", "[0,-0]", "[0,\"-0\"]", "\xef\xbb\xbf[]"};
  for (const char* d : aside) {
    EXPECT_FALSE(parse_json_exact(large(d)).has_value()) << d;
    EXPECT_FALSE(parse_document_exact(large(d)).has_value()) << d;
  }
}

TEST(ParseJsonExact, LargeTextsAreReadToo) {
  // Past the size whose parser buffers a thread keeps.
  std::string big = "[";
  const std::string item = "\"" + std::string(1000, 'x') + "\",";
  while (big.size() < (std::size_t{5} << 20)) big += item;
  big += "-3]";
  for (int round = 0; round < 2; ++round) {
    const auto doc = parse_document_exact(big);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->size(), (big.size() - 4) / item.size() + 1);
    EXPECT_EQ(doc->back(), -3);
    EXPECT_EQ((*doc)[0].get_ref<const std::string&>().size(), 1000u);
  }
  EXPECT_EQ(parse_json_exact(large("[1]"))->dump(), "[1]");
}

TEST(ParseJsonExact, RepeatedKeys) {
  const std::string d = large(R"({"k":1,"a":0,"k":2})");
  // Arguments: the last repeat wins, as in the reference parser.
  EXPECT_EQ(parse_json_exact(d)->dump(), Json::parse(d).dump());
  // Documents keep every member in order, so readers can refuse the repeat.
  const OJson doc = *parse_document_exact(d);
  ASSERT_EQ(doc.size(), 3u);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "a", "k"}));
}

TEST(ParseFlatArrayObject, ReadsArraysOfTextsOrIndicesAndStepsAsideOtherwise) {
  const auto m = parse_flat_array_object(
      R"( {"lines":["甲\n","\u4e59",""],"b":[0,7,18446744073709551615],"e":[],"lines":["x"]} )");
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 4u);
  EXPECT_EQ((*m)[0].key, "lines");
  EXPECT_EQ((*m)[0].texts, (std::vector<std::string>{"甲\n", "乙", ""}));
  EXPECT_TRUE((*m)[0].numbers.empty());
  EXPECT_EQ((*m)[1].numbers, (std::vector<std::uint64_t>{0, 7, UINT64_MAX}));
  EXPECT_TRUE((*m)[2].texts.empty() && (*m)[2].numbers.empty());
  EXPECT_EQ((*m)[3].texts, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(parse_flat_array_object("{}")->empty());
  // Anything else is the general reader's: other values, mixed or nested
  // arrays, negatives, "-0", floating point, bad text.
  const char* aside[] = {R"(["a"])",         R"({"a":"x"})",     R"({"a":["x",1]})", R"({"a":[1,"x"]})",
                         R"({"a":[["x"]]})", R"({"a":[-1]})",    R"({"a":[-0]})",    R"({"a":[1.0]})",
                         R"({"a":[null]})",  R"({"a":[true]})",  R"({"a":["x"]} x)", "{\"a\":[\"\xff\"]}",
                         "\xef\xbb\xbf{}"};
  for (const char* d : aside) EXPECT_FALSE(parse_flat_array_object(d).has_value()) << d;
}

}  // namespace
}  // namespace velto::core

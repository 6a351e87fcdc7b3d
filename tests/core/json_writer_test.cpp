#include "core/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace velto {
namespace {

TEST(JsonWriter, FloatsAreWrittenLikePythonRepr) {
  // Expected text from json.dumps of the same floats.
  OJson a = OJson::array();
  for (double d : {2.0, 0.1, 1e15, 1234567890123456.0, 1e16, 1e-4, 1e-5, 1.5e300, -0.0, 0.30000000000000004, 5e-324,
                   100.0}) {
    a.push_back(d);
  }
  EXPECT_EQ(to_compact(a),
            "[2.0,0.1,1000000000000000.0,1234567890123456.0,1e+16,0.0001,1e-05,1.5e+300,-0.0,0.30000000000000004,"
            "5e-324,100.0]");
}

TEST(JsonWriter, IntegersStayIntegersAndNonFiniteIsNull) {
  OJson o;
  o["i"] = std::int64_t{2};
  o["u"] = std::uint64_t{18446744073709551615ULL};
  o["neg"] = std::int64_t{-5};
  o["nan"] = std::numeric_limits<double>::quiet_NaN();
  o["inf"] = -std::numeric_limits<double>::infinity();
  o["f"] = 2.0;
  EXPECT_EQ(to_compact(o), R"({"i":2,"u":18446744073709551615,"neg":-5,"nan":null,"inf":null,"f":2.0})");
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  OJson o;
  o["a"] = OJson::array();
  o["b"] = OJson::object();
  o["c"] = OJson::array({1, OJson{{"d", "é\x1f\"\\\n"}}});
  o["e"] = nullptr;
  // json.dumps(..., separators=(",",":"), ensure_ascii=False)
  EXPECT_EQ(to_compact(o), "{\"a\":[],\"b\":{},\"c\":[1,{\"d\":\"é\\u001f\\\"\\\\\\n\"}],\"e\":null}");
  // json.dumps(..., indent=2, ensure_ascii=False)
  EXPECT_EQ(to_indented(o),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"é\\u001f\\\"\\\\\\n\"\n    }\n  ],\n"
            "  \"e\": null\n}");
  EXPECT_EQ(to_compact(OJson("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(to_compact(OJson("/\x7f")), "\"/\x7f\"");
}

TEST(JsonWriter, LongStringsEscapeAtEveryOffset) {
  // Plain stretches are skipped sixteen or eight bytes at a time: an escape
  // anywhere in or around a block, and next to multi-byte characters, must
  // still be seen.
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\t", "é", "\x7f", " ", "中"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string s = std::string(at, 'a') + special + "中文" + std::string(39 - at, 'b') + special;
      // The library writes valid text the same way (non-ASCII as UTF-8, \u00XX lower case).
      EXPECT_EQ(to_compact(OJson(s)), OJson(s).dump()) << at;
    }
  }
  const std::string broken = std::string(13, 'x') + "\xff" + std::string(13, 'y') + "\"";
  EXPECT_EQ(to_compact(OJson(broken)), "\"" + std::string(13, 'x') + "\xEF\xBF\xBD" + std::string(13, 'y') + "\\\"\"");
  // A document is checked once as a whole: a broken string or key anywhere in
  // it, or a character cut across two strings, is still mended string by string.
  const std::string head = "中\xE4", tail = "\xB8\xAD文";
  OJson doc = OJson::array({"好", head, tail});
  EXPECT_EQ(to_compact(doc), "[\"好\"," + to_compact(OJson(head)) + "," + to_compact(OJson(tail)) + "]");
  OJson keyed = OJson::object();
  keyed[head] = 1;
  EXPECT_EQ(to_compact(keyed), "{" + to_compact(OJson(head)) + ":1}");
}

TEST(JsonWriter, WidenedF32KeepsItsShortDecimal) {
  EXPECT_EQ(to_compact(OJson(widen_f32(1.1f))), "1.1");
  EXPECT_EQ(to_compact(OJson(widen_f32(1.0f))), "1.0");
  EXPECT_EQ(to_compact(OJson(widen_f32(std::numeric_limits<float>::infinity()))), "null");
}

TEST(JsonWriter, OptionalHelpers) {
  OJson o;
  o["n"] = value_or_null(std::optional<std::string>{});
  put_if_set(o, "skip", std::optional<int>{});
  put_if_set(o, "keep", std::optional<int>{3});
  EXPECT_EQ(to_compact(o), R"({"n":null,"keep":3})");
}

}  // namespace
}  // namespace velto

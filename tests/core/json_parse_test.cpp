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

}  // namespace
}  // namespace velto::core

#include "core/json_struct.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::core::jr_test {

namespace jr = core::jr;

struct Pair {
  std::string before_text;
  std::string after_text;
};
constexpr auto json_struct(jr::Tag<Pair>) {
  return jr::describe<Pair>("Pair", jr::UnknownKeys::kIgnore, jr::required<&Pair::before_text>("beforeText"),
                            jr::required<&Pair::after_text>("afterText"));
}

struct KeyReq {
  std::optional<std::string> api_key_id;
  std::string api_key;
};
constexpr auto json_struct(jr::Tag<KeyReq>) {
  return jr::describe<KeyReq>("KeyReq", jr::UnknownKeys::kIgnore,
                              jr::optional<&KeyReq::api_key_id>("apiKeyId", "api_key_id"),
                              jr::required<&KeyReq::api_key>("apiKey", "api_key"));
}

struct Probe {
  std::string url;
  std::map<std::string, std::string> headers;
  std::uint64_t timeout_ms = 0;
  std::size_t unit_count = 0;
  double start_sec = 0;
  std::string mode = "manifest";
};
constexpr auto json_struct(jr::Tag<Probe>) {
  using S = Probe;
  return jr::describe<S>("Probe", jr::UnknownKeys::kIgnore, jr::required<&S::url>("url"),
                         jr::with_default<&S::headers>("headers"), jr::required<&S::timeout_ms>("timeoutMs"),
                         jr::with_default<&S::unit_count, jr::Usize>("unitCount"),
                         jr::with_default<&S::start_sec>("startSec"), jr::with_default<&S::mode>("mode"));
}

struct Strict {
  std::uint8_t version = 0;
  std::optional<Pair> pair;
  std::vector<std::string> names;
};
constexpr auto json_struct(jr::Tag<Strict>) {
  using S = Strict;
  return jr::describe<S>("Strict", jr::UnknownKeys::kRefuse, jr::required<&S::version>("version"),
                         jr::with_default<&S::pair>("pair"), jr::with_default<&S::names>("names"));
}

struct Report {
  std::string schema_version;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> finished_at_ms;
  std::vector<Pair> items;
};
constexpr auto json_struct(jr::Tag<Report>) {
  using S = Report;
  return jr::describe<S>("Report", jr::UnknownKeys::kIgnore,
                         jr::required<&S::schema_version>("schemaVersion", "schema_version"),
                         jr::optional<&S::exit_code>("exitCode", "exit_code"),
                         jr::optional<&S::finished_at_ms>("finishedAtMs", "finished_at_ms"),
                         jr::required<&S::items>("items"));
}

template <class T>
std::string error_of(const std::string& json_text) {
  try {
    (void)jr::read<T>(Json::parse(json_text));
  } catch (const jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

template <class T>
std::string document_error_of(const std::string& text) {
  try {
    (void)jr::read_document<T>(text);
  } catch (const jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

struct Case {
  const char* input;
  const char* error;
};

TEST(JsonStruct, ErrorTextsOfEachRule) {
  const Case pair_cases[] = {
      {R"({"beforeText":"a"})", "missing field `afterText`"},
      {R"({})", "missing field `beforeText`"},
      {R"(null)", "invalid type: null, expected struct Pair"},
      {R"(7)", "invalid type: integer `7`, expected struct Pair"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair"},
      {R"({"beforeText":1,"afterText":"b"})", "invalid type: integer `1`, expected a string"},
      {R"({"beforeText":null,"afterText":"b"})", "invalid type: null, expected a string"},
      // A bad member is reported before a missing key.
      {R"({"beforeText":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"beforeText":[],"afterText":{}})", "invalid type: map, expected a string"},
      {R"({"beforeText":"a","afterText":"b","other":{"x":null}})", "<accepted>"},
      {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {R"(["a",1,"c"])", "invalid type: integer `1`, expected a string"},
      {R"(["a","b"])", "<accepted>"},
  };
  for (const auto& c : pair_cases) EXPECT_EQ(error_of<Pair>(c.input), c.error) << c.input;

  const Case key_cases[] = {
      {R"({"apiKey":"k","api_key":"k"})", "duplicate field `apiKey`"},
      {R"({"api_key_id":"a","apiKeyId":"b","apiKey":"k"})", "duplicate field `apiKeyId`"},
      {R"({"api_key":"k"})", "<accepted>"},
      {R"({"apikey":"k"})", "missing field `apiKey`"},
      {R"({"apiKeyId":7,"apiKey":"k"})", "invalid type: integer `7`, expected a string"},
      {R"({"apiKeyId":null,"apiKey":"k"})", "<accepted>"},
  };
  for (const auto& c : key_cases) EXPECT_EQ(error_of<KeyReq>(c.input), c.error) << c.input;

  const Case probe_cases[] = {
      {R"({"url":"u","timeoutMs":8000.5})", "invalid type: floating point `8000.5`, expected u64"},
      {R"({"url":"u","timeoutMs":8e3})", "invalid type: floating point `8000.0`, expected u64"},
      {R"({"url":"u","timeoutMs":8000.0})", "invalid type: floating point `8000.0`, expected u64"},
      {R"({"url":"u","timeoutMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"url":"u","timeoutMs":18446744073709551615})", "<accepted>"},
      {R"({"url":"u","timeoutMs":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"url":"u","timeoutMs":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"url":"u","timeoutMs":1,"unitCount":-3})", "invalid value: integer `-3`, expected usize"},
      {R"({"url":"u","timeoutMs":1,"unitCount":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"url":"u","timeoutMs":1,"headers":null})", "invalid type: null, expected a map"},
      {R"({"url":"u","timeoutMs":1,"headers":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"url":"u","timeoutMs":1,"startSec":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"url":"u","timeoutMs":1,"mode":null})", "invalid type: null, expected a string"},
      {R"({"url":"u","timeoutMs":1,"mode":false})", "invalid type: boolean `false`, expected a string"},
      // Array form: fields with a default may be left off at the end.
      {R"(["u"])", "invalid length 2, expected struct Probe with 6 elements"},
      {R"(["u",{},5])", "<accepted>"},
      {R"(["u",{},5,1,2.5,"on","x"])", "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : probe_cases) EXPECT_EQ(error_of<Probe>(c.input), c.error) << c.input;

  const Case strict_cases[] = {
      {R"({"version":1,"zzz":1})", "unknown field `zzz`, expected one of `version`, `pair`, `names`"},
      {R"({"Version":1})", "unknown field `Version`, expected one of `version`, `pair`, `names`"},
      {R"({"version":256})", "invalid value: integer `256`, expected u8"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"version":1,"pair":{}})", "missing field `beforeText`"},
      {R"({"version":1,"pair":5})", "invalid type: integer `5`, expected struct Pair"},
      {R"({"version":1,"pair":null,"names":["a",null]})", "invalid type: null, expected a string"},
      {R"({"version":1,"names":null})", "invalid type: null, expected a sequence"},
      {R"({"version":1,"names":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"pair":null})", "missing field `version`"},
      {R"([])", "invalid length 0, expected struct Strict with 3 elements"},
      {R"([1])", "<accepted>"},
  };
  for (const auto& c : strict_cases) EXPECT_EQ(error_of<Strict>(c.input), c.error) << c.input;

  const Case report_cases[] = {
      {R"({"schemaVersion":"1","items":[],"exitCode":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"schemaVersion":"1","items":[],"exitCode":-2147483648})", "<accepted>"},
      {R"({"schemaVersion":"1","items":[],"finishedAtMs":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"schemaVersion":"1","items":[null]})", "invalid type: null, expected struct Pair"},
      {R"({"schemaVersion":"1"})", "missing field `items`"},
  };
  for (const auto& c : report_cases) EXPECT_EQ(error_of<Report>(c.input), c.error) << c.input;
}

TEST(JsonStruct, ReadsValuesAndDefaults) {
  const auto p = jr::read<Probe>(Json::parse(R"({"url":"u","timeoutMs":7,"startSec":12,"ignored":[1]})"));
  EXPECT_EQ(p.url, "u");
  EXPECT_EQ(p.timeout_ms, 7u);
  EXPECT_TRUE(p.headers.empty());
  EXPECT_EQ(p.mode, "manifest");
  EXPECT_EQ(p.start_sec, 12.0);

  const auto k = jr::read<KeyReq>(Json::parse(R"({"api_key":"k"})"));
  EXPECT_EQ(k.api_key, "k");
  EXPECT_FALSE(k.api_key_id.has_value());

  const auto pairs = jr::read<std::vector<Pair>>(Json::parse(R"([["a","b"],{"beforeText":"c","afterText":"d"}])"));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].before_text, "a");
  EXPECT_EQ(pairs[0].after_text, "b");
  EXPECT_EQ(pairs[1].after_text, "d");
}

TEST(JsonStruct, ArgumentObjectsAreKeySortedAndKeepTheLastRepeat) {
  // The argument value has its members sorted by key, and a repeated key keeps its last value.
  const Json v = Json::parse(R"({"b":1,"a":2,"b":3})");
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v["b"], 3);
  // So a repeated key in an argument is not a duplicate.
  EXPECT_EQ(error_of<Pair>(R"({"beforeText":"x","beforeText":"a","afterText":"b"})"), "<accepted>");
  EXPECT_EQ(jr::read<Pair>(Json::parse(R"({"beforeText":"x","beforeText":"a","afterText":"b"})")).before_text, "a");
  // Two bad members: the one whose key sorts first is reported.
  EXPECT_EQ(error_of<Pair>(R"({"beforeText":2,"afterText":1})"), "invalid type: integer `1`, expected a string");
}

TEST(JsonStruct, DocumentsAreReadInDocumentOrderAndRefuseRepeats) {
  EXPECT_EQ(document_error_of<Report>(R"({"exit_code":1,"exitCode":2,"schemaVersion":"1","items":[]})"),
            "duplicate field `exitCode`");
  EXPECT_EQ(document_error_of<Report>(R"({"schemaVersion":"1","schemaVersion":"1","items":[]})"),
            "duplicate field `schemaVersion`");
  // Document order: the first bad member as written is reported.
  EXPECT_EQ(document_error_of<Pair>(R"({"beforeText":2,"afterText":1})"),
            "invalid type: integer `2`, expected a string");
  // A repeated unknown key is still skipped.
  EXPECT_EQ(document_error_of<Pair>(R"({"x":1,"x":2,"beforeText":"a","afterText":"b"})"), "<accepted>");
  const auto r = jr::read_document<Report>(
      "{\n  \"schema_version\": \"1\",\n  \"exit_code\": 0,\n  \"items\": [[\"a\", \"b\"]]\n}");
  EXPECT_EQ(r.schema_version, "1");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].after_text, "b");
}

TEST(JsonStruct, DocumentSyntaxErrorsNameLineAndColumn) {
  const std::string err = document_error_of<Pair>("{\n  \"beforeText\": \"a\",\n}");
  EXPECT_NE(err.find("line 3, column 1"), std::string::npos) << err;
  EXPECT_EQ(err.find("[json.exception"), std::string::npos) << err;
  EXPECT_NE(document_error_of<Pair>("\xEF\xBB\xBF{}").find("line 1, column 1"), std::string::npos);
  EXPECT_NE(document_error_of<Pair>(R"({"beforeText":"a","afterText":"b"} x)"), "<accepted>");
  EXPECT_EQ(document_error_of<Pair>("{\"beforeText\":\"a\",\"afterText\":\"b\"} \t\r\n"), "<accepted>");
  EXPECT_THROW((void)jr::parse_document(""), jr::SyntaxError);
  EXPECT_THROW((void)jr::parse_document("{\"a\":\"\xff\"}"), jr::SyntaxError);

  // Nesting: 512 levels read, one more is refused by both parsers; brackets
  // inside strings do not count.
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_NO_THROW((void)jr::parse_document(nested(512)));
  EXPECT_NO_THROW((void)jr::parse_document("[\"" + std::string(2000, '[') + "\\\"[\"]"));
  for (const std::size_t n : {513u, 60000u}) {
    EXPECT_THROW((void)jr::parse_document(nested(n)), jr::SyntaxError);
    EXPECT_THROW((void)jr::parse_document_located(nested(n)), jr::SyntaxError);
  }
}

TEST(JsonStruct, LocatedReadsNameWhereTheFaultLies) {
  const auto located = [](const std::string& text) {
    try {
      (void)jr::read_document_located<Report>(text);
      return std::string("<accepted>");
    } catch (const jr::ReadError& e) {
      return std::string(e.what());
    }
  };
  // The repeated member's value, the wrong value, the object missing a member.
  EXPECT_EQ(located("{\n  \"schemaVersion\": \"1\",\n  \"schemaVersion\": \"2\",\n  \"items\": []\n}"),
            "duplicate field `schemaVersion` at line 3 column 22");
  EXPECT_EQ(located("{\"schemaVersion\": \"1\",\n \"items\": [{\"beforeText\": 7, \"afterText\": \"b\"}]}"),
            "invalid type: integer `7`, expected a string at line 2 column 28");
  EXPECT_EQ(located("{\"schemaVersion\": \"1\", \"items\": [\n{\"beforeText\": \"a\"}\n]}"),
            "missing field `afterText` at line 2 column 19");
  // Syntax errors keep the parser's own place.
  EXPECT_NE(located("{\n  \"items\": [,]\n}").find("line 2, column 13"), std::string::npos);
  EXPECT_EQ(located("{\"schemaVersion\": \"1\", \"items\": []}\n"), "<accepted>");
}

TEST(JsonStruct, WholeValuesFromDocumentsKeepTheLastRepeat) {
  const OJson doc = jr::parse_document(R"({"a":1,"a":{"b":1,"b":2}})");
  EXPECT_EQ(doc.size(), 2u);
  const Json plain = jr::read<Json>(doc);
  EXPECT_EQ(plain, Json::parse(R"({"a":{"b":2}})"));
}

}  // namespace velto::core::jr_test

/*
 * Pins down how described records are read from JSON and written back, including the exact wording
 * of the errors. Small structs are paired with constexpr tables that give a member's JSON names,
 * its required or default rule and its place in the order; the tests pass text through those
 * tables. Two routes are compared: a parsed Json argument, whose keys are sorted and whose repeats
 * are already collapsed, and a document read straight from text, which keeps written order and
 * repeats. Later tests write records by table, by a named table and by a handwritten Writer,
 * comparing the compact text.
 */
#include "core/json_struct.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::core::jr_test {

namespace jr = core::jr;

// Two required strings, reused as the nested record in Strict, Report and Written, so its messages
// also turn up in their cases.
struct Pair {
  std::string before_text;
  std::string after_text;
};
// An overload for Tag<Pair> in the struct's own namespace, where argument-dependent lookup can
// find it through the tag's template argument. Keep it beside the struct.
constexpr auto json_struct(jr::Tag<Pair>) {
  // Table order matters: it gives the positions of the array form, the order in which missing
  // fields are reported and the order of writing. For {} the message names beforeText, not
  // afterText.
  return jr::describe<Pair>("Pair", jr::UnknownKeys::kIgnore, jr::required<&Pair::before_text>("beforeText"),
                            jr::required<&Pair::after_text>("afterText"));
}

// The record for alternative key names and for an optional member.
struct KeyReq {
  std::optional<std::string> api_key_id;
  std::string api_key;
};
constexpr auto json_struct(jr::Tag<KeyReq>) {
  // The first name is the one error messages use; the second is also accepted on input. Both
  // spellings in one object count as one field given twice.
  return jr::describe<KeyReq>("KeyReq", jr::UnknownKeys::kIgnore,
                              jr::optional<&KeyReq::api_key_id>("apiKeyId", "api_key_id"),
                              jr::required<&KeyReq::api_key>("apiKey", "api_key"));
}

// Its member initialisers double as the defaults: a with_default key that is missing leaves the
// member as constructed, so mode stays "manifest".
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
  // jr::Usize makes unitCount report "expected usize" where timeoutMs reports "expected u64". The
  // member type alone can't settle this, since std::size_t and std::uint64_t are the same type on
  // some platforms.
  return jr::describe<S>("Probe", jr::UnknownKeys::kIgnore, jr::required<&S::url>("url"),
                         jr::with_default<&S::headers>("headers"), jr::required<&S::timeout_ms>("timeoutMs"),
                         jr::with_default<&S::unit_count, jr::Usize>("unitCount"),
                         jr::with_default<&S::start_sec>("startSec"), jr::with_default<&S::mode>("mode"));
}

// The record that refuses unknown keys, with a narrow integer for range checks.
struct Strict {
  std::uint8_t version = 0;
  std::optional<Pair> pair;
  std::vector<std::string> names;
};
constexpr auto json_struct(jr::Tag<Strict>) {
  using S = Strict;
  // The names in this table, in this order, are also the list printed after "expected one of" when
  // an unknown key is refused.
  return jr::describe<S>("Strict", jr::UnknownKeys::kRefuse, jr::required<&S::version>("version"),
                         jr::with_default<&S::pair>("pair"), jr::with_default<&S::names>("names"));
}

// Signed integers of two widths, both optional, plus a required list of records.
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

// Returns the reader's message, or "<accepted>" if nothing was thrown. The text goes through
// Json::parse first, so what is read has sorted keys and no repeats. Only ReadError is caught:
// malformed JSON would escape as the parser's own exception and fail the test, so inputs here must
// be valid JSON.
template <class T>
std::string error_of(const std::string& json_text) {
  try {
    (void)jr::read<T>(Json::parse(json_text));
  } catch (const jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

// The same for the document route, where the reader gets the raw text and so sees repeats and
// written order. Syntax errors come back as messages here too, which the line and column test
// relies on.
template <class T>
std::string document_error_of(const std::string& text) {
  try {
    (void)jr::read_document<T>(text);
  } catch (const jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

// One input with its full expected message, or "<accepted>". Messages are compared whole, so any
// change of wording shows up.
struct Case {
  const char* input;
  const char* error;
};

TEST(JsonStruct, ErrorTextsOfEachRule) {
  // With both members wrong, as in the case holding [] and {}, the message speaks of a map because
  // afterText sorts before beforeText. In array form an element's own error comes before the
  // length error: ["a",1,"c"] complains of the integer, not of three elements.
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

  // Duplicates are named by the first table name even when the alias came first or the keys sort
  // differently. Matching is case-sensitive: "apikey" is an unknown key, which is ignored, so
  // apiKey is then missing.
  const Case key_cases[] = {
      {R"({"apiKey":"k","api_key":"k"})", "duplicate field `apiKey`"},
      {R"({"api_key_id":"a","apiKeyId":"b","apiKey":"k"})", "duplicate field `apiKeyId`"},
      {R"({"api_key":"k"})", "<accepted>"},
      {R"({"apikey":"k"})", "missing field `apiKey`"},
      {R"({"apiKeyId":7,"apiKey":"k"})", "invalid type: integer `7`, expected a string"},
      {R"({"apiKeyId":null,"apiKey":"k"})", "<accepted>"},
  };
  for (const auto& c : key_cases) EXPECT_EQ(error_of<KeyReq>(c.input), c.error) << c.input;

  // A number written with a fraction or exponent is floating point and is refused for an integer
  // even when whole, as with 8e3. 18446744073709551616 is one past the 64-bit range, so the parser
  // already yields a double. A default covers a missing key only, so an explicit null for headers
  // or mode is an error. For ["u"], position 1 (headers) takes its default and position 2
  // (timeoutMs) is required, hence "invalid length 2".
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

  // Out of range is "invalid value" (256 for u8), while the wrong kind is "invalid type" (1.0). A
  // null pair is accepted because the member is an optional, but a null names is not, though both
  // have defaults. [1] passes since the two later fields may be left off.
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

  // 3000000000 exceeds the 32-bit maximum of 2147483647, while -2147483648 is exactly the minimum.
  // 9223372036854775808 is one above the signed 64-bit maximum: the parser holds it as unsigned,
  // and the reader must refuse it, not wrap it to a negative.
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
  // startSec is given as the integer 12: a double member takes integers, although an integer
  // member refuses floating point.
  const auto p = jr::read<Probe>(Json::parse(R"({"url":"u","timeoutMs":7,"startSec":12,"ignored":[1]})"));
  EXPECT_EQ(p.url, "u");
  EXPECT_EQ(p.timeout_ms, 7u);
  EXPECT_TRUE(p.headers.empty());
  EXPECT_EQ(p.mode, "manifest");
  EXPECT_EQ(p.start_sec, 12.0);

  const auto k = jr::read<KeyReq>(Json::parse(R"({"api_key":"k"})"));
  EXPECT_EQ(k.api_key, "k");
  EXPECT_FALSE(k.api_key_id.has_value());

  // A list may mix the two forms of a record, the first element by position and the second by key.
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
  // "x" was dropped by the parser before the reader ran, so the reader has no repeat to refuse.
  EXPECT_EQ(jr::read<Pair>(Json::parse(R"({"beforeText":"x","beforeText":"a","afterText":"b"})")).before_text, "a");
  // Two bad members: the one whose key sorts first is reported.
  EXPECT_EQ(error_of<Pair>(R"({"beforeText":2,"afterText":1})"), "invalid type: integer `1`, expected a string");
}

TEST(JsonStruct, DocumentsAreReadInDocumentOrderAndRefuseRepeats) {
  // The alias comes first and the main name second, with different values; they still collide as
  // one field.
  EXPECT_EQ(document_error_of<Report>(R"({"exit_code":1,"exitCode":2,"schemaVersion":"1","items":[]})"),
            "duplicate field `exitCode`");
  EXPECT_EQ(document_error_of<Report>(R"({"schemaVersion":"1","schemaVersion":"1","items":[]})"),
            "duplicate field `schemaVersion`");
  // Document order: the first bad member as written is reported.
  EXPECT_EQ(document_error_of<Pair>(R"({"beforeText":2,"afterText":1})"),
            "invalid type: integer `2`, expected a string");
  // A repeated unknown key is still skipped.
  EXPECT_EQ(document_error_of<Pair>(R"({"x":1,"x":2,"beforeText":"a","afterText":"b"})"), "<accepted>");
  // Combines alias keys, line breaks and a record in array form in one accepted document.
  const auto r = jr::read_document<Report>(
      "{\n  \"schema_version\": \"1\",\n  \"exit_code\": 0,\n  \"items\": [[\"a\", \"b\"]]\n}");
  EXPECT_EQ(r.schema_version, "1");
  // Compares the optional itself with 0, so an unset exit_code would fail here instead of passing
  // as zero.
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].after_text, "b");
}

TEST(JsonStruct, DocumentSyntaxErrorsNameLineAndColumn) {
  const std::string err = document_error_of<Pair>("{\n  \"beforeText\": \"a\",\n}");
  EXPECT_NE(err.find("line 3, column 1"), std::string::npos) << err;
  // The library's own exception prefix must not reach the message.
  EXPECT_EQ(err.find("[json.exception"), std::string::npos) << err;
  // A byte order mark is refused at the very first column, not skipped.
  EXPECT_NE(document_error_of<Pair>("\xEF\xBB\xBF{}").find("line 1, column 1"), std::string::npos);
  EXPECT_NE(document_error_of<Pair>(R"({"beforeText":"a","afterText":"b"} x)"), "<accepted>");
  EXPECT_EQ(document_error_of<Pair>("{\"beforeText\":\"a\",\"afterText\":\"b\"} \t\r\n"), "<accepted>");
  EXPECT_THROW((void)jr::parse_document(""), jr::SyntaxError);
  EXPECT_THROW((void)jr::parse_document("{\"a\":\"\xff\"}"), jr::SyntaxError);

  // Nesting: 512 levels read, one more is refused by both parsers; brackets
  // inside strings do not count.
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // 512 is the last depth accepted; the loop below starts at 513.
  EXPECT_NO_THROW((void)jr::parse_document(nested(512)));
  // The real depth is 1. The escaped quote must not end the string, or the bracket after it would
  // be taken for structure.
  EXPECT_NO_THROW((void)jr::parse_document("[\"" + std::string(2000, '[') + "\\\"[\"]"));
  for (const std::size_t n : {513u, 60000u}) {
    EXPECT_THROW((void)jr::parse_document(nested(n)), jr::SyntaxError);
    EXPECT_THROW((void)jr::parse_document_located(nested(n)), jr::SyntaxError);
  }
}

TEST(JsonStruct, LocatedReadsNameWhereTheFaultLies) {
  // Like document_error_of, but through the located reader, which appends a line and column to the
  // reader's message.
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
  // The 7 stands at column 27. A number ends only when the next character is seen, so the place
  // given is the comma at column 28. In the case above, column 22 is the closing quote of the
  // repeated value, and in the case below, column 19 is the brace that closes the incomplete
  // object.
  EXPECT_EQ(located("{\"schemaVersion\": \"1\",\n \"items\": [{\"beforeText\": 7, \"afterText\": \"b\"}]}"),
            "invalid type: integer `7`, expected a string at line 2 column 28");
  EXPECT_EQ(located("{\"schemaVersion\": \"1\", \"items\": [\n{\"beforeText\": \"a\"}\n]}"),
            "missing field `afterText` at line 2 column 19");
  // Syntax errors keep the parser's own place.
  EXPECT_NE(located("{\n  \"items\": [,]\n}").find("line 2, column 13"), std::string::npos);
  EXPECT_EQ(located("{\"schemaVersion\": \"1\", \"items\": []}\n"), "<accepted>");
}

TEST(JsonStruct, WholeValuesFromDocumentsKeepTheLastRepeat) {
  // The document keeps both "a" members, hence size 2. Reading it into a Json collapses repeats at
  // the outer and the inner level, leaving the last "a" and, within it, the last "b".
  const OJson doc = jr::parse_document(R"({"a":1,"a":{"b":1,"b":2}})");
  EXPECT_EQ(doc.size(), 2u);
  const Json plain = jr::read<Json>(doc);
  EXPECT_EQ(plain, Json::parse(R"({"a":{"b":2}})"));
}

// kUnknown stands for having no text: its name is empty, which lets an optional enum field be left
// out on writing.
enum class Phase : std::uint8_t { kIdle, kReady, kUnknown };
// The name function handed to jr::EnumText, which uses it for both writing and reading.
constexpr std::string_view phase_name(Phase p) {
  switch (p) {
    case Phase::kIdle: return "idle";
    case Phase::kReady: return "ready";
    case Phase::kUnknown: return "";
  }
  // Reached only for a value outside the enumerators, which the underlying type can hold.
  return "";
}

// One member of each written kind, in an order the keys do not sort into.
struct Written {
  std::string text;
  std::int64_t count = 0;
  std::uint64_t bytes = 0;
  double sec = 0;
  // A float, unlike sec, so that writing has to keep the short decimal of the narrower type.
  float rate = 1.0f;
  std::optional<std::string> null_when_unset;
  std::optional<std::string> left_out_when_unset;
  std::vector<std::string> always_listed;
  std::vector<Pair> left_out_when_empty;
  std::optional<Pair> nested;
  std::map<std::string, std::string> headers;
  Phase phase = Phase::kIdle;
  // Starts at the value with the empty name, so a fresh record leaves this field out.
  Phase phase_if_known = Phase::kUnknown;
  Json raw;
  std::size_t size = 0;
};
constexpr auto json_struct(jr::Tag<Written>) {
  using S = Written;
  using PhaseText = jr::EnumText<Phase, phase_name, 3>;
  // zText comes first though it sorts last, so output sorted by key would fail the comparison.
  // Required or optional governs reading; on writing, an unset value gives null, or an empty list
  // gives [], unless omit_when_absent drops the key.
  return jr::describe<S>(
      "Written", jr::UnknownKeys::kIgnore, jr::required<&S::text>("zText", "z_text"), jr::required<&S::count>("count"),
      jr::required<&S::bytes>("bytes"), jr::required<&S::sec>("sec"), jr::required<&S::rate>("rate"),
      jr::optional<&S::null_when_unset>("nullWhenUnset"),
      jr::optional<&S::left_out_when_unset>("leftOut").omit_when_absent(),
      jr::with_default<&S::always_listed>("listed"),
      jr::with_default<&S::left_out_when_empty>("pairs").omit_when_absent(), jr::optional<&S::nested>("nested"),
      jr::with_default<&S::headers>("headers"), jr::required<&S::phase, PhaseText>("phase"),
      jr::optional<&S::phase_if_known, PhaseText>("phaseIfKnown").omit_when_absent(),
      jr::with_default<&S::raw>("raw"), jr::with_default<&S::size, jr::Usize>("size"));
}

TEST(JsonStruct, WritesEveryFieldInTableOrderByItsKind) {
  // First state: the members that may be left out are unset, so leftOut, pairs and phaseIfKnown
  // don't appear, while nullWhenUnset and nested are written as null and listed as [].
  Written w;
  w.text = "文\"\n";
  w.count = INT64_MIN;
  w.bytes = UINT64_MAX;
  // JSON has no NaN, so this must come out as null.
  w.sec = std::numeric_limits<double>::quiet_NaN();
  // Must be written as 1.1, not as the longer decimal that a plain widening to double would show.
  w.rate = 1.1f;
  w.always_listed = {};
  // std::map orders its keys, so "a" is written before "b" whatever the order here.
  w.headers = {{"b", "2"}, {"a", "1"}};
  w.phase = Phase::kReady;
  w.raw = Json::parse(R"({"y":[1,2.5,null]})");
  w.size = 3;
  EXPECT_EQ(to_compact(jr::to_json(w)),
            R"({"zText":"文\"\n","count":-9223372036854775808,"bytes":18446744073709551615,"sec":null,"rate":1.1,)"
            R"("nullWhenUnset":null,"listed":[],"nested":null,"headers":{"a":"1","b":"2"},"phase":"ready",)"
            R"("raw":{"y":[1,2.5,null]},"size":3})");

  // Second state: the fields left out before now hold values and must appear at their table
  // positions, not at the end. sec becomes finite, and the whole value 2.0 keeps its ".0" so that
  // it stays floating point.
  w.sec = 2.0;
  w.left_out_when_unset = "set";
  w.left_out_when_empty = {{"a", "b"}};
  w.nested = Pair{"c", "d"};
  w.phase_if_known = Phase::kIdle;
  // Kept for the round trip below, which compares texts because Written has no equality operator.
  const std::string text = to_compact(jr::to_json(w));
  EXPECT_EQ(text,
            R"({"zText":"文\"\n","count":-9223372036854775808,"bytes":18446744073709551615,"sec":2.0,"rate":1.1,)"
            R"("nullWhenUnset":null,"leftOut":"set","listed":[],"pairs":[{"beforeText":"a","afterText":"b"}],)"
            R"("nested":{"beforeText":"c","afterText":"d"},"headers":{"a":"1","b":"2"},"phase":"ready",)"
            R"("phaseIfKnown":"idle","raw":{"y":[1,2.5,null]},"size":3})");
  // What the table writes, it reads back.
  EXPECT_EQ(to_compact(jr::to_json(jr::read_document<Written>(text))), text);
  // Lists, optionals and plain values around records.
  EXPECT_EQ(to_compact(jr::to_json(std::vector<Pair>{{"a", "b"}})), R"([{"beforeText":"a","afterText":"b"}])");
  // An empty optional outside any record has no key to drop, so it becomes null.
  EXPECT_EQ(to_compact(jr::to_json(std::optional<Pair>{})), "null");
}

TEST(JsonStruct, EnumTextReadsItsNamesOnly) {
  using PhaseText = jr::EnumText<Phase, phase_name, 3>;
  EXPECT_EQ(PhaseText::read(Json("ready")), Phase::kReady);
  // The empty text is refused even though it is kUnknown's name, so kUnknown can't be read from
  // text. "Ready" fails on case, and "unknown" is not a name that phase_name returns.
  for (const char* bad : {"", "Ready", "unknown"}) {
    EXPECT_THROW((void)PhaseText::read(Json(bad)), jr::ReadError) << bad;
  }
  // The number 1 is kReady's underlying value, yet only text is accepted.
  EXPECT_THROW((void)PhaseText::read(Json(1)), jr::ReadError);
}

// Two tables for one record: the writer of a field follows the table it names.
struct Section {
  std::string name;
  std::optional<std::string> note;
};
// Covers name only, so a note is silently left out when this table writes the record. Section has
// no json_struct overload, so a field must name the table it wants.
constexpr auto kSectionShort = jr::describe<Section>("Section", jr::UnknownKeys::kRefuse,
                                                     jr::required<&Section::name>("name"));
// Adds note, dropped when unset.
constexpr auto kSectionLong = jr::describe<Section>("Section", jr::UnknownKeys::kRefuse,
                                                    jr::required<&Section::name>("name"),
                                                    jr::with_default<&Section::note>("note").omit_when_absent());
// Holds the same record type twice, once under each table.
struct Doc {
  std::optional<Section> a;
  std::optional<Section> b;
};
constexpr auto json_struct(jr::Tag<Doc>) {
  // Using picks the table and Nullable wraps it for the optional member. Only "a" has
  // omit_when_absent, so an unset "b" is still written, as null.
  return jr::describe<Doc>(
      "Doc", jr::UnknownKeys::kRefuse,
      jr::with_default<&Doc::a, jr::Nullable<jr::Using<kSectionShort>>>("a").omit_when_absent(),
      jr::with_default<&Doc::b, jr::Nullable<jr::Using<kSectionLong>>>("b"));
}

TEST(JsonStruct, NamedTablesWriteTheirOwnFields) {
  // Both sections carry a note, but only "m" under "b" is written, because the table of "a"
  // doesn't list the field.
  EXPECT_EQ(to_compact(jr::to_json(Doc{Section{"x", "n"}, Section{"y", "m"}})),
            R"({"a":{"name":"x"},"b":{"name":"y","note":"m"}})");
  EXPECT_EQ(to_compact(jr::to_json(Doc{{}, Section{"y", {}}})), R"({"b":{"name":"y"}})");
  EXPECT_EQ(to_compact(jr::to_json(Doc{})), R"({"b":null})");
}

}  // namespace velto::core::jr_test

// A record written by hand (no reader) inside a described one: the holder is
// written by its table but has no reader.
namespace velto::core::jr_test {
// Has neither a table nor a reader; it can be written only through the Writer specialisation
// below.
struct HandOnly {
  int n = 0;
};
}  // namespace velto::core::jr_test

// The test namespace is closed for this, since a specialisation must be declared in a namespace
// that encloses the template. It must also come before anything that would instantiate
// Writer<HandOnly>, such as writing a Holder.
template <>
struct velto::core::jr::Writer<velto::core::jr_test::HandOnly> {
  // The inner braces, a string followed by a value, make nlohmann build an object with one member,
  // not an array.
  static OJson write(const velto::core::jr_test::HandOnly& h) { return OJson{{"n", h.n}}; }
};

namespace velto::core::jr_test {

struct Holder {
  std::vector<HandOnly> items;
  std::string name;
};
// Describing the record compiles although the element type of items can't be read; the lack shows
// only when Readable is asked.
constexpr auto json_struct(jr::Tag<Holder>) {
  return jr::describe<Holder>("Holder", jr::UnknownKeys::kIgnore, jr::required<&Holder::items>("items"),
                              jr::required<&Holder::name>("name"));
}

TEST(JsonStruct, ARecordHoldingOneWrittenByHandIsWrittenButNotRead) {
  // Checked at compile time: one member without a reader makes the list, and then the record
  // holding it, unreadable, so Readable has to look through members and not just for a table.
  static_assert(!jr::Readable<Holder> && !jr::Readable<std::vector<HandOnly>>);
  static_assert(jr::Readable<Pair> && jr::Writable<Pair> && jr::Writable<Holder>);
  // The table writes Holder and hands the list elements to the handwritten Writer.
  EXPECT_EQ(to_compact(jr::to_json(Holder{{{1}, {2}}, "h"})), R"({"items":[{"n":1},{"n":2}],"name":"h"})");
}

}  // namespace velto::core::jr_test

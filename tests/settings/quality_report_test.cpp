/*
 * Pins down the JSON form of the quality evaluation report by comparing whole output strings and
 * exact error texts. One sample report feeds both golden tests and the round trip, so changing a
 * field in it means changing the compact and the indented text together. Writing uses camelCase
 * keys and prints unset members as null, while parsing also takes snake_case keys and ignores
 * unknown ones inside an item. The last test covers the arguments of an evaluation run, which have
 * their own defaults and refusals.
 */
#include "settings/quality_report.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

#include <limits>

namespace velto::settings {
namespace {

QualityEvalReport sample_report() {
  QualityEvalReport r;
  r.schema_version = "1";
  r.manifest = "eval/manifest.json";
  r.asr_base = "http://127.0.0.1:8741";
  r.hotwords_mode = "manifest";
  r.finished_at_ms = 1700000000000;
  r.exit_code = 0;
  QualityEvalReportItem nan_item;
  nan_item.id = "proper-noun-zhikong";
  // JSON has no NaN, so the goldens expect null here, the same output as for the rates of this
  // item that were never set.
  nan_item.cer_chars = std::numeric_limits<double>::quiet_NaN();
  r.items.push_back(nan_item);
  // Positional values in the order id, category, cerChars, termHitRate, lowConfidenceRatio,
  // engine, error, skipped. Reordering the struct's members would change what this line means.
  r.items.push_back({"i2", "lecture", 0.125, 1.0, 0.0, "funasr", {}, {}});
  return r;
}

TEST(QualityReportJson, CompactGolden) {
  // The comparison is on text, so key order, explicit nulls and the trailing ".0" of whole doubles
  // (1.0, 0.0) are all part of the contract.
  EXPECT_EQ(
      to_compact(to_json(sample_report())),
      R"JSON({"schemaVersion":"1","manifest":"eval/manifest.json","asrBase":"http://127.0.0.1:8741","hotwordsMode":"manifest","hotwordsAb":null,"filterId":null,"finishedAtMs":1700000000000,"exitCode":0,"items":[{"id":"proper-noun-zhikong","category":null,"cerChars":null,"termHitRate":null,"lowConfidenceRatio":null,"engine":null,"error":null,"skipped":null},{"id":"i2","category":"lecture","cerChars":0.125,"termHitRate":1.0,"lowConfidenceRatio":0.0,"engine":"funasr","error":null,"skipped":null}]})JSON");
  QualityEvalRunResult run{{"1", "m", "a", {}, {}, {}, {}, {}, {}}, true, "/d/quality/last_eval_report.json"};
  EXPECT_EQ(
      to_compact(to_json(run)),
      R"JSON({"report":{"schemaVersion":"1","manifest":"m","asrBase":"a","hotwordsMode":null,"hotwordsAb":null,"filterId":null,"finishedAtMs":null,"exitCode":null,"items":[]},"hadErrors":true,"reportPath":"/d/quality/last_eval_report.json"})JSON");
}

TEST(QualityReportJson, IndentedFileGolden) {
  EXPECT_EQ(quality_report_file_text(sample_report()), R"JSON({
  "schemaVersion": "1",
  "manifest": "eval/manifest.json",
  "asrBase": "http://127.0.0.1:8741",
  "hotwordsMode": "manifest",
  "hotwordsAb": null,
  "filterId": null,
  "finishedAtMs": 1700000000000,
  "exitCode": 0,
  "items": [
    {
      "id": "proper-noun-zhikong",
      "category": null,
      "cerChars": null,
      "termHitRate": null,
      "lowConfidenceRatio": null,
      "engine": null,
      "error": null,
      "skipped": null
    },
    {
      "id": "i2",
      "category": "lecture",
      "cerChars": 0.125,
      "termHitRate": 1.0,
      "lowConfidenceRatio": 0.0,
      "engine": "funasr",
      "error": null,
      "skipped": null
    }
  ]
})JSON");
  // With no items the indented form must print [] on one line, not a bracket pair split over two
  // lines.
  QualityEvalReport empty{"1", "m", "a", {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(quality_report_file_text(empty), R"JSON({
  "schemaVersion": "1",
  "manifest": "m",
  "asrBase": "a",
  "hotwordsMode": null,
  "hotwordsAb": null,
  "filterId": null,
  "finishedAtMs": null,
  "exitCode": null,
  "items": []
})JSON");
}

TEST(QualityReportJson, ReadsSnakeCaseAndRefusesDuplicatesAndRanges) {
  // Also shows the lenient side of reading: a negative finished_at_ms is kept, and the integer 1
  // is taken for a double field.
  const auto snake = parse_quality_report(
      R"({"schema_version":"1","manifest":"m","asr_base":"a","hotwords_ab":true,"exit_code":2,"finished_at_ms":-5,)"
      R"("items":[{"id":"x","cer_chars":1,"term_hit_rate":0.5,"low_confidence_ratio":null,"extra":"ignored"}]})");
  ASSERT_TRUE(snake.has_value()) << snake.error();
  EXPECT_EQ(snake->asr_base, "a");
  EXPECT_EQ(snake->hotwords_ab, true);
  EXPECT_EQ(snake->exit_code, 2);
  EXPECT_EQ(snake->finished_at_ms, -5);
  ASSERT_EQ(snake->items.size(), 1u);
  EXPECT_EQ(snake->items[0].cer_chars, 1.0);
  EXPECT_FALSE(snake->items[0].low_confidence_ratio.has_value());
  // Written back with camelCase keys.
  EXPECT_NE(to_compact(to_json(*snake)).find(R"("cerChars":1.0)"), std::string::npos);

  // Both spellings fill the same field, so exitCode next to exit_code is a duplicate and is
  // reported under the camelCase name. 3000000000 is beyond the i32 maximum of 2147483647, and 1e3
  // is refused for an integer field even though it equals 1000, because its notation makes it a
  // floating point number.
  const test::ReadCase cases[] = {
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","exitCode":1,"exit_code":1,"items":[]})",
       "duplicate field `exitCode`"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","items":[],"items":[]})", "duplicate field `items`"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a"})", "missing field `items`"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","exitCode":3000000000,"items":[]})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","finishedAtMs":1e3,"items":[]})",
       "invalid type: floating point `1000.0`, expected i64"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","items":[{"id":"x","cerChars":"0.1"}]})",
       "invalid type: string \"0.1\", expected f64"},
      {R"({"schemaVersion":"1","manifest":"m","asrBase":"a","items":[{"cerChars":0.1}]})", "missing field `id`"},
  };
  for (const auto& c : cases) {
    const auto r = parse_quality_report(c.input);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
  const auto bad = parse_quality_report("{\n\"schemaVersion\": \"1\",\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("line 3"), std::string::npos) << bad.error();

  // The file text reads back to the same report.
  const auto back = parse_quality_report(quality_report_file_text(sample_report()));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Compared as JSON text because the sample holds a NaN: it is written as null and read back as
  // unset, and a NaN would not even equal itself.
  EXPECT_EQ(to_compact(to_json(*back)), to_compact(to_json(sample_report())));
}

TEST(QualityRunEvalArgsJson, DefaultsAndRefusals) {
  const auto a = core::jr::read<QualityRunEvalArgs>(Json::parse("{}"));
  EXPECT_EQ(a.hotwords_mode, "manifest");
  EXPECT_FALSE(a.filter_id.has_value());
  EXPECT_EQ(core::jr::read<QualityRunEvalArgs>(Json::parse("[null]")).hotwords_mode, "manifest");
  // An empty array is refused although the empty object is accepted and so is the one-element
  // array above.
  EXPECT_EQ(test::read_error<QualityRunEvalArgs>("[]"),
            "invalid length 0, expected struct QualityRunEvalArgs with 2 elements");
  // The default stands in for a missing key only; an explicit null is a type error.
  EXPECT_EQ(test::read_error<QualityRunEvalArgs>(R"({"hotwordsMode":null})"),
            "invalid type: null, expected a string");
  EXPECT_EQ(test::read_error<QualityRunEvalArgs>(R"({"filterId":3})"), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(test::read_error<QualityRunEvalArgs>("null"), "invalid type: null, expected struct QualityRunEvalArgs");
}

}  // namespace
}  // namespace velto::settings

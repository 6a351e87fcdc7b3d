/*
 * Pins the JSON contract of the postprocess commands in both directions, without running the
 * program. Tables of raw JSON go through the request readers, and the exact error text, or
 * "<accepted>", is compared. Some inputs are then read again to check the values that land in the
 * fields, defaults and empty optionals included. The payload test goes the other way: it writes
 * structs out and compares compact strings, so key names, key order and left-out keys all count.
 */
#include "postprocess/payloads.h"
#include "postprocess/requests.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::postprocess {
namespace {

using test::read_error;
using test::ReadCase;

constexpr const char* kRuntime = R"("runtime":{"provider":"","baseUrl":"https://x","model":"m"})";

// `head` is a list of members without braces. A comma is put after it, so it must hold at least
// one member.
std::string with_runtime(const std::string& head) { return "{" + head + "," + kRuntime + "}"; }

TEST(PostprocessRequests, RuntimeBridge) {
  // Fields can be given in camelCase or snake_case, but not both at once, and the error then uses
  // the camelCase name. Null is fine for apiKeyId and promptOverrides but not for apiKey or
  // allowInsecureHttp, which may only be left out. The array form fills fields by position: three
  // are required, seven is the limit.
  const ReadCase cases[] = {
      {R"({"provider":"p","baseUrl":"b","model":"m"})", "<accepted>"},
      {R"({"provider":"p","base_url":"b","model":"m"})", "<accepted>"},
      {R"({"provider":"p","baseUrl":"b","base_url":"b","model":"m"})", "duplicate field `baseUrl`"},
      {R"({"provider":"p","baseUrl":"b"})", "missing field `model`"},
      {R"({"provider":"p","baseUrl":"b","model":"m","apiKey":null})", "invalid type: null, expected a string"},
      {R"({"provider":"p","baseUrl":"b","model":"m","allowInsecureHttp":null})",
       "invalid type: null, expected a boolean"},
      {R"({"provider":"p","baseUrl":"b","model":"m","apiKeyId":null,"promptOverrides":null})", "<accepted>"},
      {R"({"provider":"p","baseUrl":"b","model":"m","prompt_overrides":{"stageBSystem":"s","stage_b_system":"t"}})",
       "duplicate field `stageBSystem`"},
      {R"(["p","b","m"])", "<accepted>"},
      {R"(["p","b"])", "invalid length 2, expected struct PostprocessRuntimeBridge with 7 elements"},
      {R"(["p","b","m","k",null,true,null])", "<accepted>"},
      {R"(["p","b","m","k",null,true,null,8])", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PostprocessRuntimeBridge>(c.input), c.error) << c.input;

  // The snake_case spellings must fill the same fields, also inside the nested overrides.
  // allowInsecureHttp is left out here and must come out false.
  const auto b = core::jr::read<PostprocessRuntimeBridge>(
      Json::parse(R"({"provider":"p","base_url":"b","model":"m","api_key":"k","prompt_overrides":{"export_polish_system":"e"}})"));
  EXPECT_EQ(b.base_url, "b");
  EXPECT_EQ(b.api_key, "k");
  EXPECT_FALSE(b.allow_insecure_http);
  ASSERT_TRUE(b.prompt_overrides.has_value());
  EXPECT_EQ(b.prompt_overrides->export_polish_system, "e");
}

TEST(PostprocessRequests, RefineAndStageB) {
  // The task "t" is accepted because reading checks only types and presence; an unsupported task
  // is refused later, by the command itself. Here a null runtime counts as absent, while an empty
  // object is read as a runtime and fails on its first missing field.
  const ReadCase cases[] = {
      {R"({"task":"t","segments":[]})", "<accepted>"},
      {R"({"task":"t","segments":[],"runtime":null})", "<accepted>"},
      {R"({"task":"t","request_id":"r","requestId":"r","segments":[]})", "duplicate field `requestId`"},
      {R"({"task":"t","segments":[null]})", "invalid type: null, expected struct RefineSegmentItem"},
      {R"({"task":"t","segments":[{"uid":"u","startSec":"0","endSec":1,"text":""}]})",
       "invalid type: string \"0\", expected f64"},
      {R"({"task":"t"})", "missing field `segments`"},
      {R"({"task":"t","segments":[],"runtime":{}})", "missing field `provider`"},
      {R"(5)", "invalid type: integer `5`, expected struct PostprocessRefineSegmentsRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PostprocessRefineSegmentsRequest>(c.input), c.error) << c.input;
  EXPECT_EQ(read_error<PostprocessStageBProofreadRequest>("[]"),
            "invalid length 0, expected struct PostprocessStageBProofreadRequest with 4 elements");

  const auto r = core::jr::read<PostprocessStageBProofreadRequest>(Json::parse(
      R"({"task":"t","request_id":"req-9","segments":[{"uid":"u","startSec":12,"endSec":13.5,"text":"x"}]})"));
  EXPECT_EQ(r.request_id, "req-9");
  ASSERT_EQ(r.segments.size(), 1u);
  // A whole number in the JSON is accepted for a time and read as a double, whereas the quoted "0"
  // above is refused.
  EXPECT_EQ(r.segments[0].start_sec, 12.0);
  EXPECT_FALSE(r.runtime.has_value());
}

TEST(PostprocessRequests, ExportPolish) {
  // Unlike the two requests above, export polish can't do without a runtime: both a missing one
  // and null are errors. lineCount may be null, but a negative number is refused while reading,
  // before any line is counted.
  const ReadCase cases[] = {
      {R"({"task":"t","body":"b"})", "missing field `runtime`"},
      {R"({"task":"t","body":"b","runtime":null})", "invalid type: null, expected struct PostprocessRuntimeBridge"},
      {R"({"task":"t","body":"b","runtime":{"provider":"","baseUrl":"x","model":"m"}})", "<accepted>"},
      {R"({"task":"t","body":"b","request_id":"r","runtime":{"provider":"","baseUrl":"x","model":"m"}})",
       "<accepted>"},
      {R"({"task":"t","body":"b","lineCount":null,"runtime":{"provider":"","baseUrl":"x","model":"m"}})",
       "<accepted>"},
      {R"({"task":"t","body":"b","lineCount":-1,"runtime":{"provider":"","baseUrl":"x","model":"m"}})",
       "invalid value: integer `-1`, expected usize"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<PostprocessExportPolishRequest>(c.input), c.error) << c.input;
  const auto r = core::jr::read<PostprocessExportPolishRequest>(Json::parse(with_runtime(R"("task":"t","body":"b","lineCount":12)")));
  EXPECT_EQ(r.line_count, 12u);
  EXPECT_FALSE(r.request_id.has_value());  // `request_id` is not an alias here

  EXPECT_EQ(read_error<LlmProbeConnectionRequest>("{}"), "missing field `runtime`");
  // An unknown key is ignored, and a null field and a missing one both end up empty.
  const auto o = core::jr::read<OllamaDetectRequest>(Json::parse(R"({"model":null,"other":1})"));
  EXPECT_FALSE(o.model.has_value());
  EXPECT_FALSE(o.tags_url.has_value());
}

TEST(PostprocessPayloads, Golden) {
  EXPECT_EQ(to_compact(to_json(GroundedLexiconOp{"u1", "新文本", {"glossary", "智控"}})),
            R"JSON({"uid":"u1","text":"新文本","evidence":{"type":"glossary","ref":"智控"}})JSON");
  // An empty `truncated` leaves its key out, so readers must treat absence as "not reported". The
  // zero rulesCount is still written.
  EXPECT_EQ(to_compact(to_json(LexiconPackMeta{3, 0, {}})), R"JSON({"glossaryCount":3,"rulesCount":0})JSON");
  EXPECT_EQ(to_compact(to_json(LexiconPackMeta{3, 1, true})),
            R"JSON({"glossaryCount":3,"rulesCount":1,"truncated":true})JSON");
  // Six different numbers are used so that two swapped counters would show up in the string.
  EXPECT_EQ(
      to_compact(to_json(StageBLexiconDropStats{1, 2, 3, 4, 5, 6})),
      R"JSON({"parseMalformed":1,"unchanged":2,"invalid":3,"ungrounded":4,"evidenceMismatch":5,"llmHomophone":6})JSON");
  EXPECT_EQ(
      to_compact(to_json(OllamaDetectResponse{true, 2, true, {}, "Ollama 就绪，已安装 2 个模型（含 qwen2.5:7b）。"})),
      R"JSON({"reachable":true,"modelCount":2,"hasQwen25_7b":true,"message":"Ollama 就绪，已安装 2 个模型（含 qwen2.5:7b）。"})JSON");
  // An explicit false is written as hasConfiguredModel, while the empty value in the case before
  // leaves the key out. The two states must stay distinct.
  EXPECT_EQ(to_compact(to_json(OllamaDetectResponse{true, 1, false, false, "m"})),
            R"JSON({"reachable":true,"modelCount":1,"hasQwen25_7b":false,"hasConfiguredModel":false,"message":"m"})JSON");
}

}  // namespace
}  // namespace velto::postprocess

// Refinement operations: the reader's strictness, the writer's order, the
// check of an operation list against its segments, and the refinement
// prompt and reply reader built on them.
#include "postprocess/refine.h"
#include "postprocess/segment_ops.h"

#include <gtest/gtest.h>

namespace velto::postprocess {
namespace {

using Op = SegmentRefineOp;

// The default text is not blank, so cases about uids or times do not trip over a text check.
RefineSegmentItem seg(std::string uid, double start, double end, std::string text = "x") {
  return {std::move(uid), start, end, std::move(text)};
}
Op update(std::string uid, std::string text) { return {Op::UpdateText{std::move(uid), std::move(text)}}; }
Op merge(std::vector<std::string> uids) { return {Op::Merge{std::move(uids)}}; }
// Both sides have text by default, which lets a case about the split time reach the time check.
// The blank-side case passes its own right text.
Op split(std::string uid, double at, std::string l = "l", std::string r = "r") {
  return {Op::Split{std::move(uid), at, std::move(l), std::move(r)}};
}

TEST(SegmentRefineOpReader, AcceptsTheThreeTagsExactlyInObjectAndArrayForm) {
  struct Case {
    const char* json;
    std::optional<Op> expected;
  };
  // The object form ignores extra members and their order, but the array form must have exactly
  // the right number of elements. Tags are matched by exact case. A whole number is accepted for
  // at_sec and read as 3.0, while the string "3" is refused; one bad uid makes a whole merge
  // unreadable.
  const Case cases[] = {
      {R"({"op":"update_text","uid":"a","text":"t"})", update("a", "t")},
      {R"({"uid":"a","text":"t","op":"update_text","extra":1})", update("a", "t")},
      {R"({"op":"merge","uids":["a","b"]})", merge({"a", "b"})},
      {R"({"op":"split","uid":"a","at_sec":3,"left_text":"l","right_text":"r"})", split("a", 3.0)},
      {R"(["split","a",1.5,"l","r"])", split("a", 1.5)},
      {R"(["merge",["a","b"]])", merge({"a", "b"})},
      {R"({"op":"Merge","uids":["a","b"]})", std::nullopt},
      {R"({"op":"upd","uid":"a","text":"t"})", std::nullopt},
      {R"({"op":1,"uid":"a","text":"t"})", std::nullopt},
      {R"({"uid":"a","text":"t"})", std::nullopt},
      {R"({"op":"split","uid":"a","at_sec":"3","left_text":"l","right_text":"r"})", std::nullopt},
      {R"({"op":"split","uid":"a","left_text":"l","right_text":"r"})", std::nullopt},
      {R"({"op":"merge","uids":["a",2]})", std::nullopt},
      {R"({"op":"update_text","uid":"a","text":null})", std::nullopt},
      {R"(["split","a",1.5,"l"])", std::nullopt},
      {R"(["update_text","a","t","more"])", std::nullopt},
      {R"("update_text")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_segment_refine_op(Json::parse(c.json)), c.expected) << c.json;
}

TEST(SegmentRefineOpWriter, TagFirstThenFieldsInOrder) {
  // The written member order is not alphabetical, so this comparison also fails if the operation
  // passes through a JSON type that sorts its keys.
  EXPECT_EQ(to_compact(to_json(split("a", 10.5, "左", "右"))),
            R"({"op":"split","uid":"a","at_sec":10.5,"left_text":"左","right_text":"右"})");
  EXPECT_EQ(to_compact(to_json(std::vector<Op>{merge({"b", "a"}), update("u", "t")})),
            R"([{"op":"merge","uids":["b","a"]},{"op":"update_text","uid":"u","text":"t"}])");
}

TEST(ValidateRefineOps, FirstFailureOfSegmentsThenOperations) {
  // b starts first in time: the time order is b, a, c.
  const std::vector<RefineSegmentItem> segs = {seg("a", 2, 4), seg(" b ", 0, 2), seg("c", 4, 6), seg("s", 10, 12)};
  struct Case {
    const char* name;
    std::vector<RefineSegmentItem> segments;
    std::vector<Op> ops;
    // The error is compared in full, so each case fixes which check reports first as well as its
    // wording.
    std::string error;  // empty: passes
  };
  // Operations are judged against the input segments, not against the result of earlier ones: a is
  // merged twice, and s is updated after its split. For segment s, from 10 to 12, a split at
  // exactly 0.02 s from either edge is refused, although the message shows the full bounds. A
  // segment of 0.04 s therefore has no valid point, since its middle is just 0.02 s from both
  // ends.
  const Case cases[] = {
      {"no segments, no ops", {}, {}, "缺少语段输入。"},
      {"valid, no ops", segs, {}, ""},
      {"blank uid", {seg(" ", 0, 1)}, {}, "语段 uid 为空。"},
      {"equal times", {seg("z", 1, 1)}, {update("nope", "t")}, "语段 z 时间范围无效。"},
      {"uid repeated after trimming", {seg("a", 0, 1), seg(" a", 1, 2)}, {}, "重复 uid：a"},
      {"update blank text before unknown uid", segs, {update("nope", " \u3000")}, "update_text(nope) 正文为空。"},
      {"update unknown uid", segs, {update(" nope ", "t")}, "update_text 引用了未知 uid：nope"},
      {"merge one uid", segs, {merge({"a"})}, "merge 至少需要 2 个 uid。"},
      {"merge unknown", segs, {merge({"a", "q"})}, "merge 引用了未知 uid：q"},
      {"merge same uid twice", segs, {merge({"a", " a"})}, "merge 含重复 uid。"},
      {"merge neighbours in any order", segs, {merge({"a", "b"}), merge({"c", "a", "b"})}, ""},
      {"merge neighbours in input, not in time", segs, {merge({"b", "c"})}, "merge 的 uid 必须在输入中时间相邻。"},
      {"split unknown", segs, {split("q", 1)}, "split 引用了未知 uid：q"},
      {"split blank side", segs, {split("s", 11, "l", " ")}, "split(s) 两侧正文不能为空。"},
      {"split inside", segs, {split("s", 11), update("s", "t")}, ""},
      {"split at the low margin", segs, {split("s", 10.02)}, "split(s) 的 at_sec=10.020 不在有效范围内 (10.000,12.000)。"},
      {"split at the high margin", segs, {split("s", 11.98)}, "split(s) 的 at_sec=11.980 不在有效范围内 (10.000,12.000)。"},
      {"split at 10.01", segs, {split("s", 10.01)}, "split(s) 的 at_sec=10.010 不在有效范围内 (10.000,12.000)。"},
      {"a 0.04 s segment cannot split", {seg("t", 1, 1.04)}, {split("t", 1.02)},
       "split(t) 的 at_sec=1.020 不在有效范围内 (1.000,1.040)。"},
  };
  for (const auto& c : cases) {
    const auto r = validate_refine_ops(c.segments, c.ops);
    // Success is turned into an empty string, which matches the empty error of a passing case.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.name;
  }
}

TEST(RefinePrompt, FixedTaskThenOneLinePerSegment) {
  // Uid and text are trimmed and times are written with three decimals, so 1.23456 becomes 1.235.
  // A line break inside a text is kept, so segment b takes two lines of the prompt.
  const auto prompt = build_refine_prompt({seg(" a1", 1.5, 3.25, "你好 "), seg("b", 1.23456, 2, "第二\n行")});
  EXPECT_TRUE(prompt.starts_with("任务：根据下列语段，输出 JSON 调整建议（可合并、拆分或改字）。\n约束：\n")) << prompt;
  EXPECT_TRUE(prompt.ends_with("\n输入语段：\n- uid=a1 [1.500,3.250] 你好\n- uid=b [1.235,2.000] 第二\n行")) << prompt;
  // This part sits between the two ends checked above. It ties the last constraint to the JSON
  // shape that must follow it directly.
  EXPECT_NE(prompt.find("6. 无把握时返回空 ops：{\"ops\":[],\"rationale\":\"...\"}。\nJSON 形状：\n{\"ops\":[{"),
            std::string::npos);
}

TEST(RefineReply, SkipsUnreadableOpsAndKeepsOnlyAStringRationale) {
  // The think block holds a balanced {x}, which would be cut out as the object if the block were
  // not removed first. The operation tagged "Merge" is dropped without failing the reply, and its
  // two readable neighbours keep their order.
  const auto r = parse_refine_reply(
      "<think>{x}</think>```json\n{\"ops\":[{\"op\":\"update_text\",\"uid\":\"a\",\"text\":\"t\"},"
      "{\"op\":\"Merge\",\"uids\":[\"a\",\"b\"]},{\"op\":\"merge\",\"uids\":[\"a\",\"b\"]}],\"rationale\":\"\"}\n```");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ops, (std::vector<Op>{update("a", "t"), merge({"a", "b"})}));
  // An empty rationale that is a string stays an empty string. It is not the same as a missing
  // one, which the loop below expects to be absent.
  EXPECT_EQ(r->rationale, "");

  // A missing ops member, or one that is not an array, counts as no operations. A rationale that
  // is null, a number or an object counts as absent, and none of these makes the reply fail.
  for (const char* content : {R"({"ops":{},"rationale":null})", R"({"rationale":5})", R"({"ops":[],"rationale":{}})"}) {
    const auto empty = parse_refine_reply(content);
    ASSERT_TRUE(empty) << content;
    EXPECT_TRUE(empty->ops.empty()) << content;
    EXPECT_FALSE(empty->rationale) << content;
  }
  // The braces balance, so the object is cut out and only the JSON parse fails, under this
  // reader's own prefix. When no object is found at all, the extractor's message is passed on
  // unchanged.
  const auto bad = parse_refine_reply("{\"ops\":[1,]}");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("段界整理 JSON 无法解析：")) << bad.error();
  EXPECT_EQ(parse_refine_reply("没有对象").error(), "LLM 返回中未找到 JSON 对象。内容预览：没有对象");
}

}  // namespace
}  // namespace velto::postprocess

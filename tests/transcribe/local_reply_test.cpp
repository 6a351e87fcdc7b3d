/*
 * Checks how a list of reply items becomes segments and how warnings from two sources are merged.
 * Times are the one thing an item must have: other members fall back to defaults, while a missing
 * or mistyped time fails the whole list.
 */
#include "transcribe/local_reply.h"

#include <gtest/gtest.h>

namespace velto::transcribe {
namespace {

TEST(LocalReply, ParsesItemsWithDefaults) {
  const Json items = Json::parse(R"([
    {"start_sec": 1, "end_sec": 2, "text": " a ", "confidence": 0.5, "low_confidence": true, "detail": "d", "kind": "music"},
    {"start_sec": 0.5, "end_sec": 0.1, "text": 7, "confidence": "high", "low_confidence": "yes", "detail": "", "kind": ""},
    {"start_sec": 0, "end_sec": 9, "detail": "funasr_whole_track_fallback", "kind": ""},
    {"start_sec": 0, "end_sec": 9, "detail": "funasr_whole_track_fallback", "kind": "speech", "extra": 1}
  ])");
  auto r = parse_local_asr_segments(items);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 4u);
  const auto& a = (*r)[0];
  EXPECT_EQ(a.start_sec, 1.0);
  EXPECT_EQ(a.end_sec, 2.0);
  EXPECT_EQ(a.text, " a ");
  EXPECT_EQ(a.confidence, 0.5);
  EXPECT_TRUE(a.low_confidence);
  EXPECT_EQ(a.detail, "d");
  EXPECT_EQ(a.kind, "music");
  EXPECT_EQ(a.text_stage, "auto_transcribe");
  EXPECT_EQ(a.idx, 0);
  // The length of a UUID in its usual text form.
  EXPECT_EQ(a.uid->size(), 36u);
  const auto& b = (*r)[1];
  EXPECT_EQ(b.start_sec, 0.5);  // times taken as they come
  // Values of the wrong type or empty strings do not fail the item: the number 7 as text becomes
  // empty, and "high" as confidence becomes no value.
  EXPECT_EQ(b.text, "");
  EXPECT_FALSE(b.confidence);
  EXPECT_FALSE(b.low_confidence);
  EXPECT_FALSE(b.detail);
  EXPECT_EQ(b.kind, "speech");
  EXPECT_EQ(b.idx, 1);
  // The fallback detail makes a placeholder only when the kind is blank. The next item has the
  // same detail but states its kind, which is kept.
  EXPECT_EQ((*r)[2].kind, "placeholder");
  EXPECT_EQ((*r)[3].kind, "speech");
  EXPECT_NE(a.uid, b.uid);
}

// The error names the zero-based index and the missing member. A time given as the string "1"
// counts as missing.
TEST(LocalReply, FirstItemWithoutATimeFailsTheWholeParse) {
  struct Case {
    const char* items;
    const char* error;
  } cases[] = {
      {R"([{"start_sec":0,"end_sec":1},{"start_sec":"1","end_sec":2}])", "segment 1 start_sec"},
      {R"([{"start_sec":0,"end_sec":1},{"start_sec":0,"end_sec":1},{"start_sec":1}])", "segment 2 end_sec"},
      {R"([7])", "segment 0 start_sec"},
  };
  for (const auto& c : cases) {
    auto r = parse_local_asr_segments(Json::parse(c.items));
    ASSERT_FALSE(r) << c.items;
    EXPECT_EQ(r.error(), c.error);
  }
  auto empty = parse_local_asr_segments(Json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(LocalReply, MergeWarnings) {
  using V = std::vector<std::string>;
  // Repeats within the first list stay, while an entry of the second is added only if not yet
  // present: a is skipped and b goes in once.
  EXPECT_EQ(merge_transcribe_warnings({"a", "a"}, {"a", "b", "b"}, true, std::nullopt, "x"),
            (V{"hotwords_truncated_12k", "a", "a", "segmentation_mode:x", "b"}));
  // A segmentation mode already in the list keeps the given one, x, from being added.
  EXPECT_EQ(merge_transcribe_warnings({"segmentation_mode:vad"}, {}, false, std::nullopt, "x"),
            (V{"segmentation_mode:vad"}));
  // With a note, the note stands where the fixed truncation code would go. That code appears here
  // only because the second list holds it, and an empty mode adds nothing.
  EXPECT_EQ(merge_transcribe_warnings({}, {"hotwords_truncated_12k"}, true, "note", ""),
            (V{"note", "hotwords_truncated_12k"}));
  EXPECT_EQ(merge_transcribe_warnings({"w"}, {}, false, "", std::nullopt), (V{"w"}));
}

}  // namespace
}  // namespace velto::transcribe

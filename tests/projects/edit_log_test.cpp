/*
 * Checks how the difference between stored segments and a list about to be saved becomes an
 * edit-log entry. Texts are compared by uid into a short sorted list of changes, long ones are
 * clipped around the point where they differ, and a one-line summary is made from correction pairs
 * or, without any, from the changes. The detail that gathers these is compared as exact compact
 * JSON, so key order and left-out keys count as part of the format. The tests share only two small
 * builders and no state.
 */
#include "projects/edit_log.h"

#include <gtest/gtest.h>

using namespace velto;
using projects::SegmentDto;

namespace {

SegmentDto seg(std::optional<std::string> uid, int idx, std::string text) {
  SegmentDto s;
  s.uid = std::move(uid);
  s.idx = idx;
  s.text = std::move(text);
  return s;
}

// Works on bytes, so a multi-byte unit stays whole: 72 copies of a three-byte character give 216
// bytes but 72 characters.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace

TEST(EditLogDetail, ClipCases) {
  // The limit of 72 counts characters, not bytes, and the ellipsis comes on top of it. A CR and an
  // LF become one space each, so CRLF leaves two, and outer spaces are kept.
  const std::pair<std::string, std::string> cases[] = {
      {repeat("字", 72), repeat("字", 72)},
      {repeat("字", 73), repeat("字", 72) + "…"},
      {repeat("a", 100), repeat("a", 72) + "…"},
      {"a\r\nb\nc", "a  b c"},
      {"  keep  ", "  keep  "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(projects::clip_edit_log_text(in), out) << in;
}

TEST(EditLogDetail, ChangeClipKeepsTheDifferenceInView) {
  const std::string head = repeat("字", 80);
  struct Case {
    std::string before, after, want_before, want_after;
  } cases[] = {
      {"old a", "new a", "old a", "new a"},
      // A change near the start: both cut from the start, as a single text is.
      {"甲" + repeat("a", 99), "乙" + repeat("a", 99), "甲" + repeat("a", 71) + "…", "乙" + repeat("a", 71) + "…"},
      // A change past what 72 characters show: both from 24 characters before it.
      {head + "甲" + repeat("b", 60), head + "乙" + repeat("b", 60), "…" + repeat("字", 24) + "甲" + repeat("b", 47) + "…",
       "…" + repeat("字", 24) + "乙" + repeat("b", 47) + "…"},
      // Text added at the end of a long segment (a merge).
      {head, head + " and more", "…" + repeat("字", 24), "…" + repeat("字", 24) + " and more"},
  };
  // In the third case the texts differ at character 80, so the cut starts at 80 - 24 = 56. The
  // window then holds 24 + 1 + 47 = 72 characters, and the remaining 13 of the 60 letters turn
  // into the closing ellipsis.
  for (const auto& c : cases) {
    const auto [b, a] = projects::clip_edit_log_change(c.before, c.after);
    EXPECT_EQ(b, c.want_before);
    EXPECT_EQ(a, c.want_after);
    EXPECT_NE(b, a);
  }
}

TEST(EditLogDetail, TextChangesRules) {
  // Maps uid to stored position and text. "gone" is missing from the saved list, and a segment
  // that disappears is not reported as a text change.
  projects::StoredSegmentTexts stored{{"a", {4, "old a"}}, {"b", {1, "same"}}, {"gone", {2, "x"}}};
  const std::vector<SegmentDto> list{
      seg("a", 0, "new a"),   // changed: stored position 4
      seg("b", 1, "same"),    // unchanged
      seg(std::nullopt, 2, "no uid"),
      seg("  ", 3, "blank uid"),
      seg("n1", 5, "brand new"),  // new: own position, empty before
      seg("n2", 6, ""),           // new but empty: not listed
      seg(" a", 7, "x"),          // looked up as given: not the stored "a"
  };
  const auto changes = projects::edit_log_text_changes(stored, list);
  ASSERT_EQ(changes.size(), 2u + 1u);
  EXPECT_EQ(changes[0], (projects::EditLogTextChange{4, "a", "old a", "new a"}));
  EXPECT_EQ(changes[1], (projects::EditLogTextChange{5, "n1", "", "brand new"}));
  EXPECT_EQ(changes[2], (projects::EditLogTextChange{7, " a", "", "x"}));
  // Positions are stored from 0 but shown from 1, so 4 reads as 5. The closing count covers the
  // change already quoted.
  EXPECT_EQ(projects::edit_log_summary(changes, {}), "语段 5：「old a」→「new a」 等 3 处正文");
}

TEST(EditLogDetail, ThirtyChangesGiveTheFirstTwentyFourSorted) {
  projects::StoredSegmentTexts stored;
  std::vector<SegmentDto> list;
  for (int i = 0; i < 30; ++i) {
    const std::string uid = "u" + std::to_string(i);
    // Positions run against list order: u0 is stored at 29 and u29 at 0. This tells the cut, made
    // in list order, from the sort by position made afterwards.
    stored[uid] = {29 - i, "before"};
    list.push_back(seg(uid, i, "after " + std::to_string(i)));
  }
  const auto changes = projects::edit_log_text_changes(stored, list);
  ASSERT_EQ(changes.size(), 24u);
  // The first 24 in the list are u0 to u23, at positions 29 down to 6, so sorting puts u23 first
  // with position 6.
  for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].uid, "u" + std::to_string(23 - i));
  EXPECT_EQ(changes.front().segment_idx, 6);
  const auto summary = projects::edit_log_summary(changes, {});
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->starts_with("语段 7："));
  EXPECT_TRUE(summary->ends_with(" 等 24 处正文"));
}

TEST(EditLogDetail, SummaryPrefersCorrectionPairs) {
  const std::vector<projects::EditLogTextChange> changes{{0, "a", "x", "y"}};
  EXPECT_EQ(projects::edit_log_summary(changes, {{"错", "对"}}), "纠错记忆：「错」→「对」");
  EXPECT_EQ(projects::edit_log_summary(changes, {{"a", "b"}, {"c", "d"}, {"e", "f"}}), "纠错记忆：「a」→「b」 等 3 条");
  EXPECT_EQ(projects::edit_log_summary(changes, {}), "语段 1：「x」→「y」");
  EXPECT_FALSE(projects::edit_log_summary({}, {}));
}

TEST(EditLogDetail, SaveFormKeysAndOmissions) {
  projects::StoredSegmentTexts stored{{"a", {0, "x"}}};
  const std::vector<SegmentDto> unchanged{seg("a", 0, "x")};
  auto plain = projects::build_save_edit_log_detail("f1", stored, unchanged, 1234, {});
  // With nothing changed, the changes, pairs and summary keys are left out rather than written
  // empty. The count is still 1, so it does not count changes.
  EXPECT_EQ(to_compact(projects::to_json(plain)), R"({"op":"save_segments","file_id":"f1","count":1,"at_ms":1234})");

  const std::vector<SegmentDto> changed{seg("a", 0, "line\nbreak")};
  auto full = projects::build_save_edit_log_detail("f1", stored, changed, 99, {{repeat("长", 80), "b"}});
  // Correction pairs are clipped like segment texts, 80 characters to 72 plus the ellipsis, and
  // the summary quotes the clipped form.
  EXPECT_EQ(to_compact(projects::to_json(full)),
            R"({"op":"save_segments","file_id":"f1","count":1,"at_ms":99,"text_changes":[{"segment_idx":0,"uid":"a",)"
            R"("before":"x","after":"line break"}],"correction_pairs":[{"before":")" +
                repeat("长", 72) + R"(…","after":"b"}],"summary":"纠错记忆：「)" + repeat("长", 72) + R"(…」→「b」"})");
}

TEST(EditLogDetail, RestoreFormKeyOrder) {
  projects::EditLogDetail d;
  d.file_id = "f";
  d.count = 2;
  d.at_ms = 5;
  d.text_changes = {{1, "u", "a", "b"}};
  d.summary = "恢复：语段 2：「a」→「b」";
  // The form held here decides the op name and adds the two source keys, which land at different
  // places in the output.
  d.form = projects::EditLogDetail::Restore{42, std::string("src")};
  EXPECT_EQ(to_compact(projects::to_json(d)),
            R"({"op":"restore_from_edit_log","file_id":"f","source_edit_log_id":42,"count":2,"at_ms":5,)"
            R"("source_summary":"src","text_changes":[{"segment_idx":1,"uid":"u","before":"a","after":"b"}],)"
            R"("summary":"恢复：语段 2：「a」→「b」"})");
}

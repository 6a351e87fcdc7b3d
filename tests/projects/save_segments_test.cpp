/*
 * Follows a save of a file's segment list from the call to the stored rows, the history entry, its
 * snapshot and the learning hooks that run afterwards, and then back through a restore. Rows are
 * matched by uid, and position must be unique within a file. Most tests save a starting list, save
 * a changed one and read the tables directly. The correction hooks are shared state outside the
 * data root, so the fixture clears them after each test.
 */
#include "projects/save_segments.h"

#include "core/uuid.h"
#include "fixture.h"
#include "projects/correction_hook.h"
#include "projects/queries.h"
#include "projects/snapshots.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velto;
using projects::SegmentDto;
using velto::testing::DataRoot;

namespace {

SegmentDto seg(std::optional<std::string> uid, int idx, std::string text, double start = 0, double end = 1) {
  SegmentDto s;
  s.uid = std::move(uid);
  s.idx = idx;
  s.text = std::move(text);
  s.start_sec = start;
  s.end_sec = end;
  return s;
}

// Hit counting is off unless a test asks for it, unlike the editor's own arguments, where an
// absent flag means on.
projects::SaveSegmentsEdit edit(bool count_hits = false) {
  projects::SaveSegmentsEdit e;
  e.count_hits = count_hits;
  return e;
}

// A log that does not exist reads as an empty string, so a test for an absent line also passes
// when nothing was logged at all.
std::string desktop_log(const DataRoot& root) {
  std::ifstream in(root.root() / "logs" / "desktop.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// uid|idx|text of every row of a file, in position order.
std::string rows_of(const DataRoot& root, const std::string& file) {
  auto c = root.connect();
  auto st = c.prepare("SELECT uid, idx, text FROM segments WHERE file_id = ?1 ORDER BY idx");
  st.bind(1, file);
  std::string out;
  while (st.step()) out += st.text(0) + "|" + std::to_string(st.integer(1)) + "|" + st.text(2) + ";";
  return out;
}

// f1 and f2 share a project, which lets tests tell checks on the file apart from checks on the
// project.
class SaveSegments : public ::testing::Test {
 protected:
  void SetUp() override {
    root.add_project("p1");
    root.add_file("f1", "p1");
    root.add_file("f2", "p1");
  }
  // The hooks capture local variables of a test by reference, so they must be removed before
  // another test saves.
  void TearDown() override { projects::set_correction_hooks({}); }

  std::expected<void, std::string> save(const std::string& file, std::vector<SegmentDto> list,
                                        const projects::SaveSegmentsMode& mode = edit()) {
    return projects::save_segments(root.state(), file, std::move(list), mode);
  }

  DataRoot root;
};

}  // namespace

TEST_F(SaveSegments, UpdatesByUidInsertsNewAndDeletesVanishedRows) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "A"), seg("b", 1, "B"), seg("c", 2, "C")}));
  // Reorder, drop c, reuse its position for a new segment, change a text.
  ASSERT_TRUE(save("f1", {seg("b", 0, "B"), seg("a", 1, "A2"), seg("d", 2, "D")}));
  // b and a swap places, c is absent from the list and deleted, and d takes position 2 that c held
  // before.
  EXPECT_EQ(rows_of(root, "f1"), "b|0|B;a|1|A2;d|2|D;");
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log"), 2);
  const auto detail = Json::parse(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"));
  // The number in the summary counts from one. It fits the place a had before the save, 0, since
  // its new position 1 would read as 2. The count below is the length of the saved list.
  EXPECT_EQ(detail["summary"], "语段 1：「A」→「A2」 等 2 处正文");
  EXPECT_EQ(detail["count"], 3);
}

TEST_F(SaveSegments, ColumnRulesAndUidsOfTheSavedRows) {
  // Each field carries a value that is changed on its way into the row: a blank kind and
  // finalize_via become null, an empty stage becomes auto_transcribe, and the annotation is
  // trimmed. The segment text alone keeps its outer blanks.
  SegmentDto s = seg(std::nullopt, 0, "  text kept  ");
  s.kind = "  ";
  s.text_stage = "";
  s.annotation = "  note  ";
  s.finalize_via = "\u3000";
  // SQLite has no NaN and stores it as null, so an unusable confidence reads back as absent.
  s.confidence = std::numeric_limits<double>::quiet_NaN();
  // A uid of blanks is treated like none, and the row gets a fresh UUID.
  SegmentDto blank = seg(std::string("   "), 1, "t");
  ASSERT_TRUE(save("f1", {s, blank}));
  auto c = root.connect();
  auto st = c.prepare(
      "SELECT uid, text, kind, text_stage, annotation, detail, finalize_via, confidence FROM segments ORDER BY idx");
  ASSERT_TRUE(st.step());
  EXPECT_TRUE(is_uuid_text(st.text(0)));
  EXPECT_EQ(st.text(1), "  text kept  ");
  EXPECT_TRUE(st.is_null(2));
  EXPECT_EQ(st.text(3), "auto_transcribe");
  EXPECT_EQ(st.text(4), "note");
  EXPECT_EQ(st.text(5), "");
  EXPECT_TRUE(st.is_null(6));
  EXPECT_TRUE(st.is_null(7));
  ASSERT_TRUE(st.step());
  EXPECT_TRUE(is_uuid_text(st.text(0)));
  // The snapshot keeps the list as received: no uid, blank kind.
  const auto snap = Json::parse(root.text("SELECT segments_json FROM edit_log_snapshots"));
  EXPECT_TRUE(snap[0]["uid"].is_null());
  EXPECT_EQ(snap[0]["kind"], "  ");
  EXPECT_EQ(snap[1]["uid"], "   ");
}

// A list that replaces every stored row: the old rows go in one statement,
// the new ones in multi-row statements (two full groups and a remainder
// here), each row with its own values, and the search index follows.
TEST_F(SaveSegments, ALongNewListReplacesEveryRowWithItsOwnValues) {
  ASSERT_TRUE(save("f1", {seg("old-a", 0, "旧一"), seg("old-b", 1, "旧二"), seg("old-c", 2, "旧三")}));
  std::vector<SegmentDto> list;
  for (int i = 0; i < 150; ++i) {
    SegmentDto s = seg("n" + std::to_string(i), i, "新的第" + std::to_string(i) + "句", i, i + 0.5);
    // The optional fields repeat with different periods, 3, 2, 5 and 7, so a value bound to the
    // wrong row or column shows up. Confidence is 0 for i = 0 and 0.75 for i = 3, which also tells
    // a stored zero from an absent value. Quarters and halves are exact in binary, so plain
    // equality works when reading back.
    if (i % 3 == 0) s.confidence = 0.25 * (i % 4);
    s.kind = i % 2 == 0 ? std::optional<std::string>("speech") : std::nullopt;
    if (i % 5 == 0) s.annotation = "注" + std::to_string(i);
    s.frozen = i % 7 == 0;
    list.push_back(std::move(s));
  }
  ASSERT_TRUE(save("f1", list));
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM segments WHERE file_id = 'f1'"), 150);
  // No uid is shared between the two lists, so not one old row may survive.
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM segments WHERE uid LIKE 'old-%'"), 0);
  auto c = root.connect();
  auto st = c.prepare(
      "SELECT uid, idx, text, start_sec, end_sec, confidence, kind, annotation, frozen FROM segments WHERE file_id = "
      "'f1' ORDER BY idx");
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "n" + std::to_string(i));
    EXPECT_EQ(st.integer(1), i);
    EXPECT_EQ(st.text(2), "新的第" + std::to_string(i) + "句");
    EXPECT_EQ(st.real(3), i);
    EXPECT_EQ(st.real(4), i + 0.5);
    EXPECT_EQ(st.opt_real(5), i % 3 == 0 ? std::optional<double>(0.25 * (i % 4)) : std::nullopt) << i;
    EXPECT_EQ(st.opt_text(6), i % 2 == 0 ? std::optional<std::string>("speech") : std::nullopt) << i;
    EXPECT_EQ(st.text(7), i % 5 == 0 ? "注" + std::to_string(i) : "") << i;
    EXPECT_EQ(st.integer(8), i % 7 == 0 ? 1 : 0) << i;
  }
  EXPECT_FALSE(st.step());
  // With a rank of 1 the check also compares the search index with the content table and raises an
  // error when they differ.
  EXPECT_NO_THROW(c.exec("INSERT INTO segments_fts (segments_fts, rank) VALUES ('integrity-check', 1)"));
}

TEST_F(SaveSegments, SameUidTwiceLeavesOneRowWithTheLaterValues) {
  // The second "a" moves the row from 0 to 2 and replaces its text, so position 0 ends up empty.
  // Positions are not closed up afterwards.
  ASSERT_TRUE(save("f1", {seg("a", 0, "first"), seg("b", 1, "B"), seg("a", 2, "second")}));
  EXPECT_EQ(rows_of(root, "f1"), "b|1|B;a|2|second;");
  // The later entry wins even when its position is lower, and b is deleted because the list no
  // longer names it.
  ASSERT_TRUE(save("f1", {seg("a", 5, "x"), seg("a", 1, "y")}));
  EXPECT_EQ(rows_of(root, "f1"), "a|1|y;");
}

TEST_F(SaveSegments, SwappedAndShiftedPositionsNeedNoFreeSlot) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "A"), seg("b", 1, "B"), seg("c", 2, "C")}));
  // Each row moves onto a position another row still holds. SQLite checks uniqueness row by row,
  // so writing c to 0 directly would collide with a.
  ASSERT_TRUE(save("f1", {seg("c", 0, "C"), seg("a", 1, "A"), seg("b", 2, "B")}));
  EXPECT_EQ(rows_of(root, "f1"), "c|0|C;a|1|A;b|2|B;");
  // A negative position is stored as given, so moving rows must not rely on -1 being free.
  ASSERT_TRUE(save("f1", {seg("n", -1, "N"), seg("c", 0, "C"), seg("a", 1, "A"), seg("b", 2, "B")}));
  EXPECT_EQ(rows_of(root, "f1"), "n|-1|N;c|0|C;a|1|A;b|2|B;");
}

TEST_F(SaveSegments, SamePositionTwiceFailsWithTheConstraintTextAndChangesNothing) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "A"), seg("b", 1, "B")}));
  const auto before = rows_of(root, "f1");
  const auto updated = root.integer("SELECT updated_at_ms FROM files WHERE id = 'f1'");
  // The position is taken by another uid while the list is written in order,
  // even though the later "a" would have moved away again.
  auto r = save("f1", {seg("a", 5, "A"), seg("b", 5, "B"), seg("a", 6, "A")});
  EXPECT_EQ(r, std::unexpected(std::string("UNIQUE constraint failed: segments.file_id, segments.idx")));
  // The same rule holds for two new rows, and the error text is the same as for existing ones.
  r = save("f1", {seg("x", 3, "X"), seg("y", 3, "Y")});
  EXPECT_EQ(r, std::unexpected(std::string("UNIQUE constraint failed: segments.file_id, segments.idx")));
  EXPECT_EQ(rows_of(root, "f1"), before);
  // The one entry and the one snapshot belong to the first save. Both failed saves roll back rows,
  // history and the file's time together.
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log"), 1);
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log_snapshots"), 1);
  EXPECT_EQ(root.integer("SELECT updated_at_ms FROM files WHERE id = 'f1'"), updated);
}

TEST_F(SaveSegments, EmptyListAndUnknownFile) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "A")}));
  // Saving an empty list is a real edit: it deletes the rows and still leaves a history entry with
  // the snapshot "[]" and a count of 0.
  ASSERT_TRUE(save("f1", {}));
  EXPECT_EQ(rows_of(root, "f1"), "");
  EXPECT_EQ(root.text("SELECT segments_json FROM edit_log_snapshots ORDER BY edit_log_id DESC LIMIT 1"), "[]");
  EXPECT_EQ(root.integer("SELECT segment_count FROM edit_log_snapshots ORDER BY edit_log_id DESC LIMIT 1"), 0);
  EXPECT_EQ(Json::parse(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"))["count"], 0);
  // An unknown file fails without leaving a history entry, so the count stays at the two earlier
  // saves.
  EXPECT_EQ(save("nope", {seg("a", 0, "A")}), std::unexpected(std::string("Query returned no rows")));
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log"), 2);
}

TEST_F(SaveSegments, TouchesFileAndProjectWithOneInstant) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "A")}));
  // One clock reading is used for the log row, its detail, the file and the project. Separate
  // readings could differ by a millisecond.
  const auto at = root.integer("SELECT at_ms FROM edit_log");
  EXPECT_EQ(root.integer("SELECT updated_at_ms FROM files WHERE id = 'f1'"), at);
  EXPECT_EQ(root.integer("SELECT updated_at_ms FROM projects WHERE id = 'p1'"), at);
  EXPECT_EQ(Json::parse(root.text("SELECT detail FROM edit_log"))["at_ms"], at);
}

TEST_F(SaveSegments, SnapshotsKeepTheNewestThirtyPerFile) {
  // The saves hold v0 to v30, so the 31st pushes out the snapshot of v0 and leaves thirty. The
  // limit counts per file, and the save of f2 removes none of them.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(save("f1", {seg("a", 0, "v" + std::to_string(i))}));
  ASSERT_TRUE(save("f2", {seg("z", 0, "other file")}));
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log_snapshots WHERE file_id = 'f1'"), 30);
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log_snapshots WHERE file_id = 'f2'"), 1);
  const auto oldest = root.integer("SELECT MIN(id) FROM edit_log");
  auto c = root.connect();
  // The log entry outlives its snapshot: the oldest id is still there, but loading its list finds
  // no row.
  EXPECT_EQ(projects::load_edit_log_snapshot(c, oldest, "f1"), std::unexpected(std::string("Query returned no rows")));
  const auto newest_f1 = root.integer("SELECT MAX(edit_log_id) FROM edit_log_snapshots WHERE file_id = 'f1'");
  // The snapshot exists but belongs to f1, which gives its own error instead of the one for a
  // missing row.
  EXPECT_EQ(projects::load_edit_log_snapshot(c, newest_f1, "f2"), std::unexpected(std::string("快照与当前文件不匹配")));
  auto list = projects::load_edit_log_snapshot(c, newest_f1, "f1");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().text, "v30");
}

TEST_F(SaveSegments, LearningRunsAfterCommitAndNeverFailsTheSave) {
  // The hooks write down what they were given, so that the test can look at it after the save
  // returns.
  struct Seen {
    int explicit_calls = 0, hit_calls = 0;
    std::vector<std::pair<std::string, std::string>> pairs, counted;
    std::unordered_map<std::string, std::string> baseline;
    bool in_transaction = false;
  } seen;
  projects::CorrectionHooks hooks;
  hooks.learn_from_explicit_pairs = [&](db::Connection& c, const auto& pairs, std::int64_t) {
    ++seen.explicit_calls;
    seen.pairs = pairs;
    // Autocommit is on when no transaction is open, so false here means the save was committed
    // before learning began.
    seen.in_transaction = !c.autocommit();
    // Both hooks return an error on purpose. The save must still succeed, and the error goes only
    // into the log.
    return std::expected<void, std::string>(std::unexpected(std::string("boom")));
  };
  hooks.count_rule_hits_in_edits = [&](db::Connection&, const auto& baseline, const auto&, const auto& counted,
                                       std::int64_t) {
    ++seen.hit_calls;
    seen.baseline = baseline;
    seen.counted = counted;
    return std::expected<void, std::string>(std::unexpected(std::string("bang")));
  };
  projects::set_correction_hooks(hooks);

  // With counting off and no pairs given, neither hook has a reason to run.
  ASSERT_TRUE(save("f1", {seg("a", 0, "old"), seg("b", 1, "same")}, edit(false)));
  EXPECT_EQ(seen.hit_calls, 0);

  // Only the pairs the memory keeps are learned, counted once and written
  // into the history: not a pair of Latin letters.
  auto e = edit(true);
  // The first pair is Latin letters and is dropped. The second loses its full stop, so 智控。 becomes
  // 智控 before it is learned, counted and written to the history.
  e.explicit_pairs = {{"old", "new"}, {"智控。", "制控"}};
  ASSERT_TRUE(save("f1", {seg("a", 0, "new"), seg("b", 1, "same")}, e));
  EXPECT_EQ(seen.explicit_calls, 1);
  EXPECT_FALSE(seen.in_transaction);
  const std::vector<std::pair<std::string, std::string>> kept = {{"智控", "制控"}};
  EXPECT_EQ(seen.pairs, kept);
  EXPECT_EQ(seen.counted, kept);
  EXPECT_EQ(seen.hit_calls, 1);
  const auto detail = Json::parse(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(detail["correction_pairs"], Json::parse(R"([{"before":"智控","after":"制控"}])"));
  // A kept pair takes precedence in the summary over the changed text, old to new, of the same
  // save.
  EXPECT_EQ(detail["summary"], "纠错记忆：「智控」→「制控」");
  // No baseline texts given: the texts stored before the save stand in.
  EXPECT_EQ(seen.baseline.at("a"), "old");
  EXPECT_EQ(rows_of(root, "f1"), "a|0|new;b|1|same;");
  const auto log = desktop_log(root);
  EXPECT_NE(log.find("WARN correction_memory_explicit_failed boom"), std::string::npos);
  EXPECT_NE(log.find("WARN correction_memory_inferred_failed bang"), std::string::npos);

  e.explicit_pairs.clear();
  // Given baseline texts replace the stored ones, so "new" from the previous save is not used. For
  // a uid listed twice the later text counts.
  e.learn_baseline_texts = {{"a", "early"}, {"a", "later"}};
  ASSERT_TRUE(save("f1", {seg("a", 0, "newer")}, e));
  // Without pairs the explicit hook is not called again, while hit counting still runs.
  EXPECT_EQ(seen.explicit_calls, 1);
  EXPECT_EQ(seen.baseline, (std::unordered_map<std::string, std::string>{{"a", "later"}}));

  // The restore's form learns nothing.
  ASSERT_TRUE(save("f1", {seg("a", 0, "x")}, projects::SaveSegmentsCustomEntry{"restore_from_edit_log", "{}"}));
  // The count stays at 2, and the kind and detail passed in are stored unchanged, with no summary
  // worked out.
  EXPECT_EQ(seen.hit_calls, 2);
  EXPECT_EQ(root.text("SELECT kind FROM edit_log ORDER BY id DESC LIMIT 1"), "restore_from_edit_log");
  EXPECT_EQ(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"), "{}");

  // A save whose only pair the memory does not keep learns nothing and says so nowhere.
  e.explicit_pairs = {{"guess", "dashwood"}};
  ASSERT_TRUE(save("f1", {seg("a", 0, "dashwood")}, e));
  EXPECT_EQ(seen.explicit_calls, 1);
  const auto latin = Json::parse(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"));
  // With no pair kept, the field is left out instead of being written as an empty list, and the
  // summary falls back to the changed text.
  EXPECT_FALSE(latin.contains("correction_pairs"));
  EXPECT_EQ(latin["summary"], "语段 1：「x」→「dashwood」");
}

TEST_F(SaveSegments, WithoutHooksNothingIsLogged) {
  // Counting is asked for but no hook is set. That is a normal state and must not produce a
  // warning.
  ASSERT_TRUE(save("f1", {seg("a", 0, "x")}, edit(true)));
  const auto log = desktop_log(root);
  EXPECT_EQ(log.find("correction_memory"), std::string::npos);
}

TEST_F(SaveSegments, RestoreChecksInOrderAndSavesAsANewEntry) {
  root.add_project("p2");
  root.add_file("g1", "p2");
  // The second segment has no uid, so the snapshot keeps it without one and each restore has to
  // give it a new one.
  ASSERT_TRUE(save("f1", {seg("a", 0, "one"), seg(std::nullopt, 1, "no uid")}));
  const auto first = root.integer("SELECT MAX(id) FROM edit_log");
  ASSERT_TRUE(save("f1", {seg("a", 0, "two")}));
  ASSERT_TRUE(save("f2", {seg("z", 0, "z")}));
  const auto other_file = root.integer("SELECT MAX(id) FROM edit_log");
  ASSERT_TRUE(save("g1", {seg("g", 0, "g")}));
  const auto other_project = root.integer("SELECT MAX(id) FROM edit_log");
  // This entry belongs to the right project but has no snapshot, which reaches the last of the
  // lookup errors below.
  ASSERT_TRUE(projects::project_record_edit_log(root.state(), "p1", "export_llm_polish", "free text"));
  const auto free_entry = root.integer("SELECT MAX(id) FROM edit_log");

  const auto& st = root.state();
  using projects::file_restore_segments_from_edit_log;
  // The checks run from the file to the entry, then the project, then the snapshot. The entry of
  // g1 would fail the file check as well, so getting the project text shows that the project is
  // compared first.
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "nope", first), std::unexpected(std::string("Query returned no rows")));
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "f1", 9999), std::unexpected(std::string("编辑历史记录不存在")));
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "f1", other_project),
            std::unexpected(std::string("编辑历史与当前文件不属于同一项目")));
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "f1", other_file),
            std::unexpected(std::string("快照与当前文件不匹配")));
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "f1", free_entry),
            std::unexpected(std::string("Query returned no rows")));
  // The stored list is replaced with a segment lacking its times. The parse error names the first
  // missing field, and nothing is restored.
  root.run("UPDATE edit_log_snapshots SET segments_json = '[{\"idx\":0}]' WHERE edit_log_id = ?1", first);
  EXPECT_EQ(file_restore_segments_from_edit_log(st, "f1", first),
            std::unexpected(std::string("快照解析失败: missing field `start_sec`")));
  // A list with only these five fields per segment is accepted, so the others may be absent.
  root.run("UPDATE edit_log_snapshots SET segments_json = ?1 WHERE edit_log_id = ?2",
           std::string(R"([{"uid":"a","idx":0,"start_sec":0,"end_sec":1,"text":"one"},)"
                       R"({"uid":null,"idx":1,"start_sec":0,"end_sec":1,"text":"no uid"}])"),
           first);
  const auto rows_before = root.integer("SELECT COUNT(*) FROM edit_log");

  ASSERT_TRUE(file_restore_segments_from_edit_log(st, "f1", first));
  // A restore adds one entry and leaves the older ones in place, so it can itself be undone.
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log"), rows_before + 1);
  const auto restored = root.integer("SELECT MAX(id) FROM edit_log");
  EXPECT_EQ(root.text("SELECT kind FROM edit_log WHERE id = (SELECT MAX(id) FROM edit_log)"), "restore_from_edit_log");
  const auto detail = Json::parse(root.text("SELECT detail FROM edit_log WHERE id = (SELECT MAX(id) FROM edit_log)"));
  EXPECT_EQ(detail["op"], "restore_from_edit_log");
  EXPECT_EQ(detail["source_edit_log_id"], first);
  EXPECT_EQ(detail["count"], 2);
  EXPECT_EQ(detail["summary"], "恢复：语段 1：「two」→「one」");
  // The new entry carries its own snapshot, which is what makes the second restore below possible.
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM edit_log_snapshots WHERE edit_log_id = ?1", std::to_string(restored)), 1);
  auto rows = rows_of(root, "f1");
  EXPECT_TRUE(rows.starts_with("a|0|one;")) << rows;
  // The uid of this row is newly generated and cannot be known here, so only the part after it is
  // searched.
  EXPECT_NE(rows.find("|1|no uid;"), std::string::npos) << rows;

  // Restoring the restore brings the same list back; its texts equal the
  // current ones, so its summary names the source entry's.
  ASSERT_TRUE(file_restore_segments_from_edit_log(st, "f1", restored));
  // No text changed, so the source entry's summary is reused behind a prefix and the list of text
  // changes is left out.
  const auto again = Json::parse(root.text("SELECT detail FROM edit_log WHERE id = (SELECT MAX(id) FROM edit_log)"));
  EXPECT_EQ(again["summary"], "恢复到：恢复：语段 1：「two」→「one」");
  EXPECT_FALSE(again.contains("text_changes"));
  // The uid-less segment got yet another row; the earlier one is gone.
  EXPECT_EQ(root.integer("SELECT COUNT(*) FROM segments WHERE file_id = 'f1'"), 2);
}

TEST_F(SaveSegments, RestoreSummaryFallsBackToTheEntryNumber) {
  ASSERT_TRUE(save("f1", {seg("a", 0, "same")}));
  const auto id = root.integer("SELECT MAX(id) FROM edit_log");
  // The list equals the stored one, so there is no change to describe, and a detail that is not
  // JSON offers no summary to borrow. Only the entry's number remains.
  root.run("UPDATE edit_log SET detail = 'not json' WHERE id = ?1", id);
  ASSERT_TRUE(projects::file_restore_segments_from_edit_log(root.state(), "f1", id));
  const auto detail = Json::parse(root.text("SELECT detail FROM edit_log WHERE id = (SELECT MAX(id) FROM edit_log)"));
  EXPECT_EQ(detail["summary"], "恢复到历史记录 #" + std::to_string(id));
  EXPECT_FALSE(detail.contains("source_summary"));
}

TEST_F(SaveSegments, DominantSpanFilterUsesTheRecordingAndLogsTheRemoval) {
  const auto wav = root.root() / "projects" / "p1" / "rec.wav";
  velto::testing::make_recording(wav, 10);
  root.add_file("fa", "p1", "paired", std::string("projects/p1/rec.wav"));
  SegmentDto speech = seg("s", 1, "speech", 0, 10);
  speech.kind = "speech";
  // "whole" spans 0 to 9.5 of a recording made with 10 and is removed. The other segment spans 0
  // to 10 and stays, being marked as speech. It then moves from position 1 to 0, and the history
  // counts the list after filtering.
  ASSERT_TRUE(save("fa", {seg("w", 0, "whole", 0, 9.5), speech}));
  EXPECT_EQ(rows_of(root, "fa"), "s|0|speech;");
  EXPECT_NE(desktop_log(root).find("INFO save_segments filtered dominant spans removed=1 file_id=fa"), std::string::npos);
  EXPECT_EQ(Json::parse(root.text("SELECT detail FROM edit_log ORDER BY id DESC LIMIT 1"))["count"], 1);
}

TEST(SaveSegmentsArguments, EditorSaveDefaultsAndBaselineCleanup) {
  auto absent = projects::edit_save_from_arguments(std::nullopt, {}, {});
  EXPECT_TRUE(absent.count_hits);
  EXPECT_FALSE(projects::edit_save_from_arguments(false, {}, {}).count_hits);
  // Baseline uids are trimmed and those that are blank, including U+3000, are dropped, while their
  // texts stay untouched. The correction pair passes through here with its blanks.
  auto e = projects::edit_save_from_arguments(
      true, {{" 错 ", "对"}}, {{"  ", "dropped"}, {"\u3000", "dropped"}, {" u1 ", " kept as is "}});
  EXPECT_EQ(e.explicit_pairs, (std::vector<projects::CorrectionPair>{{" 错 ", "对"}}));
  EXPECT_EQ(e.learn_baseline_texts, (std::vector<std::pair<std::string, std::string>>{{"u1", " kept as is "}}));
}

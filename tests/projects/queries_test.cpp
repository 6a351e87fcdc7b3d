/*
 * Runs the project queries and the edit log commands against a database in a temporary data root.
 * Rows are mostly planted with raw SQL, so they can hold values the normal write path might not
 * produce, and the results are read back both as structs and as JSON text. The JSON is compared
 * whole where possible, which fixes key order and which absent fields are written as null or left
 * out.
 */
#include "projects/queries.h"

#include "fixture.h"
#include "projects/edit_log.h"

#include <gtest/gtest.h>

using namespace velto;
using velto::testing::DataRoot;

namespace {

// The uid is built from file and position, so f at 0 becomes "f-0" and stays distinct while
// positions do. A stage that is not given becomes 'auto_transcribe' through COALESCE, but an empty
// string is not null and is stored empty.
void add_segment(const DataRoot& root, const std::string& file, int idx, const std::string& text,
                 std::optional<std::string> kind = std::nullopt, const std::string& detail = "",
                 std::optional<std::string> stage = std::nullopt) {
  root.run("INSERT INTO segments (file_id, uid, idx, text, kind, detail, text_stage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
           "COALESCE(?7, 'auto_transcribe'))",
           file, file + "-" + std::to_string(idx), idx, text, kind, detail, stage);
}

}  // namespace

TEST(ProjectQueries, SegmentCountsFollowTheCountingRules) {
  DataRoot root;
  root.add_project("p");
  root.add_file("f", "p");
  int i = 0;
  add_segment(root, "f", i++, "\t");                                   // counted: SQL TRIM removes blanks only
  add_segment(root, "f", i++, "   ");                                  // not counted
  add_segment(root, "f", i++, "text", std::string("placeholder"));     // not counted
  // Not counted either: this detail value excludes the row although its text is ordinary.
  add_segment(root, "f", i++, "text", std::nullopt, "funasr_whole_track_fallback");
  add_segment(root, "f", i++, "a", std::nullopt, "", std::string(" first_proof "));  // first proof
  add_segment(root, "f", i++, "b", std::nullopt, "", std::string("finalized "));     // draft
  add_segment(root, "f", i++, "c", std::nullopt, "", std::string("finalized"));      // finalized
  add_segment(root, "f", i++, "d", std::nullopt, "", std::string(""));               // draft
  auto c = root.connect();
  auto list = projects::list_file_summaries(c, "p", nullptr);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const auto& f = list->front();
  // Of eight rows the blank one, the placeholder and the fallback row drop out, leaving five.
  // These split into one first proof, one finalized and three drafts: the tab, "finalized " with
  // its trailing blank, and the empty stage. The stage is therefore trimmed for first_proof but
  // not for finalized.
  EXPECT_EQ(f.segment_count, 5);
  EXPECT_EQ(f.first_proof_count, 1);
  EXPECT_EQ(f.finalized_count, 1);
  EXPECT_EQ(f.draft_count, 3);
  EXPECT_EQ(to_compact(projects::to_json(f)),
            R"({"id":"f","name":"name-f","file_type":"text","updated_at_ms":1,"duration_sec":null,"segment_count":5,)"
            R"("draft_count":3,"first_proof_count":1,"finalized_count":1,"import_source_size":null,"media_missing":false})");
}

TEST(ProjectQueries, MediaMissingAndImportSizeBackfill) {
  DataRoot root;
  root.add_project("p");
  const auto wav = root.root() / "projects" / "p" / "a.wav";
  std::filesystem::create_directories(wav.parent_path());
  // The stream is a temporary, closed at the end of this statement, so all 1234 bytes are on disk
  // before the file is measured.
  std::ofstream(wav) << std::string(1234, 'x');
  root.add_file("text_with_path", "p", "text", std::string("projects/p/missing.wav"), 1);
  root.add_file("blank", "p", "audio_only", std::string("  \u3000"), 2);
  root.add_file("gone", "p", "audio_only", std::string("projects/p/deleted.wav"), 3);
  root.add_file("ok", "p", "paired", std::string("projects/p/a.wav"), 4);
  root.add_file("null_path", "p", "paired", std::nullopt, 5);
  // A stored size of 0 counts as unknown, which makes this row a candidate for the backfill.
  root.run("UPDATE files SET import_source_size = 0 WHERE id = 'ok'");

  auto c = root.connect();
  // With a null last argument the disk is not consulted: blank and null paths count as missing,
  // while the deleted recording does not. A file of type text is not reported, whatever its path.
  auto without = projects::list_file_summaries(c, "p", nullptr);
  ASSERT_TRUE(without);
  std::vector<bool> missing;
  for (const auto& f : *without) missing.push_back(f.media_missing);
  EXPECT_EQ(missing, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_FALSE((*without)[3].import_source_size);

  // list_files looks at the disk as well, so the deleted recording is now missing, and the unknown
  // size of "ok" is measured, returned and written back to its row.
  auto with = projects::list_files(root.state(), "p");
  ASSERT_TRUE(with);
  missing.clear();
  for (const auto& f : *with) missing.push_back(f.media_missing);
  EXPECT_EQ(missing, (std::vector<bool>{false, true, true, false, true}));
  EXPECT_EQ((*with)[3].import_source_size, 1234);
  EXPECT_EQ(root.integer("SELECT import_source_size FROM files WHERE id = 'ok'"), 1234);

  // A stored positive size is kept, even though the file on disk has 1234 bytes.
  root.run("UPDATE files SET import_source_size = 5000 WHERE id = 'ok'");
  EXPECT_EQ((*projects::list_files(root.state(), "p"))[3].import_source_size, 5000);
  EXPECT_TRUE(projects::list_files(root.state(), "no-such-project")->empty());
}

TEST(ProjectQueries, ProjectDetailAndList) {
  DataRoot root;
  root.add_project("empty", "空项目", 10);
  root.add_project("full", "有文件", 20);
  root.add_file("f", "full");
  // An empty narrator is written as "", while the null columns of the other project are left out
  // of its JSON altogether.
  root.run("UPDATE projects SET narrator = '', location = '村口' WHERE id = 'full'");

  auto detail = projects::project_load(root.state(), "full");
  ASSERT_TRUE(detail);
  const auto j = to_compact(projects::to_json(*detail));
  EXPECT_TRUE(j.starts_with(R"({"id":"full","name":"有文件","files":[{"id":"f",)")) << j;
  EXPECT_TRUE(j.ends_with(R"("created_at_ms":20,"updated_at_ms":20,"narrator":"","location":"村口"})")) << j;
  auto empty = projects::project_load(root.state(), "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_compact(projects::to_json(*empty)),
            R"({"id":"empty","name":"空项目","files":[],"created_at_ms":10,"updated_at_ms":10})");
  EXPECT_EQ(projects::project_load(root.state(), "none"), std::unexpected(std::string("Query returned no rows")));

  auto list = projects::project_list(root.state());
  ASSERT_TRUE(list);
  // The list is ordered by newest change first, so 20 comes before 10 although "empty" was added
  // first.
  EXPECT_EQ(to_compact(projects::to_json(*list)),
            R"([{"id":"full","name":"有文件","file_count":1,"updated_at_ms":20},)"
            R"({"id":"empty","name":"空项目","file_count":0,"updated_at_ms":10}])");
}

TEST(ProjectQueries, DurationIsStoredOnlyWhenUsable) {
  DataRoot root;
  root.add_project("p");
  root.add_file("f", "p");
  auto c = root.connect();
  // An unusable duration is skipped without an error and the column stays null. NaN needs care
  // because a test such as "<= 0" is false for it.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(projects::update_file_duration(c, "f", bad));
    EXPECT_EQ(root.text("SELECT duration_sec FROM files WHERE id = 'f'"), "<null>");
  }
  EXPECT_TRUE(projects::update_file_duration(c, "nobody", 5.0));
  // A negative value already in the table is read as no duration, so the rule holds on reading as
  // well as on writing.
  root.run("UPDATE files SET duration_sec = -3 WHERE id = 'f'");
  EXPECT_FALSE(projects::load_file_detail(c, "f")->duration_sec);
  EXPECT_TRUE(projects::update_file_duration(c, "f", 12.5));
  EXPECT_EQ(projects::load_file_detail(c, "f")->duration_sec, 12.5);
  EXPECT_EQ(projects::load_file_detail(c, "none"), std::unexpected(std::string("Query returned no rows")));
}

// The editor's reply is written from the rows as they are read; it must be
// the text of the file's record, whatever the rows hold.
TEST(ProjectQueries, StreamedFileReplyIsTheRecordsText) {
  DataRoot root;
  root.add_project("p");
  root.add_file("f", "p");
  // The rows go in as positions 2, 0, 1 to show that reading sorts them. The first text holds a
  // quote, a backslash, a line break and a control character, each of which JSON must escape; the
  // blank, empty and null columns and 1e300 cover the remaining forms.
  root.run("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, "
           "kind, text_stage, finalize_via, annotation, frozen) VALUES "
           "('f', ' ', 2, 0, 1, 'a\"b\\c' || char(10) || char(1) || '12345678\"', NULL, 1, '', '  ', '', NULL, ' ', 1), "
           "('f', 'u1', 0, 1.5, 2, '今天我们在村口的老槐树下聊起了过去的日子。', 0.25, 0, 'd\"', 'speech', 'first_proof', "
           "'  ', ' note ', 0), "
           "('f', 'u2', 1, 3, 1e300, '', 1, 0, 'x', NULL, 'finalized', 'manual', '', 0)");
  root.add_file("bad", "p");
  // The bytes are an 'a' followed by 0xff, which cannot occur in UTF-8, so reading this row as
  // text fails.
  root.run("INSERT INTO segments (file_id, uid, idx, text) VALUES ('bad', 'b', 0, CAST(x'61ff' AS TEXT))");

  auto record = projects::load_file(root.state(), "f");
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->segments.size(), 3u);
  EXPECT_EQ(record->segments[0].uid, "u1");  // position order
  EXPECT_EQ(projects::load_file_json_text(root.state(), "f"), projects::file_detail_json_text(*record));
  // The direct writer must also match the text made through the generic JSON value, so a field
  // added to one has to be added to the other.
  EXPECT_EQ(projects::file_detail_json_text(*record), to_compact(projects::to_json(*record)));

  // A failure while reading rows must give the plain error and no half-written reply.
  for (const char* id : {"bad", "none"}) {
    const auto streamed = projects::load_file_json_text(root.state(), id);
    ASSERT_FALSE(streamed) << id;
    EXPECT_EQ(streamed.error(), projects::load_file(root.state(), id).error()) << id;
  }
}

TEST(ProjectQueries, CreateEmptyProjectKeepsTheNameAsGiven) {
  DataRoot root;
  auto p = projects::create_empty_project(root.state(), "  带空格  ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "  带空格  ");
  EXPECT_TRUE(p->files.empty());
  // Both times are equal in a new project.
  EXPECT_EQ(p->created_at_ms, p->updated_at_ms);
  EXPECT_EQ(projects::create_empty_project(root.state(), "")->name, "");
}

TEST(EditLogCommands, ListLimitsAndSnapshotFlag) {
  DataRoot root;
  root.add_project("p");
  // 205 entries lie above the upper limit of 200, so the cap can be seen.
  for (int i = 0; i < 205; ++i) ASSERT_TRUE(projects::project_record_edit_log(root.state(), "p", "k", std::to_string(i)));
  auto count = [&](std::optional<std::int64_t> limit) {
    return projects::project_list_edit_log(root.state(), "p", limit)->size();
  };
  // No limit means 40; 0 and -7 are raised to 1, and 500 is lowered to 200.
  EXPECT_EQ(count(std::nullopt), 40u);
  EXPECT_EQ(count(0), 1u);
  EXPECT_EQ(count(-7), 1u);
  EXPECT_EQ(count(2), 2u);
  EXPECT_EQ(count(500), 200u);
  auto newest = projects::project_list_edit_log(root.state(), "p", 1);
  // The newest entry comes first: details run from "0" to "204" while ids start at 1, so "204" has
  // id 205.
  EXPECT_EQ(newest->front().detail, "204");
  EXPECT_FALSE(newest->front().has_snapshot);
  EXPECT_TRUE(projects::project_list_edit_log(root.state(), "other", std::nullopt)->empty());
  // Listing an unknown project gives an empty list, but recording for one fails on the foreign
  // key.
  EXPECT_EQ(projects::project_record_edit_log(root.state(), "other", "k", "d"),
            std::unexpected(std::string("FOREIGN KEY constraint failed")));
  const auto j = to_compact(projects::to_json(newest->front()));
  // at_ms depends on the clock, so only the text before and after it is compared.
  EXPECT_TRUE(j.starts_with(R"({"id":205,"project_id":"p","at_ms":)")) << j;
  EXPECT_TRUE(j.ends_with(R"(,"kind":"k","detail":"204","has_snapshot":false})")) << j;
}

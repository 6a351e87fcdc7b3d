/*
 * Runs transcript import against a database in which three files of one project share a name, two
 * recordings and a text file. The fixture builds that state together with an SRT file whose stem
 * is the same name. The tests then call the importer with and without a target id and read the
 * tables back with SQL, so they check what was written as well as what was returned. Calls inside
 * one test build on each other: a later check sees the rows an earlier import left behind.
 */
#include "projects/transcript_import.h"

#include "projects/project_intake.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <set>

namespace velto::projects {
namespace {

namespace fs = std::filesystem;

// File names are unique across the database, so two recordings share a name
// only in a database whose unique index is missing (an interrupted migration).
class TranscriptTarget : public test::DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    // Has to come before the add_file calls, because the second "Interview 1" would break the
    // unique index.
    conn()->exec("DROP INDEX idx_files_name_unique");
    add_project("p1");
    add_file({.id = "older", .project_id = "p1", .name = "Interview 1", .file_type = "paired",
              .audio_path = "projects/p1/older.wav", .updated_at_ms = 10});
    add_file({.id = "newer", .project_id = "p1", .name = "Interview 1", .file_type = "audio_only",
              .audio_path = "projects/p1/newer.wav", .updated_at_ms = 20});
    add_file({.id = "text", .project_id = "p1", .name = "Interview 1", .updated_at_ms = 30});
    add_segment("newer", 0, 0, 1, "kept");
    // The stem equals the shared file name, which is what makes the files above possible targets.
    test::write_file(dir / "Interview 1.srt", "1\n00:00:00,000 --> 00:00:01,000\n新\n");
  }
  // There is no ORDER BY inside group_concat, so the result is only predictable for a file with
  // one segment, as used here.
  std::string segments_of(const std::string& id) {
    return cell("SELECT group_concat(text, '|') FROM segments WHERE file_id = ?1", id);
  }
};

// Imported rows go in as multi-row statements (two full groups of 64 and a
// remainder here): every row keeps its own values and a fresh uid.
TEST_F(TranscriptTarget, ImportedRowsKeepTheirValuesAcrossStatementGroups) {
  std::vector<ParsedSegment> parsed;
  // 150 rows split as 64 + 64 + 22. The times are multiples of 0.5, which doubles hold exactly, so
  // the plain equality checks below are sound: row 3 runs from 6.0 to 7.5.
  for (int i = 0; i < 150; ++i) parsed.push_back({i, i * 2.0, i * 2.0 + 1.5, "第" + std::to_string(i) + "段"});
  insert_imported_segments(*conn(), "text", parsed);
  auto c = conn();
  auto st = c->prepare("SELECT idx, start_sec, end_sec, text, uid, confidence, low_confidence, detail FROM segments "
                       "WHERE file_id = 'text' ORDER BY idx");
  std::set<std::string> uids;
  for (const auto& p : parsed) {
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), p.idx);
    EXPECT_EQ(st.real(1), p.start_sec);
    EXPECT_EQ(st.real(2), p.end_sec);
    EXPECT_EQ(st.text(3), p.text);
    uids.insert(st.text(4));
    EXPECT_TRUE(st.is_null(5));
    EXPECT_EQ(st.integer(6), 0);
    EXPECT_EQ(st.text(7), "");
  }
  EXPECT_FALSE(st.step());
  // The set drops duplicates, so equal sizes mean that no uid was used twice.
  EXPECT_EQ(uids.size(), parsed.size());
}

TEST_F(TranscriptTarget, TwoRecordingsNamedLikeTheStemAskAndWriteNothing) {
  // Without a target id the importer has to choose, and two recordings fit. It answers with both,
  // the later updated first (20 before 10). The text file is left out although it is the newest at
  // 30.
  const auto r = import_transcript_resolve_target(state, "p1", (dir / "Interview 1.srt").string(), std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(to_compact(to_json(*r)),
            R"({"outcome":"need_target","candidates":[)"
            R"({"id":"newer","name":"Interview 1","file_type":"audio_only","updated_at_ms":20,"duration_sec":null,)"
            R"("segment_count":0,"draft_count":0,"first_proof_count":0,"finalized_count":0,"import_source_size":null,)"
            R"("media_missing":false},)"
            R"({"id":"older","name":"Interview 1","file_type":"paired","updated_at_ms":10,"duration_sec":null,)"
            R"("segment_count":0,"draft_count":0,"first_proof_count":0,"finalized_count":0,"import_source_size":null,)"
            R"("media_missing":false}],"transcript_stem":"Interview 1"})");
  // Asking must leave no trace: the old segment, the empty edit log and the project's time all
  // stay as they were.
  EXPECT_EQ(segments_of("newer"), "kept");
  EXPECT_EQ(cell("SELECT COUNT(*) FROM edit_log WHERE project_id = ?1", "p1"), "0");
  EXPECT_EQ(cell("SELECT updated_at_ms FROM projects WHERE id = ?1", "p1"), "1");

  // Naming the target settles the question. The import replaces the segment "kept" and does not
  // append to it.
  const auto attached = import_transcript_resolve_target(state, "p1", (dir / "Interview 1.srt").string(), "newer");
  ASSERT_TRUE(attached.has_value()) << attached.error();
  EXPECT_EQ(segments_of("newer"), "新");
  // An audio-only recording with a transcript is paired now.
  EXPECT_EQ(cell("SELECT file_type FROM files WHERE id = ?1", "newer"), "paired");
  EXPECT_EQ(cell("SELECT kind FROM edit_log WHERE project_id = ?1", "p1"), "save_segments");

  // A text file takes the transcript as its recorded source.
  ASSERT_TRUE(import_transcript_resolve_target(state, "p1", (dir / "Interview 1.srt").string(), "text").has_value());
  EXPECT_EQ(cell("SELECT file_type FROM files WHERE id = ?1", "text"), "text");
  EXPECT_EQ(cell("SELECT import_source_path FROM files WHERE id = ?1", "text"),
            fs::canonical(dir / "Interview 1.srt").string());
  EXPECT_EQ(cell("SELECT import_source_size FROM files WHERE id = ?1", "text"),
            std::to_string(fs::file_size(dir / "Interview 1.srt")));
  // A recording keeps describing its audio.
  EXPECT_EQ(cell("SELECT import_source_path FROM files WHERE id = ?1", "newer"), "NULL");
}

TEST_F(TranscriptTarget, FailuresChangeNothing) {
  // Prose parses without error into zero segments, so the refusal comes from the importer, which
  // would otherwise replace "kept" with nothing.
  test::write_file(dir / "empty.srt", "no cues here\n");
  EXPECT_EQ(import_transcript_resolve_target(state, "p1", (dir / "empty.srt").string(), "newer").error(),
            "字幕文件未解析到任何语段");
  EXPECT_EQ(import_transcript_resolve_target(state, "p1", (dir / "Interview 1.srt").string(), "nope").error(),
            "文件不存在: nope");
  EXPECT_EQ(import_transcript_resolve_target(state, "p1", (dir / "gone.srt").string(), "newer").error(),
            "源文件不存在: " + (dir / "gone.srt").string());
  // Checked once after all three refusals, so a write by any of them would show here.
  EXPECT_EQ(segments_of("newer"), "kept");
  EXPECT_EQ(cell("SELECT COUNT(*) FROM edit_log WHERE project_id = ?1", "p1"), "0");
}

}  // namespace
}  // namespace velto::projects

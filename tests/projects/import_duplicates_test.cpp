/*
 * Checks how an import source is matched against files already in a project, and how missing
 * provenance columns are filled in for older rows. Each test seeds file and segment rows, puts
 * matching or deliberately different files on disk, then calls check_project_import_duplicate or
 * backfill_import_provenance and compares the outcome. The rows usually differ from one another in
 * a single respect, so a wrong result points at the rule that broke.
 */
#include "projects/import_duplicates.h"

#include "projects/import_backfill.h"
#include "projects/import_provenance.h"
#include "support/audio.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace velto::projects {
namespace {

namespace fs = std::filesystem;

using Matches = std::vector<std::string>;

// Flattens matches to "id:name" strings in their original order, so comparisons pin the order as
// well as the contents.
Matches ids(const std::vector<ImportDuplicateFileMatch>& list) {
  Matches out;
  for (const auto& m : list) out.push_back(m.file_id + ":" + m.file_name);
  return out;
}

class DuplicateCheck : public test::DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    add_project("p1");
    add_project("p2");
  }
  // Wrapper for calls that should succeed. An error is recorded as a test failure and an empty
  // result is returned, so the test body carries on; tests that expect an error call the function
  // directly.
  ImportDuplicateCheck check(const fs::path& src, std::optional<std::string> replace = std::nullopt,
                             const std::string& project = "p1") {
    auto r = check_project_import_duplicate(state, project, src.string(), replace);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ImportDuplicateCheck{};
  }
  std::string sha(const fs::path& p) { return content_sha256_hex(p).value(); }
};

// Two cues, at 1.0 to 2.0 and 2.5 to 4.0 seconds. The segment rows of t2 below repeat these times
// and texts, so they must stay in step with this string.
constexpr const char* kCues = "1\n00:00:01,000 --> 00:00:02,000\n你好\n\n2\n00:00:02,500 --> 00:00:04,000\n再见\n";

TEST_F(DuplicateCheck, SamePathMatchesWithoutHashingAndCopiesMatchByContent) {
  const auto src = dir / "audio" / "take.wav";
  test::make_tone(src, 0.5);
  fs::create_directories(dir / "elsewhere");
  fs::copy_file(src, dir / "elsewhere" / "copy.wav");
  // The source path is stored in canonical form. The size of 1 is not the real one, yet the copy
  // below still matches by the stored hash.
  add_file({.id = "f1", .project_id = "p1", .name = "take", .file_type = "paired", .audio_path = "projects/p1/f1.wav",
            .source_path = fs::canonical(src).string(), .sha256 = sha(src), .size = 1});
  // Has the same path and hash as f1 but belongs to p2, so its absence from the results shows that
  // the search stays within one project.
  add_file({.id = "f9", .project_id = "p2", .name = "other project", .file_type = "paired",
            .source_path = fs::canonical(src).string(), .sha256 = sha(src)});

  // f1 matches by path and by hash, but is reported by path only: a path match leaves the content
  // list empty.
  auto same = check(src);
  EXPECT_EQ(ids(same.by_source_path), Matches{"f1:take"});
  EXPECT_TRUE(same.by_content_hash.empty());

  auto copy = check(dir / "elsewhere" / "copy.wav");
  EXPECT_TRUE(copy.by_source_path.empty());
  EXPECT_EQ(ids(copy.by_content_hash), Matches{"f1:take"});

  // Naming f1 as the file being replaced takes it out of both lists, so re-importing over a file
  // does not flag that same file.
  const auto replaced = check(src, "f1");
  EXPECT_TRUE(replaced.by_source_path.empty() && replaced.by_content_hash.empty());
  // Both keys are written even when their list is empty.
  EXPECT_EQ(to_compact(to_json(copy)), R"({"bySourcePath":[],"byContentHash":[{"fileId":"f1","fileName":"take"}]})");
}

TEST_F(DuplicateCheck, TranscriptsMatchByStoredHashOrByCurrentSegments) {
  test::write_file(dir / "a.srt", kCues);
  // The same cues with CR LF line ends and another cue number.
  test::write_file(dir / "b.srt",
                   "7\r\n00:00:01,000 --> 00:00:02,000\r\n你好\r\n\r\n8\r\n00:00:02,500 --> 00:00:04,000\r\n再见\r\n");
  // Storing the digest in upper case shows that hashes are compared without regard to case.
  std::string upper = sha(dir / "a.srt");
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // t1 can match only through its stored hash, because its segment no longer resembles the source;
  // t2 is found through its segments.
  add_file({.id = "t1", .project_id = "p1", .name = "edited later", .source_path = "/gone/a.srt", .sha256 = upper});
  add_segment("t1", 0, 0.0, 9.0, "edited text");
  add_file({.id = "t2", .project_id = "p1", .name = "same cues", .sha256 = std::string(64, '0')});
  add_segment("t2", 0, 1.0, 2.0, "你好");
  add_segment("t2", 1, 2.5, 4.0, "再见");

  EXPECT_EQ(ids(check(dir / "a.srt").by_content_hash), (Matches{"t1:edited later", "t2:same cues"}));
  // Different line ends and cue numbers change the bytes, so t1 drops out. The parsed cues still
  // agree, for example 00:00:02,500 with the segment start 2.5, so t2 remains.
  EXPECT_EQ(ids(check(dir / "b.srt").by_content_hash), Matches{"t2:same cues"});
  // The same text under another extension has a content hash only.
  fs::copy_file(dir / "b.srt", dir / "b.docx");
  EXPECT_TRUE(check(dir / "b.docx").by_content_hash.empty());
}

TEST_F(DuplicateCheck, WebVttSourcesAreComparedAsCues) {
  // Covers a cue identifier, timestamps without hours and a trailing cue setting, none of which
  // may affect the comparison. The row has no stored hash, so the match must come from its
  // segments.
  test::write_file(dir / "a.vtt", "WEBVTT\n\nc1\n00:01.000 --> 00:02.000 align:start\n你好\n\n00:02.500 --> 00:04.000\n再见\n");
  add_file({.id = "t2", .project_id = "p1", .name = "same cues"});
  add_segment("t2", 0, 1.0, 2.0, "你好");
  add_segment("t2", 1, 2.5, 4.0, "再见");
  EXPECT_EQ(ids(check(dir / "a.vtt").by_content_hash), Matches{"t2:same cues"});
  // Each format insists on its own decimal mark: a comma is rejected in VTT, and a dot in SRT
  // below. Malformed cues make the whole check fail instead of yielding no matches.
  test::write_file(dir / "bad.vtt", "WEBVTT\n\n00:00:01,000 --> 00:00:02,000\nx\n");
  EXPECT_EQ(check_project_import_duplicate(state, "p1", (dir / "bad.vtt").string(), std::nullopt).error(),
            "VTT 时间戳格式错误");
  test::write_file(dir / "bad.srt", "1\n00:00:01.000 --> 00:00:02.000\nx\n");
  EXPECT_EQ(check_project_import_duplicate(state, "p1", (dir / "bad.srt").string(), std::nullopt).error(),
            "SRT 时间戳格式错误");
}

// None of these rows has a stored hash, so a match requires reading the recording itself. f1, f2
// and f3 point to byte-identical copies of the source, which leaves size and location as the only
// reasons to skip one.
TEST_F(DuplicateCheck, RecordingsAreHashedOnlyWhenSizeAllowsAndTheGuardPasses) {
  const auto src = dir / "in" / "rec.wav";
  test::make_tone(src, 0.5);
  const auto stored = state.app_data_root / "projects" / "p1";
  fs::create_directories(stored);
  fs::copy_file(src, stored / "f1.wav");
  fs::copy_file(src, stored / "f2.wav");
  fs::copy_file(src, dir / "outside.wav");
  const auto size = static_cast<std::int64_t>(fs::file_size(src));
  add_file({.id = "f1", .project_id = "p1", .name = "unknown size", .file_type = "paired",
            .audio_path = "projects/p1/f1.wav"});
  // One byte off the source size is enough to rule this row out, although the file on disk is
  // identical.
  add_file({.id = "f2", .project_id = "p1", .name = "other size", .file_type = "audio_only",
            .audio_path = "projects/p1/f2.wav", .size = size + 1});
  // The size is right, but the recording lies outside the data root, so it is not accepted as a
  // match.
  add_file({.id = "f3", .project_id = "p1", .name = "outside", .file_type = "paired",
            .audio_path = (dir / "outside.wav").string(), .size = size});
  // A recording that is gone is passed over without failing the check for the other rows.
  add_file({.id = "f4", .project_id = "p1", .name = "missing", .file_type = "paired",
            .audio_path = "projects/p1/none.wav"});
  EXPECT_EQ(ids(check(src).by_content_hash), Matches{"f1:unknown size"});
}

TEST_F(DuplicateCheck, SourceFailuresAndEmptyProjects) {
  EXPECT_EQ(check_project_import_duplicate(state, "p1", (dir / "nope.wav").string(), std::nullopt).error(),
            "源文件不存在: " + (dir / "nope.wav").string());
  test::write_file(dir / "x.txt", "hello");
  // An unknown project gives an empty result, not an error, whereas a missing source file is an
  // error.
  const auto none = check(dir / "x.txt", std::nullopt, "no-such-project");
  EXPECT_TRUE(none.by_source_path.empty() && none.by_content_hash.empty());
}

class Backfill : public test::DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    add_project("p1");
  }
  // The column name is joined into the SQL because a bound parameter can only supply a value. The
  // tests expect a NULL column to read back as the text "NULL".
  std::string col(const std::string& column, const std::string& id) {
    return cell("SELECT " + column + " FROM files WHERE id = ?1", id);
  }
  void set_mtime(const fs::path& p, std::int64_t sec) {
    // UTIME_OMIT leaves the access time alone. Whole seconds make the expected value exact:
    // 1600000000 s is stored as 1600000000000 ms.
    const timespec t[2] = {{0, UTIME_OMIT}, {sec, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), t, 0);
  }
};

TEST_F(Backfill, FillsFromSourceSegmentsOrRecording) {
  // The three recordings differ in length, and the first two also in modification time, so the
  // hash, size and time in a row reveal which file they were taken from.
  const auto src = dir / "src" / "take.wav";
  test::make_tone(src, 0.3);
  set_mtime(src, 1'600'000'000);
  const auto rec = state.app_data_root / "projects" / "p1" / "f2.wav";
  test::make_tone(rec, 0.7);
  set_mtime(rec, 1'500'000'000);
  test::make_tone(dir / "outside.wav", 0.2);

  // a1 and a2 share one recording and differ only in whether the source still exists. The source
  // wins when present; otherwise all three values come from the recording.
  add_file({.id = "a1", .project_id = "p1", .name = "audio with source", .file_type = "paired",
            .audio_path = "projects/p1/f2.wav", .source_path = src.string()});
  add_file({.id = "a2", .project_id = "p1", .name = "audio, source gone", .file_type = "paired",
            .audio_path = "projects/p1/f2.wav", .source_path = "/gone/x.wav"});
  add_file({.id = "a3", .project_id = "p1", .name = "audio outside", .file_type = "paired",
            .audio_path = (dir / "outside.wav").string()});
  // With no source and no recording, the hash is computed from the segments. Size and modification
  // time stay NULL, since there is no file to take them from.
  add_file({.id = "t1", .project_id = "p1", .name = "text, source gone", .source_path = "/gone/t.srt"});
  add_segment("t1", 0, 1.5, 2.0, "a");
  add_file({.id = "t2", .project_id = "p1", .name = "text, nothing left"});
  // An existing hash is kept even when the source is gone, but the lone modification time of 5 is
  // cleared, so size and time end up NULL together.
  add_file({.id = "h1", .project_id = "p1", .name = "hash, no size", .source_path = "/gone/h.txt",
            .sha256 = "abc", .modified_ms = 5});
  // With hash, size and time all present, the row counts as complete and its time of 9 must
  // survive the run.
  add_file({.id = "done", .project_id = "p1", .name = "complete", .sha256 = "keep", .size = 3, .modified_ms = 9});

  ASSERT_TRUE(backfill_import_provenance(state, *conn()).has_value());

  EXPECT_EQ(col("import_content_sha256", "a1"), test::sha256sum_of(src));
  EXPECT_EQ(col("import_source_size", "a1"), std::to_string(fs::file_size(src)));
  EXPECT_EQ(col("import_source_modified_ms", "a1"), "1600000000000");

  EXPECT_EQ(col("import_content_sha256", "a2"), test::sha256sum_of(rec));
  EXPECT_EQ(col("import_source_size", "a2"), std::to_string(fs::file_size(rec)));
  EXPECT_EQ(col("import_source_modified_ms", "a2"), "1500000000000");

  EXPECT_EQ(col("import_content_sha256", "a3"), "NULL");  // outside every allowed folder

  EXPECT_EQ(col("import_content_sha256", "t1"), segments_sha256_hex({{0, 1.5, 2.0, "a"}}));
  EXPECT_EQ(col("import_source_size", "t1"), "NULL");
  EXPECT_EQ(col("import_source_modified_ms", "t1"), "NULL");

  EXPECT_EQ(col("import_content_sha256", "t2"), "NULL");
  EXPECT_EQ(col("import_content_sha256", "h1"), "abc");
  EXPECT_EQ(col("import_source_size", "h1"), "NULL");
  EXPECT_EQ(col("import_source_modified_ms", "h1"), "NULL");
  EXPECT_EQ(col("import_source_modified_ms", "done"), "9");
}

}  // namespace
}  // namespace velto::projects

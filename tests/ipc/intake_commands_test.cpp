// Creation and import of projects from recordings and transcripts, through
// the real executable against a temporary data root.
#include "core/json.h"
#include "core/sqlite.h"
#include "support/audio.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets its own data root (xdg) and its own source folder (src), so tests share no
// database. Commands go through test::invoke with xdg as data home, and what one command leaves
// for the next lies under root(). ok() and err() check the command's answer; db(), cell() and
// count() then read the database directly, so a test sees what was stored and not just what was
// reported.
class IntakeCommands : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir src;
  // The database, the stored recordings and the log are looked up below this folder.
  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }

  // Success as parsed JSON; a failure fails the test.
  // Parsed in document order, so dump() gives the keys as sent.
  OJson ok(const std::string& cmd, const Json& args, std::vector<std::pair<std::string, std::string>> env = {}) {
    // env reaches this one invocation only; helpers such as test::ffprobe_duration, called by the
    // test itself, do not see it.
    auto r = test::invoke(xdg.path(), cmd, args.dump(), env);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function returning
    // void. The test goes on after a failure.
    EXPECT_EQ(r.exit_code, 0) << cmd << ": " << r.out << r.err;
    // With exceptions off, output that is not JSON gives a discarded value instead of a throw, so
    // callers that index the result rely on the exit code check above.
    return OJson::parse(r.out, nullptr, false);
  }
  // The rejection text.
  std::string err(const std::string& cmd, const Json& args) {
    auto r = test::invoke(xdg.path(), cmd, args.dump());
    EXPECT_EQ(r.exit_code, 1) << cmd << ": " << r.out << r.err;
    // A rejection is printed as a JSON string on standard output. Anything else is returned raw,
    // so the caller's comparison fails with the real output in its message.
    auto v = Json::parse(r.out, nullptr, false);
    return v.is_string() ? v.get<std::string>() : r.out;
  }
  std::string new_project(const std::string& name = "P") { return ok("create_empty_project", {{"name", name}})["id"]; }

  // Opened anew per call, so a query sees what the finished commands have committed.
  db::Connection db() { return db::Connection::open(root() / "velto.sqlite3"); }
  // First column of the first row as text. A missing row and a NULL give different words, so a
  // failed comparison tells them apart. The parameter is bound only when the statement contains
  // ?1.
  std::string cell(const std::string& sql, const std::string& param = "") {
    auto c = db();
    auto st = c.prepare(sql);
    if (sql.find("?1") != std::string::npos) st.bind_all(param);
    if (!st.step()) return "<no row>";
    return st.is_null(0) ? "NULL" : st.raw_bytes(0);
  }
  // std::stoll throws on "<no row>" and "NULL", so the statement must yield a number, as COUNT(*)
  // does.
  std::int64_t count(const std::string& sql) { return std::stoll(cell(sql)); }
};

TEST_F(IntakeCommands, ProjectFromAudioStoresARelativeCopyWithItsHashAndDuration) {
  const fs::path mp3 = src / "Interview.MP3";
  test::make_tone(src / "tone.mp3", 3.0, 2, 44100);
  // The upper-case extension is deliberate: the file name must keep the stem "Interview", while
  // the stored path below ends in a lower-case .mp3.
  fs::rename(src / "tone.mp3", mp3);
  // The container check states the duration: no ffprobe runs for the import.
  const fs::path calls = src / "ffprobe-calls";
  const fs::path fake = src / "ffprobe";
  // The fake notes its arguments and fails. A single call would create the calls file, so its
  // absence proves that none was made.
  test::write_file(fake, "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  const OJson project =
      ok("project_create_from_audio", {{"name", " 访谈 "}, {"srcPath", mp3.string()}}, {{"VELTO_FFPROBE", fake.string()}});
  EXPECT_FALSE(fs::exists(calls));
  ASSERT_TRUE(project.is_object());
  // The surrounding spaces of a project name are kept; names of text files are trimmed, as a later
  // test shows.
  EXPECT_EQ(project["name"], " 访谈 ");
  ASSERT_EQ(project["files"].size(), 1u);
  const Json& file = project["files"][0];
  const std::string pid = project["id"];
  const std::string fid = file["id"];
  EXPECT_EQ(file["name"], "Interview");
  EXPECT_EQ(file["file_type"], "paired");

  // The path is relative to the data root and built from the two ids, so neither the project name
  // nor the source's name gets into it.
  const std::string stored = "projects/" + pid + "/" + fid + ".mp3";
  EXPECT_EQ(cell("SELECT audio_path FROM files WHERE id = ?1", fid), stored);
  EXPECT_EQ(test::read_file(root() / stored), test::read_file(mp3));
  EXPECT_EQ(cell("SELECT import_content_sha256 FROM files WHERE id = ?1", fid), test::sha256sum_of(mp3));
  // The source path is stored with links resolved, so the expected path has to be canonical too.
  EXPECT_EQ(cell("SELECT import_source_path FROM files WHERE id = ?1", fid), fs::canonical(mp3).string());
  EXPECT_EQ(cell("SELECT import_source_size FROM files WHERE id = ?1", fid), std::to_string(fs::file_size(mp3)));
  ASSERT_TRUE(file["duration_sec"].is_number());
  // ffprobe serves as an independent measure here; the duration read from the container must agree
  // with it to a microsecond.
  EXPECT_NEAR(file["duration_sec"].get<double>(), test::ffprobe_duration(mp3).value(), 1e-6);

  // No extension: stored as .dat.
  test::make_tone(src / "tone.wav", 0.5);
  fs::rename(src / "tone.wav", src / "take");
  const OJson second = ok("project_create_from_audio", {{"name", "x"}, {"srcPath", (src / "take").string()}});
  const std::string fid2 = second["files"][0]["id"];
  EXPECT_EQ(cell("SELECT audio_path FROM files WHERE id = ?1", fid2),
            "projects/" + second["id"].get<std::string>() + "/" + fid2 + ".dat");
}

TEST_F(IntakeCommands, SrtAndWebVttTranscriptsBecomeSegments) {
  const std::string cues =
      "1\n00:00:01,000 --> 00:00:02,000\n一\n\n2\n00:00:03,000 --> 00:00:04,000\n二\n\n3\n00:00:05,000 --> "
      "00:00:06,500\n三\n";
  std::string crlf;
  // Turns each \n into \r\n, so both files hold the same three cues and differ only in line ends
  // and in the case of the extension.
  for (char ch : cues) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  test::write_file(src / "lf.srt", cues);
  test::write_file(src / "crlf.SRT", crlf);
  // Holds what a WebVTT reader must step over or accept: a NOTE block, a cue identifier (q1),
  // settings after the end time, and times without an hour part. Two segments must remain.
  test::write_file(src / "talk.vtt",
                   "WEBVTT\r\n\r\nNOTE hand made\r\n\r\nq1\r\n00:00:01.500 --> 00:00:02.000 align:start line:0\r\n"
                   "甲\r\n\r\n00:03.000 --> 00:04.250\r\n乙\r\n");
  for (const char* name : {"lf.srt", "crlf.SRT"}) {
    const OJson p = ok("create_project_from_text", {{"name", name}, {"srcPath", (src / name).string()}});
    ASSERT_EQ(p["files"].size(), 1u);
    EXPECT_EQ(p["files"][0]["segment_count"], 3) << name;
    EXPECT_EQ(p["files"][0]["file_type"], "text");
  }
  // This transcript goes into an existing project, the other route besides creating a project from
  // text.
  const std::string pid = new_project();
  const OJson p = ok("import_text_to_project", {{"projectId", pid}, {"name", "talk"}, {"srcPath", (src / "talk.vtt").string()}});
  const std::string fid = p["files"][0]["id"];
  EXPECT_EQ(p["files"][0]["segment_count"], 2);
  auto c = db();
  std::vector<std::string> rows;
  // idx counts from 0. std::to_string prints six decimals, so the cue 00:03.000 --> 00:04.250
  // reads "3.000000 4.250000".
  db::for_each_row(
      c, "SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 ORDER BY idx",
      [&](db::Statement& st) {
        rows.push_back(std::to_string(st.integer(0)) + " " + std::to_string(st.real(1)) + " " +
                       std::to_string(st.real(2)) + " " + st.text(3));
      },
      fid);
  EXPECT_EQ(rows, (std::vector<std::string>{"0 1.500000 2.000000 甲", "1 3.000000 4.250000 乙"}));

  // SRT puts a comma before the milliseconds; the full stop used here is valid only in WebVTT, so
  // the import must be refused.
  test::write_file(src / "bad.srt", "1\n00:00:01.000 --> 00:00:02.000\nx\n");
  // Three projects exist by now, so the check compares with a count taken before the rejected
  // import rather than with zero.
  const auto before = count("SELECT COUNT(*) FROM projects");
  EXPECT_EQ(err("create_project_from_text", {{"name", "bad"}, {"srcPath", (src / "bad.srt").string()}}),
            "SRT 时间戳格式错误");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), before);
}

TEST_F(IntakeCommands, DuplicateCheckFindsTheSamePathAndByteIdenticalCopies) {
  test::make_tone(src / "rec.wav", 0.6);
  fs::create_directories(src / "other");
  fs::copy_file(src / "rec.wav", src / "other" / "copy.wav");
  const std::string pid = new_project();
  const OJson p = ok("import_audio_to_project", {{"projectId", pid}, {"name", "rec"}, {"srcPath", (src / "rec.wav").string()}});
  const std::string fid = p["files"][0]["id"];

  // The bytes match as well, yet the file is listed under its path only: a path match is not
  // repeated as a hash match. The comparison is on text, so the order of the keys counts too.
  const OJson same = ok("check_project_import_duplicate", {{"projectId", pid}, {"srcPath", (src / "rec.wav").string()}});
  EXPECT_EQ(same.dump(), R"({"bySourcePath":[{"fileId":")" + fid + R"(","fileName":"rec"}],"byContentHash":[]})");
  // Another path with the same bytes is found by hash alone.
  const OJson copy =
      ok("check_project_import_duplicate", {{"projectId", pid}, {"srcPath", (src / "other" / "copy.wav").string()}});
  EXPECT_EQ(copy.dump(), R"({"bySourcePath":[],"byContentHash":[{"fileId":")" + fid + R"(","fileName":"rec"}]})");
  // The file about to be replaced is left out of both lists, so importing a recording over itself
  // raises no duplicate.
  const OJson replaced = ok("check_project_import_duplicate",
                           {{"projectId", pid}, {"srcPath", (src / "rec.wav").string()}, {"replaceTargetFileId", fid}});
  EXPECT_EQ(replaced.dump(), R"({"bySourcePath":[],"byContentHash":[]})");
}

TEST_F(IntakeCommands, AttachingATranscriptKeepsTheReplacedSegmentsRestorable) {
  test::make_tone(src / "a.wav", 0.5);
  const std::string pid = new_project();
  OJson p = ok("import_audio_to_project", {{"projectId", pid}, {"name", "Interview 1"}, {"srcPath", (src / "a.wav").string()}});
  const std::string fid = p["files"][0]["id"];
  // Kept for the check after the second transcript: the row's hash describes the recording, and
  // attaching text must not overwrite it.
  const std::string audio_hash = cell("SELECT import_content_sha256 FROM files WHERE id = ?1", fid);

  test::write_file(src / "Interview 1.srt", "1\n00:00:00,000 --> 00:00:01,000\n旧的\n");
  // A second folder lets both transcripts carry the same file name.
  fs::create_directories(src / "v2");
  test::write_file(src / "v2" / "Interview 1.srt",
                   "1\n00:00:00,000 --> 00:00:00,500\n新的一\n\n2\n00:00:00,500 --> 00:00:01,000\n新的二\n");
  // One recording named like the stem: attached there.
  OJson r = ok("import_transcript_to_project", {{"projectId", pid}, {"srcPath", (src / "Interview 1.srt").string()}});
  EXPECT_EQ(r["outcome"], "attached");
  EXPECT_EQ(r["file_id"], fid);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edit_log"), 0);  // nothing was replaced

  // The target is named explicitly this time and already has one segment, which the two new ones
  // replace.
  r = ok("import_transcript_to_project",
         {{"projectId", pid}, {"srcPath", (src / "v2" / "Interview 1.srt").string()}, {"targetFileId", fid}});
  EXPECT_EQ(r["outcome"], "attached");
  // group_concat joins rows in the order it receives them, hence the sorted subquery. The same
  // query further down needs none, as just one segment is left.
  EXPECT_EQ(cell("SELECT group_concat(text, '|') FROM (SELECT text FROM segments WHERE file_id = ?1 ORDER BY idx)", fid),
            "新的一|新的二");
  EXPECT_EQ(cell("SELECT file_type FROM files WHERE id = ?1", fid), "paired");
  EXPECT_EQ(cell("SELECT import_content_sha256 FROM files WHERE id = ?1", fid), audio_hash);

  const OJson log = ok("project_list_edit_log", {{"projectId", pid}});
  // Only the second import logged an entry, since the first found no segments to save.
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["kind"], "save_segments");
  EXPECT_TRUE(log[0]["has_snapshot"].get<bool>());
  // The detail is JSON text held in a string, so it is parsed a second time.
  const OJson detail = Json::parse(log[0]["detail"].get<std::string>());
  EXPECT_EQ(detail["file_id"], fid);
  // The number in brackets counts the replaced segments (1), not the imported ones (2).
  EXPECT_EQ(detail["summary"], "导入转录稿前的语段（1）");

  ok("file_restore_segments_from_edit_log", {{"fileId", fid}, {"editLogId", log[0]["id"]}});
  EXPECT_EQ(cell("SELECT group_concat(text, '|') FROM segments WHERE file_id = ?1", fid), "旧的");

  // A file of another project is refused and nothing changes.
  const std::string other = new_project("Q");
  EXPECT_EQ(err("import_transcript_to_project",
                {{"projectId", other}, {"srcPath", (src / "Interview 1.srt").string()}, {"targetFileId", fid}}),
            "文件不属于当前项目: " + fid);
  // Without a matching recording a text file is created.
  test::write_file(src / "notes.srt", "1\n00:00:00,000 --> 00:00:01,000\n字\n");
  // The project's only recording is called "Interview 1", so the stem "notes" matches nothing and
  // becomes the name of the new file.
  r = ok("import_transcript_to_project", {{"projectId", pid}, {"srcPath", (src / "notes.srt").string()}});
  EXPECT_EQ(r["outcome"], "created_text");
  EXPECT_EQ(cell("SELECT name FROM files WHERE id = ?1", r["file_id"]), "notes");
}

TEST_F(IntakeCommands, EmptyTextFilesGetFreeNamesAndTheBackFillRestoresHashes) {
  const std::string pid = new_project();
  // The name is trimmed before it is compared with those in use, so the next call clashes with it
  // and gets "notes (2).txt", the number going before the extension.
  ok("create_empty_text_file", {{"projectId", pid}, {"name", "  notes.txt "}});
  const OJson p = ok("create_empty_text_file", {{"projectId", pid}, {"name", "notes.txt"}});
  std::vector<std::string> names;
  for (const auto& f : p["files"]) names.push_back(f["name"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("notes.txt", "notes (2).txt"));
  // The missing project is reported by the database's foreign key, and the count below confirms
  // that no row was kept.
  EXPECT_EQ(err("create_empty_text_file", {{"projectId", "no-such-project"}, {"name", "x"}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE name = 'x'"), 0);

  test::make_tone(src / "r.wav", 0.4);
  const OJson a = ok("import_audio_to_project", {{"projectId", pid}, {"name", "r"}, {"srcPath", (src / "r.wav").string()}});
  std::string fid;
  // The project holds three files by now, so the recording is found by name and not by position.
  for (const auto& f : a["files"]) {
    if (f["name"] == "r") fid = f["id"];
  }
  {
    // The block ends the connection's life before the application starts on the same database.
    auto c = db();
    db::execute(c, "UPDATE files SET import_content_sha256 = NULL, import_source_size = NULL WHERE id = ?1", fid);
  }
  fs::remove(src / "r.wav");  // the source is gone: the stored recording is measured
  // Start the application and keep it running for a moment.
  core::ProcessOptions o;
  // sh -c takes the argument after the script as $0, so the binary's path needs no quoting inside
  // the script. sleep writes nothing but holds the pipe open, so standard input reaches its end
  // only after two seconds, which gives the back-fill time to run.
  o.argv = {"sh", "-c", "sleep 2 | \"$0\" invoke -", test::velto_binary()};
  o.env = {{"XDG_DATA_HOME", xdg.path().string()}};
  o.timeout = std::chrono::seconds(60);
  ASSERT_TRUE(core::run_process(o).has_value());
  const std::string stored = cell("SELECT audio_path FROM files WHERE id = ?1", fid);
  EXPECT_EQ(cell("SELECT import_content_sha256 FROM files WHERE id = ?1", fid), test::sha256sum_of(root() / stored));
  EXPECT_EQ(cell("SELECT import_source_size FROM files WHERE id = ?1", fid),
            std::to_string(fs::file_size(root() / stored)));
}

TEST_F(IntakeCommands, DamagedRecordingsAreRepairedAndTheRowNamesTheRepairedFile) {
  test::make_tone(src / "tone.wav", 2.0);
  // Sizes of an interrupted recorder: corrected in place.
  fs::copy_file(src / "tone.wav", src / "header.wav");
  {
    // Opening with in and out together keeps the contents; out alone would truncate the file. In a
    // plain 44-byte WAV header the RIFF size lies at offset 4 and the size of the data chunk at
    // offset 40.
    std::fstream f(src / "header.wav", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write("\xff\xff\xff\xff", 4);
    f.seekp(40);
    f.write("\xff\xff\xff\xff", 4);
  }
  // A zero RIFF size under another extension: rewritten by ffmpeg as WAV.
  fs::copy_file(src / "tone.wav", src / "zero.m4a");
  {
    std::fstream f(src / "zero.m4a", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    // The length is passed explicitly because the bytes are zeros and would end a C string at
    // once.
    f.write("\0\0\0\0", 4);
  }
  const std::string pid = new_project();
  // The second member is the extension expected in storage: zero.m4a holds WAV data and must end
  // up as .wav.
  for (const auto& [name, ext] : {std::pair{"header.wav", ".wav"}, std::pair{"zero.m4a", ".wav"}}) {
    const OJson p = ok("import_audio_to_project", {{"projectId", pid}, {"name", name}, {"srcPath", (src / name).string()}});
    std::string fid;
    for (const auto& f : p["files"]) {
      if (f["name"] == name) fid = f["id"];
    }
    const std::string stored = cell("SELECT audio_path FROM files WHERE id = ?1", fid);
    EXPECT_EQ(stored, "projects/" + pid + "/" + fid + ext) << name;
    // value_or(0) turns an unreadable file into a failed comparison instead of an exception.
    EXPECT_NEAR(test::ffprobe_duration(root() / stored).value_or(0), 2.0, 0.01) << name;
    EXPECT_TRUE(test::decodes_cleanly(root() / stored)) << name;
    // After the rewrite no copy under the old extension may remain beside the .wav file.
    EXPECT_FALSE(fs::exists(root() / "projects" / pid / (fid + ".m4a")));
    // The source itself is left as it was; its hash is the stored provenance.
    EXPECT_EQ(cell("SELECT import_content_sha256 FROM files WHERE id = ?1", fid), test::sha256sum_of(src / name));
  }
  EXPECT_THAT(test::read_file(root() / "logs" / "desktop.log"), HasSubstr("audio_normalize stage=header ok file="));
}

TEST_F(IntakeCommands, FailedAudioImportsLeaveNothingBehind) {
  test::make_tone(src / "r.wav", 0.3);
  EXPECT_EQ(err("import_audio_to_project", {{"projectId", "no-such-project"}, {"name", "r"}, {"srcPath", (src / "r.wav").string()}}),
            "FOREIGN KEY constraint failed");
  EXPECT_FALSE(fs::exists(root() / "projects" / "no-such-project"));
  // The id is used as a folder name: below projects/, "../escape" would lead to root()/escape, the
  // very place checked next.
  EXPECT_EQ(err("import_audio_to_project", {{"projectId", "../escape"}, {"name", "r"}, {"srcPath", (src / "r.wav").string()}}),
            "项目 ID 无效: ../escape");
  EXPECT_FALSE(fs::exists(root() / "escape"));
  const std::string pid = new_project();
  EXPECT_EQ(err("import_audio_to_project", {{"projectId", pid}, {"name", "  "}, {"srcPath", (src / "r.wav").string()}}),
            "文件名不能为空。");
  // The project exists in the database, but a refused import must not leave a folder for it.
  EXPECT_FALSE(fs::exists(root() / "projects" / pid));
  // A directory given as source counts as a missing file.
  EXPECT_EQ(err("project_create_from_audio", {{"name", "x"}, {"srcPath", src.path().string()}}),
            "源文件不存在: " + src.path().string());
  // An empty file gets its own text, before any repair is tried.
  test::write_file(src / "empty.wav", "");
  EXPECT_EQ(err("project_create_from_audio", {{"name", "x"}, {"srcPath", (src / "empty.wav").string()}}),
            "音频文件为空（0 字节），无法导入。");
  EXPECT_EQ(err("import_audio_to_project", {{"projectId", pid}, {"name", "e"}, {"srcPath", (src / "empty.wav").string()}}),
            "音频文件为空（0 字节），无法导入。");
  // Bytes without any audio container, so the repair is tried and fails. Only the start of the
  // message is compared, because the detail after it comes from the failed repair.
  test::write_file(src / "noise.mp3", std::string(8192, '\x01'));
  EXPECT_THAT(err("project_create_from_audio", {{"name", "x"}, {"srcPath", (src / "noise.mp3").string()}}),
              StartsWith("音频容器损坏且自动修复失败（ffmpeg remux）: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
  // Counts folders as well as files. The existence check comes first because the iterator throws
  // on a missing directory.
  std::size_t left = 0;
  if (fs::exists(root() / "projects")) {
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(root() / "projects")) ++left;
  }
  EXPECT_EQ(left, 0u);
}

TEST_F(IntakeCommands, MediaFolderCommands) {
  EXPECT_EQ(ok("get_media_base_managed_summary", Json::object()).dump(),
            R"({"fileCount":0,"projectCount":0,"needsRelocate":false})");
  // A number where a path belongs is refused while the arguments are read, before the setting can
  // change.
  EXPECT_THAT(err("set_media_base_dir_pref", {{"path", 42}}), StartsWith("invalid args `path` for command"));
  // Changing the folder alone is accepted here because no media is stored yet.
  const OJson info = ok("set_media_base_dir_pref", {{"path", src.path().string()}});
  EXPECT_EQ(info["mediaBaseDir"], fs::canonical(src.path()).string());
  EXPECT_EQ(ok("get_media_base_dir_info", Json::object())["isCustom"], true);
  test::make_tone(src / "in" / "r.wav", 0.3);
  const OJson p = ok("project_create_from_audio", {{"name", "x"}, {"srcPath", (src / "in" / "r.wav").string()}});
  // New recordings go below the chosen folder, no longer below root().
  EXPECT_TRUE(fs::exists(src / "projects" / p["id"].get<std::string>()));
  // The same command is refused now that the import above has stored a recording: a changed path
  // alone would leave that file behind.
  EXPECT_EQ(err("set_media_base_dir_pref", Json::object()), "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
}

}  // namespace
}  // namespace velto

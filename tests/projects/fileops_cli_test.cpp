// File and project operations through the real binary: `velto-desktop
// invoke` against a temporary data root; projects made with
// create_empty_project, files and segments inserted with the sqlite3
// program, storage folders checked on disk.
#include "core/json.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace velto;
using velto::testing::DataRoot;
using velto::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// An exit code of -1 means that the process gave no result at all; err then holds the reason.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Trailing line ends are stripped so that replies compare without them. Line breaks between rows
// of sqlite3 output stay.
Outcome run(std::vector<std::string> argv, const Env& env = {}) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.env = env;
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r) return {-1, "", r.error()};
  while (!r->out.empty() && (r->out.back() == '\n' || r->out.back() == '\r')) r->out.pop_back();
  return {r->exit_code, r->out, r->err};
}

// Creates the parent folders too, which is how a project's folder comes to exist in many of these
// tests. An existing file is replaced.
void write_bytes(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << body;
}

// A file that cannot be opened reads as an empty string, which the log check and the wait for the
// opener depend on.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level only. The error_code overload makes a missing folder look like an empty one
// instead of throwing, so an empty set does not prove that the folder exists.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// GoogleTest builds a new fixture for each test, so each has its own data root. Commands run as
// separate processes, and whatever one leaves for the next has to go through the files and the
// database under that root.
class FileOps : public ::testing::Test {
 protected:
  // Blank display variables keep the binary from reaching the desktop session of whoever runs the
  // tests, and give the picker test its case without a display.
  Outcome invoke(const std::string& cmd, const std::string& args, Env env = {}) {
    env.emplace_back("XDG_DATA_HOME", root.xdg().string());
    env.emplace_back("DISPLAY", "");
    env.emplace_back("WAYLAND_DISPLAY", "");
    return run({std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop", "invoke", cmd, args}, env);
  }

  // A failed command is recorded and yields a null JSON value, so callers that read a field from
  // it fail at that point as well.
  OJson ok(const std::string& cmd, const std::string& args, Env env = {}) {
    auto r = invoke(cmd, args, std::move(env));
    EXPECT_EQ(r.exit_code, 0) << cmd << " " << r.out << r.err;
    return r.exit_code == 0 ? OJson::parse(r.out) : OJson();
  }

  // Opens the database from a second process, next to the application. Columns come back joined by
  // "|" and rows by line breaks. NULL prints as nothing, like an empty text, so queries that must
  // tell them apart use quote, typeof or IS NULL.
  std::string sqlite(const std::string& sql) {
    auto r = run({"sqlite3", root.state().db_path.string(), sql});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  // Adds the project through the application itself and returns its generated id. Its storage
  // folder need not exist yet; several tests rely on that.
  std::string new_project(const std::string& name) {
    return ok("create_empty_project", to_compact(OJson{{"name", name}}))["id"].get<std::string>();
  }

  // A file row; with `audio`, a recording at <root>/projects/<project>/<audio>.
  void add_file(const std::string& id, const std::string& project, const std::string& name,
                const std::optional<std::string>& audio = std::nullopt) {
    // Carries its own quotes when a path is set, because a quoted NULL would be stored as text.
    std::string audio_sql = "NULL";
    if (audio) {
      // The id in the bytes shows later which file's recording ended up at a path.
      write_bytes(project_dir(project) / *audio, "RIFF-" + id);
      audio_sql = "'projects/" + project + "/" + *audio + "'";
    }
    // Values are pasted into the SQL, so names and ids here must not contain a single quote. The
    // fixed import values and the timestamps of 1 give later checks something known to compare
    // with, and duration_sec stays unset.
    sqlite("INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, "
           "import_content_sha256, import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
           "VALUES ('" + id + "', '" + project + "', '" + name + "', '" + (audio ? "paired" : "text") + "', " +
           audio_sql + ", '/src/" + name + "', 'abc123', 42, 7, 1, 1)");
  }

  // The bytes repeat the suffix, so a copy that mixed up two levels would show in its content.
  void add_peaks(const std::string& project, const std::string& file, const std::vector<std::string>& suffixes) {
    for (const auto& s : suffixes) write_bytes(project_dir(project) / "peaks" / (file + s), "peaks" + s);
  }

  // Always the folder under the data root, even in tests that set a separate media base folder.
  fs::path project_dir(const std::string& project) const { return root.root() / "projects" / project; }

  std::string desktop_log() { return read_bytes(root.root() / "logs" / "desktop.log"); }

  DataRoot root;
};

// ---------------------------------------------------------------- copy, move

TEST_F(FileOps, CopyRenamesOnClashCopiesPeaksButNotTheLockAndGivesSegmentsNewUids) {
  const auto p = new_project("源");
  const auto q = new_project("目标");
  add_file("f1", p, "访谈.wav", "f1.wav");
  add_peaks(p, "f1", {"_L0.dat", "_L1.dat", ".meta.json", ".generating.lock"});
  // The two rows take opposite sides on the nullable columns: confidence is set then NULL, kind
  // and finalize_via are NULL then set. Both directions are thus checked in the copy.
  sqlite("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, "
         "kind, text_stage, finalize_via, annotation, frozen) VALUES "
         "('f1', 'u0', 0, 0, 1.5, '一', 0.5, 1, 'd', NULL, 'first_proof', NULL, '', 0), "
         "('f1', 'u1', 1, 1.5, 3, '二', NULL, 0, '', 'speech', 'finalized', 'manual', '注', 1)");

  const auto placed = ok("copy_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  const auto new_id = placed["fileId"].get<std::string>();
  // The target project is empty, yet the copy becomes "(2)": the original still holds the name in
  // the other project, so names clash across projects.
  EXPECT_EQ(to_compact(placed), R"({"fileId":")" + new_id + R"(","finalName":"访谈 (2).wav","renamed":true})");

  // The copied peaks are named after the new file id. The lock belongs to a generation running for
  // the source and must not appear here.
  EXPECT_EQ(names_in(project_dir(q) / "peaks"),
            (std::set<std::string>{new_id + "_L0.dat", new_id + "_L1.dat", new_id + ".meta.json"}));
  EXPECT_EQ(read_bytes(project_dir(q) / "peaks" / (new_id + "_L1.dat")), "peaks_L1.dat");
  EXPECT_EQ(read_bytes(project_dir(q) / (new_id + ".wav")), "RIFF-f1");
  EXPECT_TRUE(fs::exists(project_dir(p) / "f1.wav"));
  // Import details come over unchanged, while audio_path is rewritten to the new project and id.
  // The last column is 1 because the duration stays NULL rather than becoming 0.
  EXPECT_EQ(sqlite("SELECT project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
                   "import_source_size, import_source_modified_ms, duration_sec IS NULL FROM files WHERE id = '" +
                   new_id + "'"),
            q + "|访谈 (2).wav|paired|projects/" + q + "/" + new_id + ".wav|/src/访谈.wav|abc123|42|7|1");

  // Same stored values and types, new uids.
  EXPECT_EQ(sqlite("SELECT idx, start_sec, end_sec, text, typeof(confidence), low_confidence, detail, "
                   "quote(kind), text_stage, quote(finalize_via), annotation, frozen FROM segments WHERE file_id = '" +
                   new_id + "' ORDER BY idx"),
            "0|0.0|1.5|一|real|1|d|NULL|first_proof|NULL||0\n1|1.5|3.0|二|null|0||'speech'|finalized|'manual'|注|1");
  const auto uids = sqlite("SELECT uid FROM segments WHERE file_id = '" + new_id + "' ORDER BY idx");
  // Two uids of 36 characters and the line break between them make 73.
  EXPECT_EQ(uids.size(), 36u * 2 + 1);
  EXPECT_EQ(uids.find("u0"), std::string::npos);

  // Within the same project the copy is renamed too.
  const auto again = ok("copy_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", p}}));
  // "(2)" is already taken by the copy in the other project, so the next free number is 3.
  EXPECT_EQ(again["finalName"], "访谈 (3).wav");
}

TEST_F(FileOps, CopyWithoutPeaksOrInsideRecordingKeepsTheSharedPathAndCreatesNoPeaksFolder) {
  const auto p = new_project("源");
  const auto q = new_project("目标");
  // A recording in another project's folder does not travel with the file.
  const auto other = new_project("其他");
  add_file("f1", p, "a.txt");
  write_bytes(project_dir(other) / "elsewhere.wav", "RIFF");
  // Set by hand because add_file only writes paths inside the file's own project.
  sqlite("UPDATE files SET audio_path = 'projects/" + other + "/elsewhere.wav' WHERE id = 'f1'");

  const auto placed = ok("copy_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  EXPECT_FALSE(fs::exists(project_dir(q) / "peaks"));
  EXPECT_EQ(sqlite("SELECT audio_path FROM files WHERE id = '" + placed["fileId"].get<std::string>() + "'"),
            "projects/" + other + "/elsewhere.wav");

  // Deleting either sharer keeps the recording for the other; the last one removes it.
  ok("delete_file", R"({"fileId":"f1"})");
  // The copied row still names this path after f1 is gone. Deleting that row as well leaves no
  // user of the recording, and only then does it go.
  EXPECT_TRUE(fs::exists(project_dir(other) / "elsewhere.wav"));
  ok("delete_file", to_compact(OJson{{"fileId", placed["fileId"]}}));
  EXPECT_FALSE(fs::exists(project_dir(other) / "elsewhere.wav"));
}

TEST_F(FileOps, CopyWhoseRowsFailRemovesWhatItCopied) {
  const auto p = new_project("源");
  const auto q = new_project("目标");
  add_file("f1", p, "a.wav", "f1.wav");
  add_peaks(p, "f1", {"_L0.dat"});
  // Fails the insert of the new row, so the command has to undo its work on disk. The trigger's
  // message comes back as the reply.
  sqlite("CREATE TRIGGER block_copy BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'copy blocked'); END;");

  const auto r = invoke("copy_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, R"("copy blocked")");
  EXPECT_FALSE(fs::exists(project_dir(q)));  // created by the copy, empty again, removed
  // Undoing the copy must not touch the source recording or its peaks folder.
  EXPECT_EQ(names_in(project_dir(p)), (std::set<std::string>{"f1.wav", "peaks"}));
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM files"), "1");
}

TEST_F(FileOps, MoveCarriesRecordingAndPeaksAndStampsBothProjects) {
  const auto p = new_project("源");
  const auto q = new_project("目标");
  add_file("f1", p, "a.wav", "f1.wav");
  add_peaks(p, "f1", {"_L0.dat", "_L3.dat", ".meta.json"});
  // Puts both stamps far in the past, so a current time written by the move is certain to be above
  // 5. The count of 2 below then means source and target.
  sqlite("UPDATE projects SET updated_at_ms = 5");

  const auto placed = ok("move_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  // A move keeps the file id, and the file's own name does not count as a clash, so nothing is
  // renamed.
  EXPECT_EQ(to_compact(placed), R"({"fileId":"f1","finalName":"a.wav","renamed":false})");
  EXPECT_EQ(names_in(project_dir(q)), (std::set<std::string>{"f1.wav", "peaks"}));
  EXPECT_EQ(names_in(project_dir(q) / "peaks"), (std::set<std::string>{"f1_L0.dat", "f1_L3.dat", "f1.meta.json"}));
  EXPECT_EQ(names_in(project_dir(p) / "peaks"), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(project_dir(p) / "f1.wav"));
  EXPECT_EQ(sqlite("SELECT project_id, audio_path FROM files"), q + "|projects/" + q + "/f1.wav");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM projects WHERE updated_at_ms > 5"), "2");

  // Moving to the project it is in writes nothing.
  sqlite("UPDATE projects SET updated_at_ms = 5");
  const auto same = ok("move_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  EXPECT_EQ(to_compact(same), R"({"fileId":"f1","finalName":"a.wav","renamed":false})");
  // The stamps were set back to 5 just before, so a count of 0 shows that neither project was
  // touched.
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM projects WHERE updated_at_ms > 5"), "0");
}

TEST_F(FileOps, MoveWhoseRowUpdateFailsReturnsRecordingAndPeaksToTheSource) {
  const auto p = new_project("源");
  const auto q = new_project("目标");
  add_file("f1", p, "a.wav", "f1.wav");
  add_peaks(p, "f1", {"_L0.dat", ".meta.json"});
  // Fires only when project_id is written, so the setup and other updates pass and just the move's
  // row change fails.
  sqlite("CREATE TRIGGER block_move BEFORE UPDATE OF project_id ON files BEGIN SELECT RAISE(ABORT, 'move blocked'); "
         "END;");

  const auto r = invoke("move_file_to_project", to_compact(OJson{{"fileId", "f1"}, {"destProjectId", q}}));
  EXPECT_EQ(r.exit_code, 1);
  // The files went back, so the rollback has nothing to add to the error.
  EXPECT_EQ(r.out, R"("move blocked")");
  EXPECT_EQ(read_bytes(project_dir(p) / "f1.wav"), "RIFF-f1");
  EXPECT_EQ(names_in(project_dir(p) / "peaks"), (std::set<std::string>{"f1_L0.dat", "f1.meta.json"}));
  // The target folder did not exist before the move, so undoing it has to remove the folder along
  // with the files.
  EXPECT_FALSE(fs::exists(project_dir(q)));
  // The row still names the old project and path, in step with the files that were put back.
  EXPECT_EQ(sqlite("SELECT project_id, audio_path FROM files"), p + "|projects/" + p + "/f1.wav");
}

TEST_F(FileOps, CopyAndMoveRefusals) {
  const auto p = new_project("源");
  add_file("f1", p, "a.txt");
  struct Case {
    std::string cmd, file, dest, reply;
  } cases[] = {
      {"copy_file_to_project", "nope", "missing", R"("目标项目不存在。")"},
      {"move_file_to_project", "nope", "missing", R"("目标项目不存在。")"},
      {"copy_file_to_project", "nope", p, R"("文件不存在。")"},
      {"move_file_to_project", "nope", p, R"("文件不存在。")"},
  };
  // In the first two cases both ids are unknown and the reply names the project, so the target is
  // looked up before the file.
  for (const auto& c : cases) {
    const auto r = invoke(c.cmd, to_compact(OJson{{"fileId", c.file}, {"destProjectId", c.dest}}));
    EXPECT_EQ(r.exit_code, 1) << c.cmd;
    EXPECT_EQ(r.out, c.reply) << c.cmd << " " << c.dest;
  }
}

// ---------------------------------------------------------- rename, delete

TEST_F(FileOps, RenameFile) {
  const auto p = new_project("一");
  const auto q = new_project("二");
  add_file("f1", p, "a.txt");
  // Lives in another project on purpose: renaming f1 to this name is refused all the same.
  add_file("f2", q, "b.txt");
  struct Case {
    std::string name, reply, stored;
  } cases[] = {
      {"\u3000 ", R"("文件名不能为空。")", "a.txt"},
      {"b.txt", R"("该名称已存在。")", "a.txt"},
      {"  新名.txt \u3000", "null", "新名.txt"},
      {"新名.txt", "null", "新名.txt"},
  };
  // The cases run in order on one row, so the stored name carries over. The third trims
  // ideographic spaces (U+3000) as well as plain ones; the fourth sets the name the file already
  // has, which is no clash with itself.
  for (const auto& c : cases) {
    const auto r = invoke("rename_file", to_compact(OJson{{"fileId", "f1"}, {"name", c.name}}));
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(sqlite("SELECT name FROM files WHERE id = 'f1'"), c.stored);
  }
  EXPECT_EQ(invoke("rename_file", R"({"fileId":"nope","name":"x"})").out, R"("文件不存在。")");
}

TEST_F(FileOps, DeleteFileRemovesRowsRecordingAndPeaks) {
  const auto p = new_project("一");
  add_file("f1", p, "a.wav", "f1.wav");
  // Deleting takes the lock file too, whereas copying leaves it behind.
  add_peaks(p, "f1", {"_L0.dat", ".generating.lock"});
  add_file("f2", p, "b.wav", "f2.wav");
  sqlite("INSERT INTO segments (file_id, uid, idx, text) VALUES ('f1', 'u', 0, 'x')");

  EXPECT_EQ(invoke("delete_file", R"({"fileId":"f1"})").out, "null");
  // Joins two counts as text, so "00" means that no file row and no segment is left.
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM files WHERE id = 'f1'") + sqlite("SELECT COUNT(*) FROM segments"), "00");
  // The other recording stays, and the peaks folder remains although it is now empty.
  EXPECT_EQ(names_in(project_dir(p)), (std::set<std::string>{"f2.wav", "peaks"}));
  EXPECT_EQ(names_in(project_dir(p) / "peaks"), std::set<std::string>{});

  // The last recording takes the emptied project folder with it (no peaks folder left).
  fs::remove(project_dir(p) / "peaks");
  EXPECT_EQ(invoke("delete_file", R"({"fileId":"f2"})").out, "null");
  EXPECT_FALSE(fs::exists(project_dir(p)));

  const auto missing = invoke("delete_file", R"({"fileId":"f1"})");
  EXPECT_EQ(missing.exit_code, 1);
  // An unknown id gets the database layer's plain text here, not the message that rename_file
  // gives.
  EXPECT_EQ(missing.out, R"("Query returned no rows")");
}

// --------------------------------------------------------- project delete

TEST_F(FileOps, ProjectDeleteLeavesNoRowsAndNoFolders) {
  // The recordings live under a separate media base folder.
  TempDir media;
  // Must be written before the delete, since that process reads the setting to find the second
  // storage place. The line break at the end is not part of the path.
  write_bytes(root.root() / "prefs" / "media_base_dir.txt", media.path().string() + "\n");
  const auto p = new_project("一");
  const auto keep = new_project("二");
  // Written out instead of using add_file, which would place the recording under the data root.
  sqlite("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES "
         "('f1', '" + p + "', 'a', 'paired', 'projects/" + p + "/f1.wav', 1, 1)");
  write_bytes(media.path() / "projects" / p / "f1.wav", "RIFF");
  // Gives the project a folder under the data root too, so the delete has two folders to remove.
  write_bytes(project_dir(p) / "notes.txt", "x");
  // All statements go to one sqlite3 run because last_insert_rowid() belongs to the connection. It
  // has to follow the edit_log insert directly to give the snapshot its parent id.
  sqlite("INSERT INTO segments (file_id, uid, idx, text) VALUES ('f1', 'u', 0, 'x');"
         "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('" + p + "', 1, 'k', '{}');"
         "INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES "
         "(last_insert_rowid(), 'f1', '[]', 0);");

  EXPECT_EQ(invoke("project_delete", to_compact(OJson{{"projectId", p}})).out, "null");
  // Counts cannot be negative, so a sum of 0 means that all five are 0.
  EXPECT_EQ(sqlite("SELECT (SELECT COUNT(*) FROM projects WHERE id = '" + p + "') + (SELECT COUNT(*) FROM files) + "
                   "(SELECT COUNT(*) FROM segments) + (SELECT COUNT(*) FROM edit_log) + "
                   "(SELECT COUNT(*) FROM edit_log_snapshots)"),
            "0");
  EXPECT_FALSE(fs::exists(project_dir(p)));
  EXPECT_FALSE(fs::exists(media.path() / "projects" / p));
  EXPECT_EQ(sqlite("SELECT name FROM projects"), "二");
  // Cleanup trouble is only logged and does not change the reply, so the log has to be checked
  // separately.
  EXPECT_EQ(desktop_log().find("WARN project_storage_cleanup"), std::string::npos);

  const auto twice = invoke("project_delete", to_compact(OJson{{"projectId", p}}));
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_EQ(twice.out, R"({"code":"project_not_found","message":"项目不存在或已被删除。"})");
  EXPECT_EQ(invoke("project_delete", R"({"projectId":""})").out,
            R"({"code":"project_not_found","message":"项目不存在或已被删除。"})");
  // A missing argument is an error as well, but only the exit code is fixed here, not the text.
  EXPECT_EQ(invoke("project_delete", R"({})").exit_code, 1);
  (void)keep;
}

TEST_F(FileOps, ProjectDeleteRefusesASymlinkedFolderButDeletesTheRows) {
  const auto p = new_project("一");
  TempDir elsewhere;
  write_bytes(elsewhere.path() / "precious.wav", "RIFF");
  // The link needs its parent folder, which creating a project does not guarantee.
  fs::create_directories(root.root() / "projects");
  fs::create_directory_symlink(elsewhere.path(), project_dir(p));

  // The command succeeds although the folder stays: the rows are deleted, and the refusal shows up
  // only as a warning in the log.
  EXPECT_EQ(invoke("project_delete", to_compact(OJson{{"projectId", p}})).out, "null");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM projects"), "0");
  // is_symlink looks at the link itself. An exists check would follow it and say nothing about
  // whether the link was replaced.
  EXPECT_TRUE(fs::is_symlink(project_dir(p)));
  EXPECT_EQ(read_bytes(elsewhere.path() / "precious.wav"), "RIFF");
  EXPECT_NE(desktop_log().find("WARN project_storage_cleanup project_id=" + p +
                               " 拒绝删除：项目目录为符号链接，请先移除链接。"),
            std::string::npos)
      << desktop_log();
}

// ------------------------------------------------------- rename, metadata

TEST_F(FileOps, RenameProjectAndMetadata) {
  const auto p = new_project("旧名");
  // A name of plain and ideographic spaces is empty once trimmed.
  const auto blank = invoke("rename_project", to_compact(OJson{{"projectId", p}, {"name", " \u3000 "}}));
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(blank.out, R"({"code":"empty_project_name","message":"项目名称不能为空。"})");

  const auto renamed = ok("rename_project", to_compact(OJson{{"projectId", p}, {"name", "  Oral history 2024  "}}));
  EXPECT_EQ(renamed["name"], "Oral history 2024");

  // Fills all five fields first, so that the next call can show what happens to those it leaves
  // out.
  ok("update_project_metadata", to_compact(OJson{{"projectId", p}, {"narrator", "甲"}, {"recordedAt", "2024"},
                                                 {"location", "村口"}, {"subject", "往事"}, {"transcriber", "乙"}}));
  const auto only = ok("update_project_metadata",
                       to_compact(OJson{{"projectId", p}, {"narrator", " 张三 "}, {"location", "   "}}));
  EXPECT_EQ(only["narrator"], "张三");
  // An update replaces the whole set: omitted fields and the blank location are cleared, and the
  // reply drops their keys instead of sending null.
  for (const char* gone : {"recorded_at", "location", "subject", "transcriber"}) EXPECT_FALSE(only.contains(gone));
  // quote() shows that the cleared columns hold NULL and not an empty text.
  EXPECT_EQ(sqlite("SELECT narrator, quote(recorded_at), quote(location), quote(subject), quote(transcriber) FROM "
                   "projects"),
            "张三|NULL|NULL|NULL|NULL");

  const auto missing = invoke("update_project_metadata", R"({"projectId":"abc"})");
  EXPECT_EQ(missing.out, R"({"code":"project_not_found_by_id","message":"项目不存在：abc"})");
  EXPECT_EQ(invoke("rename_project", R"({"projectId":"abc","name":"x"})").out,
            R"({"code":"project_not_found_by_id","message":"项目不存在：abc"})");
  // A malformed argument is the layer's plain text, before anything changes.
  const auto bad = invoke("update_project_metadata", to_compact(OJson{{"projectId", p}, {"recordedAt", 2024}}));
  EXPECT_EQ(bad.exit_code, 1);
  // A leading quote means that the reply is a bare JSON string, not an object with a code.
  EXPECT_EQ(bad.out.front(), '"');
  // The bad request has no narrator, so running it would have cleared this one. The name still
  // being there proves that nothing was written.
  EXPECT_EQ(sqlite("SELECT narrator FROM projects"), "张三");
}

// ----------------------------------------------------------------- search

TEST_F(FileOps, SearchSnippetEscapingAndMatchedField) {
  const auto p = new_project("访谈项目");
  add_file("f1", p, "50% done.wav");
  add_file("f2", p, "500 done.wav");
  // Makes f2 the newer file, which settles the order in the narrator search below.
  sqlite("UPDATE files SET updated_at_ms = 2 WHERE id = 'f2'");
  std::string sentence;
  // Puts the two searched characters at positions 50 and 51 of 100, far enough from both ends for
  // the snippet to be cut on each side.
  for (int i = 0; i < 100; ++i) sentence += (i == 50 ? "槐" : i == 51 ? "树" : "字");
  sqlite("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES ('f1', 'u', 3, 1.5, 2.5, '" +
         sentence + "'), ('f2', 'v', 0, 0, 1, '50%折扣'), ('f2', 'w', 1, 1, 2, '500元')");

  const auto files = ok("welcome_search_files", R"({"query":" 50% "})");
  // As a LIKE wildcard, "%" would also match "500 done.wav". One hit shows that it is taken
  // literally, and that the spaces around the query are trimmed.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(to_compact(files[0]), R"({"project_id":")" + p +
                                      R"(","project_name":"访谈项目","file_id":"f1","file_name":"50% done.wav",)"
                                      R"("updated_at_ms":1,"matched_field":"file_name"})");
  EXPECT_EQ(ok("welcome_search_files", R"({"query":"a_b"})").size(), 0u);

  const auto content = ok("welcome_search_content", R"({"query":"槐树"})");
  ASSERT_EQ(content.size(), 1u);
  std::string window;
  // The window runs from 26 to 75: 24 characters, the 2 that match, and 24 more. The offsets count
  // characters of the snippet including its leading ellipsis, so the match starts at 1 + 24 = 25
  // and ends before 27.
  for (int i = 26; i < 76; ++i) window += (i == 50 ? "槐" : i == 51 ? "树" : "字");
  EXPECT_EQ(to_compact(content[0]), R"({"project_id":")" + p +
                                        R"(","project_name":"访谈项目","file_id":"f1","file_name":"50% done.wav",)"
                                        R"("segment_idx":3,"start_sec":1.5,"end_sec":2.5,"snippet":"…)" +
                                        window + R"(…","char_start":25,"char_end":27})");
  const auto percent = ok("welcome_search_content", R"({"query":"50%"})");
  ASSERT_EQ(percent.size(), 1u);
  // A text that fits the window is returned whole, without ellipses.
  EXPECT_EQ(percent[0]["snippet"], "50%折扣");

  // The project's narrator lists both files, newest first.
  ok("update_project_metadata", to_compact(OJson{{"projectId", p}, {"narrator", "Zhang San"}}));
  // The stored narrator has a capital Z, so this match also ignores case.
  const auto by_narrator = ok("welcome_search_files", R"({"query":"zhang"})");
  ASSERT_EQ(by_narrator.size(), 2u);
  EXPECT_EQ(by_narrator[0]["file_id"], "f2");
  EXPECT_EQ(by_narrator[1]["matched_field"], "narrator");

  EXPECT_EQ(ok("welcome_search_content", R"({"query":"  "})").size(), 0u);
  // The character does occur in the data, so the empty result comes from the limit: 0 is valid and
  // asks for nothing.
  EXPECT_EQ(ok("welcome_search_content", R"({"query":"字","limit":0})").size(), 0u);
  EXPECT_EQ(invoke("welcome_search_files", R"({"query":"a","limit":-1})").exit_code, 1);
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. It has to be refused, not wrapped
  // round to 0.
  EXPECT_EQ(invoke("welcome_search_files", R"({"query":"a","limit":4294967296})").exit_code, 1);
}

// ----------------------------------------------------- reveal and pickers

class Desktop : public FileOps {
 protected:
  Desktop() {
    opener_ = tools_.path() / "opener.sh";
    velto::testing::write_script(opener_, "printf '%s\\n' \"$@\" >> '" + (tools_.path() / "opened").string() + "'");
  }
  Env opener_env() const { return {{"VELTO_OPENER", opener_.string()}}; }
  // Arguments the opener was given so far; it runs detached, so wait for
  // the expected count.
  std::vector<std::string> opened(std::size_t count) const {
    // Polls up to 100 times with 50 ms between reads, about 5 seconds in all. On timeout it
    // returns what has arrived, so the caller's comparison fails instead of hanging.
    std::vector<std::string> lines;
    for (int i = 0; i < 100 && lines.size() < count; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The whole file is read again on each pass, so lines from the last pass must go first.
      lines.clear();
      std::istringstream in(read_bytes(tools_.path() / "opened"));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    return lines;
  }
  // One line answers one dialog: "cancel", a path, or several paths separated by tabs. Calling it
  // again replaces the file and so starts a new queue.
  Env script(const std::string& answers) {
    write_bytes(tools_.path() / "dialogs", answers);
    return {{"VELTO_DIALOG_SCRIPT", (tools_.path() / "dialogs").string()}};
  }

  TempDir tools_;
  fs::path opener_;
};

TEST_F(Desktop, RevealOpensTheFolderWhereTheProjectsFilesAre) {
  const auto p = new_project("一");
  EXPECT_EQ(invoke("reveal_project_in_file_manager", to_compact(OJson{{"projectId", p}}), opener_env()).out, "null");
  EXPECT_EQ(opened(1), std::vector<std::string>{project_dir(p).string()});
  // Nothing had been stored in the project yet, so the command has to create the folder before
  // opening it.
  EXPECT_TRUE(fs::is_directory(project_dir(p)));

  const auto unknown = invoke("reveal_project_in_file_manager", R"({"projectId":"nope"})", opener_env());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, R"("项目不存在。")");
  // The id is checked first; an unknown one must not leave a folder behind.
  EXPECT_FALSE(fs::exists(root.root() / "projects" / "nope"));

  // A recording shows its folder; a text file its project's folder.
  add_file("f1", p, "a.wav", "f1.wav");
  add_file("f2", p, "b.txt");
  EXPECT_EQ(invoke("reveal_file_in_file_manager", R"({"fileId":"f1"})", opener_env()).out, "null");
  EXPECT_EQ(invoke("reveal_file_in_file_manager", R"({"fileId":"f2"})", opener_env()).out, "null");
  EXPECT_EQ(invoke("reveal_file_in_file_manager", R"({"fileId":"nope"})", opener_env()).out, R"("文件不存在。")");
  // A recording gone from disk: its project's folder instead; and the data folder.
  fs::remove(project_dir(p) / "f1.wav");
  EXPECT_EQ(invoke("reveal_file_in_file_manager", R"({"fileId":"f1"})", opener_env()).out, "null");
  EXPECT_EQ(invoke("open_app_data_folder", "{}", opener_env()).out, "null");
  // Openers run detached: compare what they were given, not their order.
  auto five = opened(5);
  std::sort(five.begin(), five.end());
  auto expected = std::vector<std::string>(4, project_dir(p).string());
  expected.push_back(root.root().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(five, expected);

  // With a separate media base folder the project's files live there.
  TempDir media;
  write_bytes(root.root() / "prefs" / "media_base_dir.txt", media.path().string() + "\n");
  EXPECT_EQ(invoke("reveal_project_in_file_manager", to_compact(OJson{{"projectId", p}}), opener_env()).out, "null");
  const auto all = opened(6);
  ASSERT_EQ(all.size(), 6u);
  // The path is given in resolved form, so the temporary folder is made canonical before
  // comparing. Counting avoids relying on the order of detached openers.
  EXPECT_EQ(std::count(all.begin(), all.end(), (fs::canonical(media.path()) / "projects" / p).string()), 1);
}

TEST_F(Desktop, PickersFollowTheQueuedAnswers) {
  // One queue for all the steps below. The last entry holds two bytes that are never valid in
  // UTF-8; the dot after them also ends the hex escape.
  auto env = script("cancel\n/music/a b.wav\t/music/c.mp3\n/texts/t.srt\ncancel\n/bad/\xff\xfe.wav\n");
  struct Step {
    std::string cmd;
    int exit_code;
    std::string out;
  } steps[] = {
      {"pick_audio_paths", 0, "[]"},
      {"pick_audio_paths", 0, R"(["/music/a b.wav","/music/c.mp3"])"},
      {"pick_text_path", 0, R"("/texts/t.srt")"},
      {"pick_audio_path", 0, "null"},
      {"pick_audio_path", 1,
       R"("所选路径含有无法识别的字符（不是有效的 UTF-8 编码），无法使用：/bad/��.wav。请在文件管理器中重命名后重试。")"},
      // The queue is empty: answered as cancelled, with a WARN line.
      {"pick_text_path", 0, "null"},
  };
  // Order matters: the steps share one queue although they run in separate processes, so the place
  // in it has to outlast a process. A cancel gives an empty list from the multiple picker and null
  // from the single ones.
  for (const auto& s : steps) {
    const auto r = invoke(s.cmd, "{}", env);
    EXPECT_EQ(r.exit_code, s.exit_code) << s.cmd;
    EXPECT_EQ(r.out, s.out) << s.cmd;
  }
  EXPECT_NE(desktop_log().find("WARN file_dialog unavailable, answered as cancelled: dialog script"), std::string::npos);

  // No display and no script: cancelled, never an error.
  EXPECT_EQ(invoke("pick_media_base_dir_preview", "{}").out, "null");
  EXPECT_NE(desktop_log().find("no display"), std::string::npos);
  // The space after the path is trimmed from the answer. With no files in the database, nothing
  // would need relocating.
  const auto preview = invoke("pick_media_base_dir_preview", "{}", script("/media/new \n"));
  EXPECT_EQ(preview.out, R"({"path":"/media/new","summary":{"fileCount":0,"projectCount":0,"needsRelocate":false}})");
  const auto p = new_project("一");
  add_file("f1", p, "a.wav", "f1.wav");
  add_file("f2", p, "b.wav", "f2.wav");
  add_file("f3", p, "c.txt");
  // Only the two files with recordings are counted, both in one project; the text file adds
  // nothing. Having recordings turns needsRelocate on.
  EXPECT_EQ(invoke("pick_media_base_dir_preview", "{}", script("/media/new\n")).out,
            R"({"path":"/media/new","summary":{"fileCount":2,"projectCount":1,"needsRelocate":true}})");
}

}  // namespace

// The project commands through the real binary: `velto-desktop invoke`
// against a temporary data root, rows inserted and checked with the sqlite3
// program, recordings made with ffmpeg.
#include "core/json.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

using namespace velto;
using velto::testing::DataRoot;
using velto::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The exit code starts at -1, so a result that was never filled in cannot pass for a successful
// run.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end and collects its output. If the run itself fails, the reason is put in
// err with exit code -1, so a test that checks the exit code and prints err shows the cause.
Outcome run(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& env = {},
            std::optional<std::string> input = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.env = env;
  o.stdin_data = std::move(input);
  // This must stay above the 100 s bound of the hanging ffprobe test. With a shorter limit that
  // run could be cut off here before the test can judge its duration.
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  if (!r) return {-1, "", r.error()};
  return {r->exit_code, r->out, r->err};
}

// Programs end their output with a line break. Removing it lets the tests compare whole answers
// with plain strings.
std::string trim_nl(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// gtest builds a new fixture for each test, so every test starts with its own data root and an
// empty list of events.
class Cli : public ::testing::Test {
 protected:
  // Starts a new process for each command, so one call can affect the next only through what was
  // stored in the data root. Extra variables come from the caller, and the data root is added to
  // them here.
  Outcome invoke(const std::string& cmd, const std::string& args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("XDG_DATA_HOME", root.xdg().string());
    auto r = run({std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop", "invoke", cmd, args}, env);
    r.out = trim_nl(r.out);
    return r;
  }

  // One process, one request per line; answers {"ok":…} or {"err":…} per
  // line. Events come as lines of their own and are kept in `events`.
  std::vector<OJson> invoke_lines(const std::vector<OJson>& requests) {
    // Each request must fit on one line, since the line break is what separates requests. Compact
    // output ensures this, because JSON escapes line breaks inside strings.
    std::string input;
    for (const auto& r : requests) input += to_compact(r) + "\n";
    auto r = run({std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop", "invoke", "-"},
                 {{"XDG_DATA_HOME", root.xdg().string()}}, input);
    // A non-fatal check is used because this method returns a value. The lines that did arrive are
    // still read after a failure, so a caller should check the number of replies before it relies
    // on them.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<OJson> out;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
      OJson j = OJson::parse(l);
      // Replies and events share the same output. Sorting them out here keeps reply n matched to
      // request n, wherever the events appear between them.
      if (j.is_object() && j.contains("type") && j["type"] == "event") {
        events.push_back(std::move(j));
      } else {
        out.push_back(std::move(j));
      }
    }
    return out;
  }
  // The events of successive calls add up. A test that looks at one step must clear the list
  // before it.
  std::vector<OJson> events;

  // Uses the sqlite3 program instead of the application's own code, so the checks see what is
  // really stored. Its default output puts "|" between columns and a line break between rows, and
  // the expected strings are written in that form.
  std::string sqlite(const std::string& sql) {
    auto r = run({"sqlite3", root.state().db_path.string(), sql});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return trim_nl(r.out);
  }

  std::string desktop_log() {
    // If the log does not exist the stream fails to open and the result is an empty string, so a
    // search for a line fails in the test instead of stopping it.
    std::ifstream in(root.root() / "logs" / "desktop.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Project p, and file f whose recording (when given) lies in p's folder.
  void add_file(const std::string& file, std::optional<double> recording_sec) {
    // The project may already exist from an earlier call in the same test, and OR IGNORE makes
    // adding a second file possible.
    sqlite("INSERT OR IGNORE INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', '项目', 1, 1)");
    // This holds a piece of SQL, not a plain value: either the bare word NULL or a path that
    // already has its quotes. It is therefore inserted below without further quoting.
    std::string audio = "NULL";
    if (recording_sec) {
      velto::testing::make_recording(root.root() / "projects" / "p" / (file + ".wav"), *recording_sec);
      audio = "'projects/p/" + file + ".wav'";
    }
    // The id also serves as the file's name and as the stem of its recording. With a recording the
    // type is "paired", without one it is "text".
    sqlite("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES ('" +
           file + "', 'p', '" + file + "', '" + (recording_sec ? "paired" : "text") + "', " + audio + ", 1, 1)");
  }

  DataRoot root;
};

// Fills in only the basic members. Optional ones such as kind are left out, so a test that needs
// them adds them to the result.
OJson segment(const std::string& uid, int idx, const std::string& text, double start, double end) {
  OJson s = OJson::object();
  s["uid"] = uid;
  s["idx"] = idx;
  s["start_sec"] = start;
  s["end_sec"] = end;
  s["text"] = text;
  return s;
}

// Builds a full request line for the many-requests mode. Tests that start one process per command
// take only its args member and pass the command name separately.
OJson save_request(const std::string& file, const OJson& segments) {
  OJson args = OJson::object();
  args["fileId"] = file;
  args["segments"] = segments;
  OJson r = OJson::object();
  r["cmd"] = "file_save_segments";
  r["args"] = args;
  return r;
}

// A process that is gone, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
  // answers, so its state has to be read from /proc.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the last one is searched for. In "123 (sleep) Z 1" the state letter is two characters after
  // it.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

TEST_F(Cli, DominantSpanOfAHundredSecondRecordingIsDroppedOnSave) {
  add_file("f", 100.0);
  OJson speech = segment("s", 1, "讲话", 0, 100);
  // The kind is what protects this segment. It spans the whole 100 s, more than the 90 s segment
  // that is dropped, and still stays.
  speech["kind"] = "speech";
  OJson whole = segment("w", 0, "整段", 0, 90);
  const auto r = invoke("file_save_segments", to_compact(save_request("f", OJson::array({whole, speech}))["args"]));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null");
  // The speech segment was sent with position 1 and is stored with 0, so positions are renumbered
  // after the dropped segment is taken out.
  EXPECT_EQ(sqlite("SELECT uid, idx, kind, start_sec, end_sec FROM segments WHERE file_id = 'f'"),
            "s|0|speech|0.0|100.0");
  EXPECT_NE(desktop_log().find("INFO save_segments filtered dominant spans removed=1 file_id=f"), std::string::npos);
  // The history counts the one segment that was stored, not the two that were sent. A single row
  // in the answer also shows that the save made just one history entry.
  EXPECT_EQ(sqlite("SELECT json_extract(detail, '$.count') FROM edit_log"), "1");
}

TEST_F(Cli, ThirtyOneSavesThenRestore) {
  add_file("f", std::nullopt);
  std::vector<OJson> requests;
  for (int i = 0; i < 31; ++i) {
    // Each save has its own text, and the uid of the second segment cycles through b0, b1 and b2,
    // so every version differs from the one before and can be recognised after a restore.
    requests.push_back(save_request("f", OJson::array({segment("a", 0, "版本 " + std::to_string(i), 0, 1),
                                                       segment("b" + std::to_string(i % 3), 1, "b", 1, 2)})));
  }
  const auto replies = invoke_lines(requests);
  ASSERT_EQ(replies.size(), 31u);
  for (const auto& r : replies) EXPECT_EQ(to_compact(r), R"({"ok":null})");

  auto listed = invoke("project_list_edit_log", R"({"projectId":"p","limit":100})");
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  const auto entries = OJson::parse(listed.out);
  ASSERT_EQ(entries.size(), 31u);
  // The list is newest first. Only the 30 newest entries keep a snapshot; the oldest loses its
  // snapshot but its history row stays, so all 31 are still listed.
  for (std::size_t i = 0; i < 30; ++i) EXPECT_TRUE(entries[i]["has_snapshot"].get<bool>()) << i;
  EXPECT_FALSE(entries[30]["has_snapshot"].get<bool>());
  EXPECT_EQ(entries[0]["kind"], "save_segments");

  const auto oldest = entries[30]["id"].get<std::int64_t>();
  // Without a snapshot there is nothing to restore. The command fails, and the count below shows
  // that the refused attempt left no history entry.
  auto refused = invoke("file_restore_segments_from_edit_log", R"({"fileId":"f","editLogId":)" + std::to_string(oldest) + "}");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, R"("Query returned no rows")");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM edit_log"), "31");

  // Entry of the 5th save: "版本 4" with b1.
  const auto fifth = entries[26]["id"].get<std::int64_t>();
  // Index 26 of a newest-first list of 31 is the save with i = 4. Its text is 版本 4 and its second
  // uid is b1, since 4 % 3 is 1.
  auto restored = invoke("file_restore_segments_from_edit_log", R"({"fileId":"f","editLogId":)" + std::to_string(fifth) + "}");
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  EXPECT_EQ(restored.out, "null");
  EXPECT_EQ(sqlite("SELECT uid || ':' || idx || ':' || text FROM segments WHERE file_id = 'f' ORDER BY idx"),
            "a:0:版本 4\nb1:1:b");
  // A restore is recorded as a new entry that points to its source. The summary compares the state
  // just before it, 版本 30 from the last save, with the restored text.
  EXPECT_EQ(sqlite("SELECT kind, json_extract(detail, '$.source_edit_log_id'), json_extract(detail, '$.summary') "
                   "FROM edit_log ORDER BY id DESC LIMIT 1"),
            "restore_from_edit_log|" + std::to_string(fifth) + "|恢复：语段 1：「版本 30」→「版本 4」 等 2 处正文");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM edit_log_snapshots WHERE edit_log_id = (SELECT MAX(id) FROM edit_log)"), "1");
  // The restore added a snapshot of its own, yet the total for the file is still 30, so an older
  // one was dropped to make room.
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM edit_log_snapshots WHERE file_id = 'f'"), "30");
}

TEST_F(Cli, LoadFileAnswersInOrderWithProbedDuration) {
  add_file("f", 3.2);
  // A uid of ideographic spaces: blank for the application, but not for
  // SQL's TRIM, so the start-up migration leaves it stored as it is.
  sqlite("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, detail, kind, annotation) VALUES "
         "('f', '\u3000\u3000', 0, 0, 1.5, '一', '', ' ', ''), ('f', 'u2', 1, 1.5, 3, '二', 'x', 'speech', '注')");
  const auto r = invoke("load_file", R"({"fileId":"f"})");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // E38080 is U+3000 in UTF-8. The row still holds both characters after the load, while the
  // answer checked below gives null for this uid.
  EXPECT_EQ(sqlite("SELECT hex(uid) FROM segments WHERE idx = 0"), "E38080E38080");
  const auto detail = OJson::parse(r.out);
  // The order of the members is part of the answer's shape, so the keys are collected in the order
  // they appear and compared as a list.
  std::vector<std::string> keys;
  for (const auto& [k, _] : detail.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "name", "file_type", "audio_path", "duration_sec",
                                            "segments", "created_at_ms", "updated_at_ms"}));
  // The row was inserted without a duration. Loading measures the recording, answers the value and
  // also stores it, so all three numbers must be exactly equal.
  const double probed = velto::testing::ffprobe_duration(root.root() / "projects" / "p" / "f.wav");
  EXPECT_EQ(detail["duration_sec"].get<double>(), probed);
  EXPECT_EQ(std::stod(sqlite("SELECT duration_sec FROM files WHERE id = 'f'")), probed);
  // Answered absolute (the page reads it by that address); stored as it was.
  const auto canonical_root = fs::canonical(root.root());
  EXPECT_EQ(detail["audio_path"], (canonical_root / "projects/p/f.wav").string());
  EXPECT_EQ(sqlite("SELECT audio_path FROM files WHERE id = 'f'"), "projects/p/f.wav");
  // Blank detail and kind are answered as null, but a blank annotation is left out altogether; the
  // second segment shows where it stands when it has text.
  const std::string first_segment =
      R"({"uid":null,"idx":0,"start_sec":0.0,"end_sec":1.5,"text":"一","confidence":null,"low_confidence":false,)"
      R"("detail":null,"kind":null,"text_stage":"auto_transcribe","frozen":false})";
  const std::string second_segment =
      R"({"uid":"u2","idx":1,"start_sec":1.5,"end_sec":3.0,"text":"二","confidence":null,"low_confidence":false,)"
      R"("detail":"x","kind":"speech","text_stage":"auto_transcribe","annotation":"注","frozen":false})";
  // The raw text is searched instead of parsed JSON, so member order and number forms such as 0.0
  // are checked as well.
  EXPECT_NE(r.out.find(R"("segments":[)" + first_segment + "," + second_segment + "]"), std::string::npos) << r.out;

  // A text file without a recording: null path and duration.
  add_file("t", std::nullopt);
  const auto t = invoke("load_file", R"({"fileId":"t"})");
  EXPECT_TRUE(t.out.starts_with(
      R"({"id":"t","project_id":"p","name":"t","file_type":"text","audio_path":null,"duration_sec":null,"segments":[],)"))
      << t.out;
  // A recording gone from disk still answers where it belongs; a blank
  // stored path answers none.
  sqlite("INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES "
         "('g', 'p', 'g', 'paired', 'projects/p/gone.wav', 1, 1), ('b', 'p', 'b', 'paired', '  ', 1, 1)");
  EXPECT_EQ(OJson::parse(invoke("load_file", R"({"fileId":"g"})").out)["audio_path"],
            (canonical_root / "projects/p/gone.wav").string());
  EXPECT_TRUE(OJson::parse(invoke("load_file", R"({"fileId":"b"})").out)["audio_path"].is_null());
  // An unknown id fails with exit code 1, and the message is itself a JSON string, hence the
  // quotes in the expected text.
  const auto missing = invoke("load_file", R"({"fileId":"nope"})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, R"("Query returned no rows")");
}

// Every page learns of every write of a file's segments, in the order of
// the writes, with the history row that holds the written version.
TEST_F(Cli, SegmentWritesAreAnnouncedInOrderWithTheirHistoryRow) {
  add_file("f", std::nullopt);
  add_file("g", std::nullopt);
  // The third request names a file that does not exist. It must answer with an error and send no
  // event, while the save after it still works in the same process.
  const auto replies = invoke_lines({save_request("f", OJson::array({segment("a", 0, "一", 0, 1)})),
                                     save_request("g", OJson::array({segment("b", 0, "二", 0, 1)})),
                                     save_request("none", OJson::array()),
                                     save_request("f", OJson::array({segment("a", 0, "三", 0, 1)}))});
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_TRUE(replies[2].contains("err"));
  // Turns each event into one line of file, history id, project and origin. These requests name no
  // origin, so it is expected to be present and empty.
  const auto announced = [&] {
    std::string out;
    for (const auto& e : events) {
      EXPECT_EQ(e["event"], "file-segments-saved");
      const auto& p = e["payload"];
      out += p["fileId"].get<std::string>() + ":" + std::to_string(p["editLogId"].get<std::int64_t>()) + ":" +
             p["projectId"].get<std::string>() + ":" + p["origin"].get<std::string>() + "\n";
    }
    return out;
  };
  // The inner query fixes the order of the ids before they are joined, so the first id belongs to
  // the first successful save. The failed save left no row, which is why three ids are read.
  const auto ids = sqlite("SELECT group_concat(id, ' ') FROM (SELECT id FROM edit_log ORDER BY id)");
  std::istringstream in(ids);
  std::string first, second, third;
  in >> first >> second >> third;
  EXPECT_EQ(announced(), "f:" + first + ":p:\ng:" + second + ":p:\nf:" + third + ":p:\n");

  events.clear();
  OJson restore = OJson::object();
  restore["cmd"] = "file_restore_segments_from_edit_log";
  restore["args"] = OJson::parse(R"({"fileId":"f","editLogId":)" + first + "}");
  ASSERT_EQ(to_compact(invoke_lines({restore}).at(0)), R"({"ok":null})");
  // The announced id is that of the new entry written by the restore, not of the entry it was
  // restored from.
  EXPECT_EQ(announced(), "f:" + sqlite("SELECT MAX(id) FROM edit_log") + ":p:\n");

  // A save that keeps its page's version over other pages' saved segments names each of those saves
  // (plain page ids only); the older single form still names one.
  events.clear();
  // Three claims are sent. The first is complete and comes back as it is. The second has a page id
  // with characters that are not allowed and is dropped. The third lacks its history id and uids
  // and is answered with null and an empty list.
  auto keeping = save_request("f", OJson::array({segment("a", 0, "四", 0, 1)}));
  keeping["args"]["replacedSaves"] = OJson::parse(R"([{"page":"page-2","editLogId":)" + third +
                                                  R"(,"uids":["a"]},{"page":"<b>","uids":["a"]},{"page":"page-3"}])");
  auto single = save_request("f", OJson::array({segment("a", 0, "五", 0, 1)}));
  single["args"]["replacedPage"] = "page-2";
  // The id was read from sqlite3 as text and must be turned into a number, because the request has
  // to carry it as a JSON number.
  single["args"]["replacedEditLogId"] = std::stoll(third);
  single["args"]["replacedUids"] = OJson::array({"a"});
  // Copied after the older fields are filled in, so the only difference from the request before is
  // the page id that is not allowed.
  auto foreign = single;
  foreign["args"]["replacedPage"] = "<b>";
  ASSERT_EQ(invoke_lines({keeping, single, foreign}).size(), 3u);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(to_compact(events[0]["payload"]["replacedSaves"]),
            R"([{"editLogId":)" + third + R"(,"page":"page-2","uids":["a"]},{"editLogId":null,"page":"page-3","uids":[]}])");
  EXPECT_EQ(to_compact(events[1]["payload"]["replacedSaves"]), R"([{"editLogId":)" + third + R"(,"page":"page-2","uids":["a"]}])");
  // When no valid claim is left the member is missing altogether, not sent as an empty list.
  EXPECT_FALSE(events[2]["payload"].contains("replacedSaves"));
}

// Each announcement names the segments its write added, changed or removed
// (a move to another position alone is no change), so a page knows which
// page last wrote each segment.
TEST_F(Cli, SegmentWritesNameTheSegmentsTheyChanged) {
  add_file("f", std::nullopt);
  // Saves a list and returns the uids its event names. They are sorted, so the check does not
  // depend on the order in which the event lists them.
  const auto changed = [&](const OJson& list) {
    events.clear();
    EXPECT_EQ(invoke_lines({save_request("f", list)}).size(), 1u);
    EXPECT_EQ(events.size(), 1u);
    // The check above does not stop the function, and reading the first element of an empty list
    // would be undefined behaviour.
    if (events.empty()) return std::string();
    auto uids = events[0]["payload"]["changedUids"].get<std::vector<std::string>>();
    std::sort(uids.begin(), uids.end());
    return to_compact(OJson(uids));
  };
  EXPECT_EQ(changed(OJson::array({segment("a", 0, "一", 0.5, 1), segment("b", 1, "二", 1, 2)})), R"(["a","b"])");
  // Saving the same list again still sends an event, but with no uids in it.
  EXPECT_EQ(changed(OJson::array({segment("a", 0, "一", 0.5, 1), segment("b", 1, "二", 1, 2)})), "[]");
  // a moves down a row unchanged; n is new, b's text changes.
  EXPECT_EQ(changed(OJson::array({segment("n", 0, "新", 0, 0.5), segment("a", 1, "一", 0.5, 1), segment("b", 2, "二改", 1, 2)})),
            R"(["b","n"])");
  // a moves back up; n and b go.
  EXPECT_EQ(changed(OJson::array({segment("a", 0, "一", 0.5, 1)})), R"(["b","n"])");
}

TEST_F(Cli, SamePositionTwiceChangesNothing) {
  add_file("f", std::nullopt);
  ASSERT_EQ(invoke("file_save_segments", to_compact(save_request("f", OJson::array({segment("a", 0, "A", 0, 1)}))["args"]))
                .exit_code,
            0);
  // Collects everything a save could touch: segments, history, snapshots and the update times of
  // file and project. One comparison then shows whether the failed save left a trace.
  const std::string dump_sql =
      "SELECT group_concat(uid || ':' || idx || ':' || text, ';') FROM segments; SELECT COUNT(*) FROM edit_log; "
      "SELECT COUNT(*) FROM edit_log_snapshots; SELECT updated_at_ms FROM files; SELECT updated_at_ms FROM projects;";
  const auto before = sqlite(dump_sql);
  // The second list also changes the text of a to A2. If the rows were written outside one
  // transaction, that change would remain after b fails on the same position.
  const auto r = invoke("file_save_segments",
                        to_compact(save_request("f", OJson::array({segment("a", 0, "A2", 0, 1), segment("b", 0, "B", 1, 2)}))["args"]));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, R"("UNIQUE constraint failed: segments.file_id, segments.idx")");
  EXPECT_EQ(sqlite(dump_sql), before);
}

TEST_F(Cli, CommandsDecodeTheirArgumentsAndAnswerInTheirShapes) {
  const auto created = invoke("create_empty_project", R"({"name":" 新项目 "})");
  ASSERT_EQ(created.exit_code, 0) << created.out;
  const auto project = OJson::parse(created.out);
  // The name is stored as given: the spaces around it are kept.
  EXPECT_EQ(project["name"], " 新项目 ");
  const auto id = project["id"].get<std::string>();
  // Loading must give exactly the same text as creating did, so both commands share one answer
  // shape, including order and times.
  EXPECT_EQ(invoke("project_load", R"({"projectId":")" + id + R"("})").out, created.out);
  EXPECT_EQ(invoke("list_files", R"({"projectId":")" + id + R"("})").out, "[]");
  // Only the start of the answer is compared, because the members after file_count are not fixed
  // here.
  EXPECT_TRUE(invoke("project_list", "{}").out.starts_with(R"([{"id":")" + id + R"(","name":" 新项目 ","file_count":0,)"));
  EXPECT_EQ(invoke("project_record_edit_log", R"({"projectId":")" + id + R"(","kind":"export_llm_polish","detail":"{}"})").out,
            "null");

  // A missing key, a null and a wrong type each have their own message, which names both the
  // argument and the command. Nested lists report the missing field, and a numeric string is not
  // converted to a number. The last two calls decode correctly and fail only in the database, so
  // their messages have no such prefix.
  const std::pair<std::pair<const char*, const char*>, const char*> rejected[] = {
      {{"list_files", "{}"}, R"("invalid args `projectId` for command `list_files`: command list_files missing required key projectId")"},
      {{"list_files", R"({"projectId":null})"},
       R"("invalid args `projectId` for command `list_files`: invalid type: null, expected a string")"},
      {{"file_save_segments", R"({"segments":[]})"},
       R"("invalid args `fileId` for command `file_save_segments`: command file_save_segments missing required key fileId")"},
      {{"file_save_segments", R"({"fileId":"f","segments":[{"idx":0,"start_sec":0,"end_sec":1}]})"},
       R"("invalid args `segments` for command `file_save_segments`: missing field `text`")"},
      {{"file_save_segments", R"({"fileId":"f","segments":[],"explicitPairs":[{"beforeText":"a"}]})"},
       R"("invalid args `explicitPairs` for command `file_save_segments`: missing field `afterText`")"},
      {{"project_list_edit_log", R"({"projectId":"p","limit":"40"})"},
       R"("invalid args `limit` for command `project_list_edit_log`: invalid type: string \"40\", expected i64")"},
      {{"file_restore_segments_from_edit_log", R"({"fileId":"f","editLogId":"12"})"},
       R"("invalid args `editLogId` for command `file_restore_segments_from_edit_log`: invalid type: string \"12\", expected i64")"},
      {{"file_save_segments", R"({"fileId":"none","segments":[]})"}, R"("Query returned no rows")"},
      {{"project_record_edit_log", R"({"projectId":"none","kind":"k","detail":"d"})"}, R"("FOREIGN KEY constraint failed")"},
  };
  for (const auto& [call, answer] : rejected) {
    const auto r = invoke(call.first, call.second);
    EXPECT_EQ(r.exit_code, 1) << call.first << " " << call.second;
    EXPECT_EQ(r.out, answer) << call.first << " " << call.second;
  }
}

TEST_F(Cli, HangingFfprobeIsKilledAtItsLimit) {
  add_file("f", 1.0);
  TempDir scratch;
  const auto pids = scratch.path() / "pids";
  const auto fake = scratch.path() / "ffprobe";
  // The script notes its own process id, starts a child that sleeps, notes the child's id too and
  // then waits. Killing only the script would leave the child running, and the last check of this
  // test would find it.
  velto::testing::write_script(fake, "echo $$ > '" + pids.string() + "'\nsleep 600 &\necho $! >> '" + pids.string() +
                                         "'\nwait");
  const auto start = std::chrono::steady_clock::now();
  // The variable makes the application run the fake program in place of the real ffprobe.
  const auto r = invoke("load_file", R"({"fileId":"f"})", {{"VELTO_FFPROBE", fake.string()}});
  const auto took = std::chrono::steady_clock::now() - start;
  // A probe that runs out of time does not fail the load. The duration is answered as null, and
  // the database keeps no value either.
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Its 30 s limit, not the 600 s the fake would take: the bound sits far
  // from both, so a busy machine cannot move the verdict.
  EXPECT_LT(took, std::chrono::seconds(100));
  EXPECT_GE(took, std::chrono::seconds(29));
  EXPECT_NE(r.out.find(R"("duration_sec":null)"), std::string::npos) << r.out;
  EXPECT_EQ(sqlite("SELECT duration_sec IS NULL FROM files WHERE id = 'f'"), "1");
  std::ifstream in(pids);
  std::vector<pid_t> started;
  for (pid_t p; in >> p;) started.push_back(p);
  // Both ids must have been written, or the loop below could pass without looking at the child.
  ASSERT_EQ(started.size(), 2u);
  for (pid_t p : started) EXPECT_TRUE(process_gone(p)) << "process " << p << " still running";
}

TEST_F(Cli, SubtitleIntakeKeepsCuesWithoutNumbersAndRefusesFilesWithoutCues) {
  TempDir src;
  // Binary mode writes the text byte for byte, so the line breaks are exactly those given here.
  auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  // Neither cue has a number line, and the second has no spaces around its arrow. Both must still
  // be read.
  put(src.path() / "访谈.srt", "00:00:01,000 --> 00:00:02,500\n第一句\n\n00:00:03,000-->00:00:04,000\n第二句\n");
  put(src.path() / "prose.srt", "这是一段没有时间轴的文字。\n\n第二段。\n");
  // This file has a proper cue, but its times use a dot where SRT has a comma. It must fail with
  // an error about the times, not as a file without cues.
  put(src.path() / "dotted.srt", "1\n00:00:01.000 --> 00:00:02.000\na\n");

  const auto made = invoke("create_project_from_text", R"({"name":"访谈","srcPath":")" + (src.path() / "访谈.srt").string() + R"("})");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const auto project = OJson::parse(made.out)["id"].get<std::string>();
  // Positions start at 0 and the times are turned into seconds, so 00:00:02,500 is stored as 2.5.
  EXPECT_EQ(sqlite("SELECT idx, start_sec, end_sec, text FROM segments ORDER BY idx"),
            "0|1.0|2.5|第一句\n1|3.0|4.0|第二句");

  // What lies in the data root besides the database and the log.
  auto tree = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root.root())) {
      // Comparing by prefix also leaves out the files SQLite may keep beside the database, such as
      // its -wal and -shm files, which can come and go between the two listings.
      const auto rel = fs::relative(e.path(), root.root()).string();
      if (!rel.starts_with("velto.sqlite3") && !rel.starts_with("logs")) out.push_back(rel);
    }
    // The order in which a directory is walked is not specified, so the list is sorted to make two
    // listings comparable.
    std::sort(out.begin(), out.end());
    return out;
  };
  // Taken after the good import, so what that one created is part of the starting state.
  const auto before = tree();
  const std::string prose = (src.path() / "prose.srt").string();
  const std::string dotted = (src.path() / "dotted.srt").string();
  // The same prose is sent through all three ways in, and each must refuse it with the same
  // message. The last two aim at the existing project, so they could also damage its data.
  const std::pair<std::string, std::string> refused[] = {
      {"create_project_from_text", R"({"name":"散文","srcPath":")" + prose + R"("})"},
      {"import_text_to_project", R"({"projectId":")" + project + R"(","name":"散文","srcPath":")" + prose + R"("})"},
      {"import_transcript_to_project", R"({"projectId":")" + project + R"(","srcPath":")" + prose + R"("})"},
  };
  for (const auto& [cmd, args] : refused) {
    const auto r = invoke(cmd, args);
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_EQ(r.out, R"("字幕文件未解析到任何语段")") << cmd;
  }
  const auto bad_times = invoke("create_project_from_text", R"({"name":"点号","srcPath":")" + dotted + R"("})");
  EXPECT_EQ(bad_times.exit_code, 1);
  EXPECT_EQ(bad_times.out, R"("SRT 时间戳格式错误")");
  // One project, one file and two segments are exactly what the good import made, so the four
  // refused calls left no rows behind.
  EXPECT_EQ(sqlite("SELECT (SELECT count(*) FROM projects) || ' ' || (SELECT count(*) FROM files) || ' ' || "
                   "(SELECT count(*) FROM segments)"),
            "1 1 2");
  // Nothing may be left on disk either, such as a folder for a project that was not created or a
  // copy of a refused file.
  EXPECT_EQ(tree(), before);
}

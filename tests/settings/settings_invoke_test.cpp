// Settings profiles, the diagnostics bundle and the correction-memory export
// through the real executable: dialogs answered through the script seam,
// profiles read back by PyYAML, bundles checked with unzip, zipinfo and
// sqlite3, the database seeded by a Python writer that never checkpoints.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable. The start-up test copies the caller's
// environment from it.
extern char** environ;

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Runs an outside program for at most 60 seconds and returns its standard output. A failure is
// recorded with EXPECT, so the test goes on: a non-zero exit still returns what was printed, and a
// process that could not be run gives an empty string.
std::string tool(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.stdin_data = std::move(input);
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  return r ? r->out : "";
}

// Runs the real executable against a private data directory. GoogleTest builds a new fixture for
// each test, so tests share nothing, but several runs inside one test see the same database, saved
// keys and logs. The second directory holds the dialog script and the files that the dialogs name.
class SettingsInvoke : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir files;
  // Where the executable keeps its data below XDG_DATA_HOME; the tests reach its database and its
  // log through this path.
  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }

  // Writes one answer per line, either a path or "cancel". Answers are taken in order by the
  // commands that get as far as their dialog, so a call refused earlier uses none. Must come
  // before the run that needs the answers.
  void answer_dialogs(const std::vector<std::string>& answers) {
    std::string body;
    for (const auto& a : answers) body += a + "\n";
    write_file(files / "dialog", body);
  }
  // Sends all calls to one process, one JSON object per input line, and reads one reply per output
  // line, so out[i] belongs to calls[i]. A refused command is an "err" reply and not a failed
  // process, which is why the exit code must be 0 even when refusals are expected.
  std::vector<OJson> run(const std::vector<Json>& calls) {
    std::string in;
    for (const auto& c : calls) in += c.dump() + "\n";
    auto r = test::run_velto(xdg.path(), {"invoke", "-"}, in,
                             {{"VELTO_DIALOG_SCRIPT", (files / "dialog").string()}, {"VELTO_LLM_SECRET_FORCE_FILE", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<OJson> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(OJson::parse(line));
    EXPECT_EQ(out.size(), calls.size()) << r.out;
    return out;
  }
  static Json call(const std::string& cmd, const Json& args = Json::object()) { return {{"cmd", cmd}, {"args", args}}; }
};

// Five calls share three dialog answers. The first writes the target, the second is given the same
// path and refused because the file now exists, the third fails on its version before any dialog,
// the fourth takes "cancel" and replies null, and the fifth fails while its arguments are read.
TEST_F(SettingsInvoke, ProfileExportWritesYamlThatPyYamlReadsBackOnce) {
  // The prompt strings are ones that plain YAML would change: true would load as a boolean, 0123
  // as a number, an empty value as null, and text starting with a brace as a mapping. An unquoted
  // #3366ff would be a comment. The Chinese text has an indented second line that a block scalar
  // must keep.
  const Json profile = Json::parse(R"({
    "version": 2,
    "llm": {"provider_id": "deepseek", "base_url": "https://api.deepseek.com", "model": "deepseek-chat",
            "api_key_id": "ds-main",
            "prompt": {"stage_b_system": "true", "stage_b_instructions": "0123", "auto_punctuate_system": "",
                       "auto_punctuate_instructions": "第一行\n  缩进的第二行\n最后一行",
                       "export_polish_instructions": "{line_count} {batch_note} {rule_hints} {body}"}},
    "online_stt": {"enabled": true, "provider_id": "xunfei", "endpoint": "https://x.example", "app_key": "k1",
                   "api_key_id": "xf", "timeout_ms": 120000},
    "editor": {"tab_advance_loops_segment": true, "global_playback_rate": 1.25, "transcript_font_px": 16,
               "shell_theme": "dark", "accent_color": "#3366ff"},
    "local_asr": {"hub_model_id": "iic/SenseVoiceSmall", "recognition_language": "yue"}})");
  const fs::path target = files / "velto-profile.yaml";
  answer_dialogs({target.string(), target.string(), "cancel"});
  const Json invalid = {{"version", 3}, {"llm", profile["llm"]}};
  const auto out = run({call("export_settings_profile", {{"profile", profile}}),
                        call("export_settings_profile", {{"profile", {{"version", 1}}}}),
                        call("export_settings_profile", {{"profile", invalid}}),
                        call("export_settings_profile", {{"profile", profile}}),
                        call("export_settings_profile", {{"profile", {{"version", 1}, {"editor", Json::object()}}}})});
  EXPECT_EQ(out[0], OJson({{"ok", target.string()}}));
  EXPECT_EQ(out[1], OJson({{"err", "目标文件已存在，请另选文件名或先删除该文件。"}}));
  EXPECT_EQ(out[2], OJson({{"err", "仅支持导入 version=1 或 2 的 profile，当前为 3。"}}));
  EXPECT_EQ(out[3], OJson({{"ok", nullptr}})) << "the refused export must not have taken the dialog's answer";
  EXPECT_EQ(out[4], OJson({{"err", "invalid args `profile` for command `export_settings_profile`: unknown field "
                                   "`editor`, expected one of `version`, `llm`, `online_stt`"}}));

  // These fragments fix the quoting style itself. The "|-" form drops the final line break, which
  // fits because the text does not end in one.
  const std::string yaml = read_file(target);
  for (const char* written : {"stage_b_system: 'true'\n", "stage_b_instructions: '0123'\n",
                              "auto_punctuate_system: ''\n", "auto_punctuate_instructions: |-\n      第一行\n"}) {
    EXPECT_NE(yaml.find(written), std::string::npos) << written << "\n" << yaml;
  }
  // PyYAML serves as an independent reader, so a mistake shared by the program's own writer and
  // reader would still show. json.dumps escapes non-ASCII characters, so the output does not
  // depend on the locale of the Python process.
  const std::string loaded = tool({"python3", "-c",
                                   "import json,sys,yaml\n"
                                   "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))",
                                   target.string()});
  EXPECT_EQ(Json::parse(loaded), profile);
}

// Each import takes the next answer, so file number i, reply number i and the checks below must
// stay in the same order. Adding a case in the middle shifts all that follow.
TEST_F(SettingsInvoke, ProfileImportRefusesSecretsAndUnsafeYaml) {
  auto file = [&](const std::string& name, const std::string& body) {
    write_file(files / name, body);
    return (files / name).string();
  };
  // A named pipe without a writer. A plain blocking open for reading would wait for one, so the
  // import has to refuse the path by its file type instead of hanging.
  auto fifo = [&](const std::string& name) {
    EXPECT_EQ(::mkfifo((files / name).c_str(), 0600), 0);
    return (files / name).string();
  };
  // A sequence nested 129 levels deep; the expected reply is the recursion limit, not a complaint
  // about the type of llm.
  std::string deep = "version: 1\nllm: ";
  for (int i = 0; i < 129; ++i) deep += "[";
  for (int i = 0; i < 129; ++i) deep += "]";
  // Nested aliases that grow by a factor of nine per letter: a holds 9 strings, b stands for 81,
  // and i would expand to 9^9, or 387420489. The import must stop at an alias instead of expanding
  // it.
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    // The cast is needed because c - 1 is an int; for c = 'b' it gives "*a".
    for (int i = 0; i < 9; ++i) laughs += std::string(i ? "," : "") + "*" + static_cast<char>(c - 1);
    laughs += "]\n";
  }
  answer_dialogs({
      file("v1.yml", "# exported earlier\nversion: 1\nllm:\n  provider_id: p\n  base_url: b\n  model: m\n"
                     "online_stt: {enabled: false, provider_id: xf, timeout_ms: 0}\n"),
      file("token.yaml", "version: 1\nllm:\n  provider_id: p\n  base_url: b\n  model: m\n  prompt:\n    nested:\n"
                         "      - token: ''\n"),
      file("url.yaml", "version: 1\nllm: {provider_id: p, base_url: 'https://h/sk-abcdefghijklm/v1', model: m}\n"),
      file("alias.yaml", "version: &v 1\nother: *v\n"),
      file("laughs.yaml", laughs),
      file("two.yaml", "version: 1\n---\nversion: 1\n"),
      file("deep.yaml", deep),
      file("big.yaml", "version: 1\n#" + std::string(1 << 20, 'x') + "\n"),
      file("latin1.yaml", "version: 1\n# caf\xe9\n"),
      file("profile.json", R"({"version": 2, "local_asr": {"recognition_language": "en"}})"),
      file("typed.yaml", "version: 1\napi_key_id: k\n"),
      file("version.yaml", "version: 7\n"),
      file("escapes.yaml", "version: 2\nlocal_asr:\n  hub_model_id: \"a\\_b\\Nc\"\n"),
      file("nan.yaml", "version: 1\nonline_stt: {enabled: false, provider_id: xf, timeout_ms: .nan}\n"),
      file("inf.yaml", "version: 1\nx: [1, -.inf]\n"),
      fifo("fifo.yaml"),
      "cancel",
  });
  // One call for each of the sixteen files, plus one for the closing "cancel".
  std::vector<Json> calls(17, call("import_settings_profile"));
  const auto out = run(calls);
  // A timeout of 0 is accepted, and members missing from the file are missing from the reply too.
  EXPECT_EQ(out[0], OJson({{"ok", OJson::parse(R"({"version":1,"llm":{"provider_id":"p","base_url":"b","model":"m"},)"
                                               R"("online_stt":{"enabled":false,"provider_id":"xf","timeout_ms":0}})")}}));
  // The key name alone is enough: the value is empty, and the key sits in a list below a prompt
  // field that the reader does not know. The secret is reported ahead of that unknown field.
  EXPECT_EQ(out[1], OJson({{"err", "profile 含敏感字段 `token`，请移除 API Key / Token / Secret 后再导入。"}}));
  // Here the key names are harmless and the value gives it away: the URL contains text shaped like
  // an sk- key, reported as `api_key`.
  EXPECT_EQ(out[2], OJson({{"err", "profile 含敏感字段 `api_key`，请移除 API Key / Token / Secret 后再导入。"}}));
  EXPECT_EQ(out[3], OJson({{"err", "profile 格式无效：aliases are not supported at line 2 column 8"}}));
  EXPECT_TRUE(out[4]["err"].get<std::string>().starts_with("profile 格式无效：aliases are not supported")) << out[4];
  EXPECT_EQ(out[5], OJson({{"err", "profile 格式无效：deserializing from YAML containing more than one document is "
                                   "not supported"}}));
  EXPECT_EQ(out[6], OJson({{"err", "profile 格式无效：recursion limit exceeded"}}));
  // The comment alone fills the limit of 1048576 bytes, and the 13 bytes around it bring the file
  // to 1048589.
  EXPECT_EQ(out[7], OJson({{"err", "profile 格式无效：file is larger than 1048576 bytes"}}));
  // The bad byte is inside a YAML comment, so the encoding check covers the whole file and not
  // just the values that are read.
  EXPECT_EQ(out[8], OJson({{"err", "读取 profile 失败: 文件不是 UTF-8 编码，请以 UTF-8 保存后再导入"}}));
  // JSON text in a .json file is accepted through the same command.
  EXPECT_EQ(out[9], OJson({{"ok", {{"version", 2}, {"local_asr", {{"recognition_language", "en"}}}}}}));
  // The key id is not treated as a secret; it is refused only because it is no top-level field of
  // a version 1 profile.
  EXPECT_EQ(out[10], OJson({{"err", "profile 字段无效：unknown field `api_key_id`, expected one of `version`, `llm`, "
                                    "`online_stt`"}}));
  EXPECT_EQ(out[11], OJson({{"err", "仅支持导入 version=1 或 2 的 profile，当前为 7。"}}));
  // yaml-cpp hands back single bytes for \_ and \N: they are U+00A0 and U+0085.
  EXPECT_EQ(out[12], OJson({{"ok", {{"version", 2}, {"local_asr", {{"hub_model_id", "a\u00a0b\u0085c"}}}}}}));
  EXPECT_EQ(out[13], OJson({{"err", "profile 格式无效：数值 .nan 不是有限数，不能导入"}}));
  // The number is inside a list under an unknown key, yet it is reported first, so the search for
  // non-finite numbers goes through nested values before the fields are checked.
  EXPECT_EQ(out[14], OJson({{"err", "profile 格式无效：数值 -.inf 不是有限数，不能导入"}}));
  EXPECT_EQ(out[15], OJson({{"err", "读取 profile 失败: 不是普通文件"}}));
  EXPECT_EQ(out[16], OJson({{"ok", nullptr}}));
}

// The reply of an import that left a section out: the good sections, then
// the one left out with its Chinese reason, never the reader's English.
TEST_F(SettingsInvoke, ProfileImportLeavesOutOnlyTheSectionWithABadValue) {
  // The editor section holds two odd numbers, but the reply names only the height of -3. The font
  // size of 999 goes unmentioned and is dropped with its section.
  write_file(files / "mixed.yaml",
             "version: 2\nonline_stt:\n  enabled: true\n  provider_id: deepgram\n  api_key_id: dg\n  timeout_ms: 120000\n"
             "editor:\n  transcript_font_px: 999\n  waveform_height_px: -3\n"
             "local_asr:\n  hub_model_id: velto/pocketsphinx-en-us\n  recognition_language: en\n");
  answer_dialogs({(files / "mixed.yaml").string()});
  const auto out = run({call("import_settings_profile")});
  const std::string reason = "波形高度 waveform_height_px 须为正整数，文件中为 -3";
  EXPECT_EQ(out[0], OJson({{"ok", OJson::parse(R"({"version":2,"online_stt":{"enabled":true,"provider_id":"deepgram",)"
                                               R"("api_key_id":"dg","timeout_ms":120000},"local_asr":{"hub_model_id":)"
                                               R"("velto/pocketsphinx-en-us","recognition_language":"en"},)"
                                               R"("skipped_sections":[{"section":"editor","field":"waveform_height_px",)"
                                               R"("reason":")" + reason + R"(","message":"转写编辑偏好：)" + reason + R"("}]})")}}));
  EXPECT_EQ(out[0].dump().find("invalid value"), std::string::npos);
}

// Adds a database filled with recognisable text to the settings fixture, so that one search over
// the bundle shows whether any of it got out.
class DiagnosticsInvoke : public SettingsInvoke {
 protected:
  // Planted in project, narrator and file names, segment text, annotations, edit log details,
  // snapshots and the saved key.
  static constexpr const char* kPhrase = "PHRASE-7f3a";

  // Rows committed by a second writer and left in the write-ahead log.
  void seed_without_checkpoint() {
    // The tables must already exist, so a command has to run first. Automatic checkpoints are off,
    // and os._exit ends Python without closing the connection, because SQLite would otherwise move
    // the log into the main file on the last close. The row inserted and then deleted matters as
    // well: its text can linger in the database file where no query finds it.
    tool({"python3", "-c", R"PY(
import json, os, sqlite3, sys
p = sys.argv[1]
db = sqlite3.connect(sys.argv[2])
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA wal_autocheckpoint=0")
db.execute("INSERT INTO projects (id, name, narrator, created_at_ms, updated_at_ms) VALUES ('proj0001x', ?, ?, 1, 1)", (p + " project", p + " narrator"))
db.execute("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) VALUES ('file0001x', 'proj0001x', ?, 'text', 1, 1)", (p + " file",))
for i in range(3):
    db.execute("INSERT INTO segments (file_id, idx, text, annotation, uid) VALUES ('file0001x', ?, ?, ?, ?)", (i, p + " segment", p + " annotation", "u%d" % i))
db.execute("INSERT INTO segments (file_id, idx, text, uid) VALUES ('file0001x', 9, ?, 'gone')", (p + " deleted",))
db.execute("DELETE FROM segments WHERE uid = 'gone'")
db.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES ('proj0001x', 5, 'save', ?)", (json.dumps({"note": p + " detail"}),))
db.execute("INSERT INTO edit_log_snapshots (edit_log_id, file_id, segments_json, segment_count) VALUES (1, 'file0001x', ?, 1)", (json.dumps([{"uid": "u0", "text": p, "annotation": p}]),))
db.commit()
os._exit(0)
)PY",
          kPhrase, (root() / "velto.sqlite3").string()});
  }
};

TEST_F(DiagnosticsInvoke, BundleHoldsNoTranscriptNameOrKey) {
  // The key contains the phrase, but it is also searched for on its own below.
  const std::string key = std::string("sk-") + kPhrase + "abcdefghijklmnop";
  answer_dialogs({"cancel"});
  // This run also creates the database that the seeding needs. Only the first call opens a dialog,
  // so the single "cancel" belongs to it.
  run({call("export_diagnostic_bundle"), call("llm_save_api_key", {{"req", {{"apiKey", key}}}})});
  EXPECT_EQ(fs::directory_iterator(files.path())->path().filename(), "dialog") << "a cancel writes nothing";
  seed_without_checkpoint();
  // The rows must still be in the log here, or the row count below would not prove that the bundle
  // includes uncheckpointed data.
  ASSERT_TRUE(fs::exists(root() / "velto.sqlite3-wal"));

  const fs::path zip = files / "velto-diagnostic.zip";
  answer_dialogs({zip.string()});
  const auto out = run({call("export_diagnostic_bundle")});
  ASSERT_EQ(out[0], OJson({{"ok", zip.string()}}));

  tool({"unzip", "-t", "-q", zip.string()});
  std::istringstream listing(tool({"zipinfo", zip.string()}));
  std::vector<std::string> names;
  // Lines for files start with "-", the first character of their permissions, which skips
  // zipinfo's header and totals. The name is whatever follows the last space, so this works only
  // for entry names without spaces.
  for (std::string line; std::getline(listing, line);) {
    if (!line.starts_with("-")) continue;
    // "defN" means normal deflate compression, and 1 January 1980 is the earliest date a zip entry
    // can hold. Every entry must carry that fixed time instead of the time of the export.
    EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
    names.push_back(line.substr(line.rfind(' ') + 1));
  }
  const std::vector<std::string> expected = {
      "build-info.txt",     "environment.txt",     "local-runtime.txt", "asr-setup.txt",
      "project-summary.txt", "database-readme.txt", "velto.sqlite3",     "recent_edit_log.tsv",
      "logs/desktop.log",   "logs-readme.txt",     "parity-log.txt",    "transcribe-timeline-readme.txt",
      "diagnostic-contents.txt", "redactions.txt"};
  // Compares the order as well as the names, so a new bundle entry has to be added at its exact
  // place.
  EXPECT_EQ(names, expected);

  const fs::path unpacked = files / "unpacked";
  tool({"unzip", "-q", zip.string(), "velto.sqlite3", "-d", unpacked.string()});
  const std::string db = (unpacked / "velto.sqlite3").string();
  EXPECT_EQ(tool({"sqlite3", db, "PRAGMA integrity_check;"}), "ok\n");
  // Three rows show that the logged inserts arrived and the deleted fourth did not; one distinct
  // text shows that every segment was redacted.
  EXPECT_EQ(tool({"sqlite3", db, "SELECT count(*), count(DISTINCT text), min(text) FROM segments;"}), "3|1|[REDACTED]\n");
  // The name is replaced by "project-" and the first eight characters of the id: proj0001x becomes
  // proj0001.
  EXPECT_EQ(tool({"sqlite3", db, "SELECT name FROM projects;"}), "project-proj0001\n");

  // Searches the unpacked bytes of all entries, with -a so that the database is read as text and
  // leftovers in unused pages count too. grep exits with 1 when it finds nothing, which is the
  // wanted result here, so "|| true" keeps tool() from reporting a failure. The "_" fills $0.
  const std::string count = tool({"bash", "-c", "unzip -p \"$1\" | grep -c -a -e \"$2\" -e \"$3\" || true", "_",
                                  zip.string(), kPhrase, key});
  EXPECT_EQ(count, "0\n");
}

TEST_F(DiagnosticsInvoke, StartUpBundleOfAutomatedRuns) {
  run({call("app_build_info")});
  const fs::path zip = files / "auto.zip";
  std::vector<std::string> env;
  // The caller's own values of the names set below must not win over them.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("VELTO_AUTOMATION")) env.emplace_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + xdg.path().string());
  env.push_back("VELTO_AUTOMATION=1");
  env.push_back("VELTO_AUTOMATION_DIAGNOSTIC_ZIP=" + zip.string());
  // These pointers refer to the strings in env, so env must not change from here until the spawn.
  // The list has to end with a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const argument pointers, hence the named strings in place of literals.
  std::string exe = test::velto_binary(), serve = "--serve", port = "--port", zero = "0";
  char* argv[] = {exe.data(), serve.data(), port.data(), zero.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's output is discarded; success is read from the log file instead.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);

  const std::string ok_line = "INFO parity startup: automation_diagnostic_zip=ok path=" + zip.string();
  bool logged = false;
  // Checks the log every 250 ms and gives up after 60 seconds, so a bundle that never appears
  // fails the test instead of blocking it.
  while (!logged && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    logged = read_file(root() / "logs/desktop.log").find(ok_line) != std::string::npos;
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Asserted only after the child was killed and reaped, because a failing ASSERT returns at once
  // and would leave the server running.
  ASSERT_TRUE(logged);
  // The clock started before the spawn and stopped at the poll that saw the line, so the measured
  // time is never shorter than the real wait.
  EXPECT_GE(waited, std::chrono::seconds(19)) << "the bundle waits for start-up to settle";
  EXPECT_TRUE(fs::exists(zip));
  tool({"unzip", "-t", "-q", zip.string()});
}

TEST_F(SettingsInvoke, CorrectionMemoryExportsJsonLinesToANewFile) {
  // Creates the database, so that the table exists when sqlite3 inserts into it.
  run({call("app_build_info")});
  // The rows test the filter, the trimming and the order. ('same', 'same') changes nothing and is
  // left out although it is the newest; the spaces around 智控 are removed; the remaining rows come
  // out newest first, with times 20, 10 and 5.
  tool({"sqlite3", (root() / "velto.sqlite3").string(),
        "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
        "updated_at_ms) VALUES ('  智控 ', '知控四字', 3, 0, 1, 20), ('a\"b', 'line\nbreak', 1, 1, 1, 10), "
        "('same', 'same', 9, 0, 1, 30), ('x', 'y', 2, 0, 1, 5);"});
  const fs::path plain = files / "plain.jsonl", redacted = files / "redacted.jsonl", empty = files / "empty.jsonl";
  write_file(files / "taken.jsonl", "keep");
  // Four answers for five calls: the last call lacks its required key and is refused before it
  // reaches a dialog.
  answer_dialogs({redacted.string(), plain.string(), (files / "taken.jsonl").string(), "cancel"});
  auto out = run({call("quality_export_correction_memory_jsonl", {{"redactText", true}}),
                  call("quality_export_correction_memory_jsonl", {{"redactText", false}}),
                  call("quality_export_correction_memory_jsonl", {{"redactText", false}}),
                  call("quality_export_correction_memory_jsonl", {{"redactText", false}}),
                  call("quality_export_correction_memory_jsonl")});
  EXPECT_EQ(out[0], OJson({{"ok", redacted.string()}}));
  EXPECT_EQ(out[1], OJson({{"ok", plain.string()}}));
  EXPECT_EQ(out[2], OJson({{"err", "目标文件已存在，请另选文件名。"}}));
  EXPECT_EQ(out[3], OJson({{"ok", nullptr}}));
  EXPECT_EQ(out[4], OJson({{"err", "invalid args `redactText` for command `quality_export_correction_memory_jsonl`: "
                                   "command quality_export_correction_memory_jsonl missing required key redactText"}}));
  // The refused export must leave the existing file as it was.
  EXPECT_EQ(read_file(files / "taken.jsonl"), "keep");
  // Lengths count characters after trimming, not bytes: 智控 is 2 although it takes 6 bytes in
  // UTF-8, and the line break in "line\nbreak" counts, giving 10. An entry is stable with 3 hits,
  // or with 1 hit when accepted as a rule, but not with 2 hits alone.
  EXPECT_EQ(read_file(redacted),
            "{\"accepted_as_rule\":false,\"hit_count\":3,\"is_stable\":true,\"redacted\":true,\"right\":\"[len:4]\","
            "\"updated_at_ms\":20,\"wrong\":\"[len:2]\"}\n"
            "{\"accepted_as_rule\":true,\"hit_count\":1,\"is_stable\":true,\"redacted\":true,\"right\":\"[len:10]\","
            "\"updated_at_ms\":10,\"wrong\":\"[len:3]\"}\n"
            "{\"accepted_as_rule\":false,\"hit_count\":2,\"is_stable\":false,\"redacted\":true,\"right\":\"[len:1]\","
            "\"updated_at_ms\":5,\"wrong\":\"[len:1]\"}\n");
  // The line break and the quote inside the texts are escaped, which keeps each record on one
  // line.
  EXPECT_EQ(read_file(plain),
            "{\"accepted_as_rule\":false,\"hit_count\":3,\"is_stable\":true,\"redacted\":false,\"right\":\"知控四字\","
            "\"updated_at_ms\":20,\"wrong\":\"智控\"}\n"
            "{\"accepted_as_rule\":true,\"hit_count\":1,\"is_stable\":true,\"redacted\":false,\"right\":\"line\\nbreak\","
            "\"updated_at_ms\":10,\"wrong\":\"a\\\"b\"}\n"
            "{\"accepted_as_rule\":false,\"hit_count\":2,\"is_stable\":false,\"redacted\":false,\"right\":\"y\","
            "\"updated_at_ms\":5,\"wrong\":\"x\"}\n");

  // With no rows the export still succeeds and creates a file of zero bytes.
  tool({"sqlite3", (root() / "velto.sqlite3").string(), "DELETE FROM correction_memory;"});
  answer_dialogs({empty.string()});
  out = run({call("quality_export_correction_memory_jsonl", {{"redactText", true}})});
  EXPECT_EQ(out[0], OJson({{"ok", empty.string()}}));
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);
}

}  // namespace
}  // namespace velto

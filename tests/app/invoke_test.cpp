/*
 * Runs the desktop binary as a child process, either with one command or as a stream of request
 * lines, and checks exit codes, output and the files left under the data root. In single-command
 * mode a success exits 0, a rejection exits 1 with the value on standard output, and a failed
 * start-up exits 101 with its text on standard error. In stream mode rejections are replies like
 * any other and the process still exits 0. Tests that call the binary twice use the same data
 * home, so the second process sees what the first one left.
 */
#include "core/json.h"
#include "core/schema.h"
#include "core/sqlite.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <vector>

namespace velto {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A new temporary data home for each test; the binary puts its data root in a subfolder of it,
// which does not exist until a run or the test creates it.
class InvokeTest : public ::testing::Test {
 protected:
  test::TempDir xdg;
  std::filesystem::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }
};

TEST_F(InvokeTest, VersionSucceedsAndStartUpIsLogged) {
  auto r = test::invoke(xdg.path(), "app_version");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"1.0.0\"");
  const std::string log = test::read_file(root() / "logs" / "desktop.log");
  EXPECT_THAT(log, HasSubstr("\tINFO parity startup: profile=release platform=linux-"));
  EXPECT_THAT(log, HasSubstr("\tINFO parity bundle: asr_shell_managed=true bundled_sidecar_build="));
}

// A single command opens the database only when it uses it, and then finds
// it migrated and checked, even as the first thing run on a fresh root.
TEST_F(InvokeTest, SingleCommandOpensTheDatabaseWhenItFirstUsesIt) {
  // This first run creates the root and the log but must leave the database uncreated, which makes
  // the next command the first to use it.
  ASSERT_EQ(test::invoke(xdg.path(), "app_version").exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(root() / "velto.sqlite3"));
  EXPECT_THAT(test::read_file(root() / "logs" / "desktop.log"), Not(HasSubstr("database_ready")));

  auto r = test::invoke(xdg.path(), "project_list");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[]");
  {
    // The block closes this connection before the log is read; the child has already exited, so
    // the schema seen is what it left on disk.
    auto c = db::Connection::open(root() / "velto.sqlite3");
    EXPECT_TRUE(core::schema_is_current(c));
  }
  const std::string log = test::read_file(root() / "logs" / "desktop.log");
  EXPECT_THAT(log, HasSubstr("\tINFO database_ready\n"));
  EXPECT_THAT(log, HasSubstr("\tINFO parity project: app_data_root=present db_path=present root=" + root().string() +
                             " db=" + (root() / "velto.sqlite3").string() + "\n"));
}

// A database that cannot be opened fails a command that uses it as a failed
// start-up does; a command that does not use it still answers.
TEST_F(InvokeTest, UnopenableDatabaseFailsOnlyTheCommandsThatUseIt) {
  // A folder in the place of the database file makes opening fail while the rest of the root stays
  // usable.
  std::filesystem::create_directories(root() / "velto.sqlite3");
  auto r = test::invoke(xdg.path(), "app_version");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"1.0.0\"");
  r = test::invoke(xdg.path(), "project_list");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Failed to setup app: "));
}

TEST_F(InvokeTest, RejectionsExitOneWithTheValue) {
  auto r = test::invoke(xdg.path(), "no_such_command");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\"Command no_such_command not found\"");
  // Command names match by exact case, so a capital letter is enough to make a name unknown.
  r = test::invoke(xdg.path(), "App_version");
  EXPECT_EQ(r.out, "\"Command App_version not found\"");
  r = test::invoke(xdg.path(), "ui_desktop_log", R"({"level":"INFO"})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "\"invalid args `message` for command `ui_desktop_log`: command ui_desktop_log missing required key "
            "message\"");
  // A null counts as a value of the wrong type, not as a missing key, so the message differs from
  // the one above.
  r = test::invoke(xdg.path(), "ui_desktop_log", R"({"level":null,"message":"m"})");
  EXPECT_EQ(r.out,
            "\"invalid args `level` for command `ui_desktop_log`: invalid type: null, expected a string\"");
}

TEST_F(InvokeTest, DataRootThatIsAFileFailsStartUp) {
  test::write_file(root(), "not a folder");
  auto r = test::invoke(xdg.path(), "app_version");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_THAT(r.err, StartsWith("Failed to setup app: "));
  EXPECT_FALSE(std::filesystem::exists(xdg.path() / "logs"));
}

TEST_F(InvokeTest, StreamModeAnswersOneLinePerRequest) {
  // Five input lines give four replies: the blank line is skipped without an answer, and the line
  // that is not JSON gets an error without ending the session.
  auto r = test::run_velto(xdg.path(), {"invoke", "-"},
                           "{\"cmd\":\"app_version\"}\n\n{\"cmd\":\"nope\",\"args\":{}}\n"
                           "{\"cmd\":\"get_app_data_root_path\"}\nnot json\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"ok\":\"1.0.0\"}\n{\"err\":\"Command nope not found\"}\n{\"ok\":\"" + root().string() +
                       "\"}\n{\"err\":\"invalid request line: expected {\\\"cmd\\\":\\\"…\\\",\\\"args\\\":{…}}\"}\n");
}

// A rejection quotes an argument, a key or a name cut to 200 characters;
// whatever else a failure carries stops at 4,000.
TEST_F(InvokeTest, RejectionsQuoteHugeValuesCut) {
  // Eight MiB of one letter, far above both limits, so a reply that carried a value uncut would
  // show at once.
  const std::string huge(8 << 20, 'x');
  const std::string cut = std::string(200, 'x') + "…";
  const std::string line = [&] {
    std::string out;
    // The four requests put the huge text in an argument value, a channel string, the command name
    // and a project id, in the order the replies are checked below.
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, std::string>>{
             {"native_audio_seek", R"({"timeSec":")" + huge + R"("})"},
             {"native_audio_load", R"({"path":"a.wav","durationSec":1,"onEvent":")" + huge + R"("})"},
             {huge, "{}"},
             {"rename_project", R"({"projectId":")" + huge + R"(","name":"n"})"},
         }) {
      out += R"({"cmd":")" + cmd + R"(","args":)" + args + "}\n";
    }
    return out;
  }();
  auto r = test::run_velto(xdg.path(), {"invoke", "-"}, line);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> replies;
  std::istringstream lines(r.out);
  // Each output line must parse as JSON by itself, so a cut that broke the quoting would throw
  // here.
  for (std::string l; std::getline(lines, l);) replies.push_back(Json::parse(l));
  ASSERT_EQ(replies.size(), 4u) << r.out.substr(0, 2000);
  EXPECT_EQ(replies[0]["err"], "invalid args `timeSec` for command `native_audio_seek`: invalid type: string \"" + cut +
                                   "\", expected f64");
  EXPECT_EQ(replies[1]["err"], "invalid channel value `" + cut + "`, expected a string in the `__CHANNEL__:ID` format");
  EXPECT_EQ(replies[2]["err"], "Command " + cut + " not found");
  // This rejection is an object with a message member, where the other three are plain strings.
  const std::string message = replies[3]["err"]["message"];
  EXPECT_THAT(message, StartsWith("项目不存在：xxx"));
  // The limit counts characters while size() counts bytes. The prefix is 6 characters in 18 bytes,
  // so 4000 - 6 = 3994 one-byte letters follow, then the 3-byte ellipsis: 18 + 3994 + 3 = 4015
  // bytes.
  EXPECT_EQ(message.size(), std::string("项目不存在：").size() + (4000 - 6) + std::string("…").size());
}

TEST_F(InvokeTest, StreamRequestWithIdRunsOnAndEchoesTheId) {
  // A request with an id does not hold back the lines after it; every reply
  // is still printed before the process ends.
  auto r = test::run_velto(xdg.path(), {"invoke", "-"},
                           "{\"cmd\":\"app_version\",\"id\":\"a\"}\n{\"cmd\":\"nope\",\"id\":\"b\"}\n");
  EXPECT_EQ(r.exit_code, 0);
  // Each reply is looked for by itself, because requests with ids may finish in either order.
  EXPECT_THAT(r.out, HasSubstr("{\"ok\":\"1.0.0\",\"id\":\"a\"}\n"));
  EXPECT_THAT(r.out, HasSubstr("{\"err\":\"Command nope not found\",\"id\":\"b\"}\n"));
}

TEST_F(InvokeTest, ProcessesStartingTogetherOnAFreshRootAllStart) {
  // Each start migrates the database; two at once must not both add a column.
  std::vector<std::future<test::BinaryResult>> runs;
  for (int i = 0; i < 8; ++i) {
    // The async policy starts each call on its own thread; a deferred one would wait for get() and
    // run the processes one after another.
    runs.push_back(std::async(std::launch::async, [this] { return test::invoke(xdg.path(), "project_list"); }));
  }
  for (auto& f : runs) {
    const auto r = f.get();
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

TEST_F(InvokeTest, LicencesAndBuildInfoNeverReject) {
  auto r = test::invoke(xdg.path(), "read_third_party_licenses");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("{\"notices\":\""));
  // An array is not the usual argument object, yet this command must still answer.
  r = test::invoke(xdg.path(), "app_build_info", "[1,2]");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("{\"productName\":\"Velto\""));
}

}  // namespace
}  // namespace velto

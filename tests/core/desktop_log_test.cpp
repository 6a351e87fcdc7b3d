/*
 * Checks that text is masked before it is logged, and that the log file is written, rotated and
 * reopened as expected. The first tests call the masking functions directly with input and output
 * pairs. The DesktopLogTest cases then append under a temporary root and read desktop.log back, so
 * they see masking, line flattening and file handling together.
 */
#include "core/desktop_log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace velto::core {
namespace {

namespace fs = std::filesystem;

TEST(RedactLogText, MasksEveryListedSecretForm) {
  struct Case {
    std::string in, out;
  };
  // The expected texts also pin down side effects of masking: a matched JSON member is rewritten
  // with one space after its colon, and a matched header scheme comes out as "Bearer" whatever its
  // case was. Near misses stay unchanged, such as a tab after Bearer, a null or numeric value, or
  // "sk-abcd", which has seven characters where eight are needed.
  const Case cases[] = {
      // bearer tokens: the token runs to the next whitespace
      {"Authorization: Bearer abc123 more words", "Authorization: Bearer [REDACTED] more words"},
      {"AUTHORIZATION: BEARER abc", "AUTHORIZATION: Bearer [REDACTED]"},
      {"Bearer    tok rest", "Bearer [REDACTED] rest"},
      {"Bearer\ttok", "Bearer\ttok"},
      // api_key= values end at whitespace or &
      {"GET /x?api_key=abc&y=1", "GET /x?api_key=[REDACTED]&y=1"},
      {"API_KEY=abc rest", "api_key=[REDACTED] rest"},
      // JSON members with string values
      {R"({"apiKey": "v1", "b": 2})", R"({"apiKey": "[REDACTED]", "b": 2})"},
      {R"({"apiKey":null,"api_key":5})", R"({"apiKey":null,"api_key":5})"},
      {R"({"APIKEY":"v"})", R"({"APIKEY":"v"})"},
      {R"({"secret_key":"a","secret":"b"})", R"({"secret_key": "[REDACTED]","secret": "[REDACTED]"})"},
      {R"({"authorization":"Bearer tok"})", R"({"authorization":"Bearer [REDACTED])"},
      {R"({"access_token": "x"} and {"access_token": "y"})",
       R"({"access_token": "[REDACTED]"} and {"access_token": "[REDACTED]"})"},
      // key-like runs of at least 8 characters from "sk" on
      {"key sk-abcde end", "key [REDACTED] end"},
      {"key sk-abcd end", "key sk-abcd end"},
      {"disk full", "disk full"},
      {"task_abcde1", "ta[REDACTED]"},
      {"", ""},
      // additional secret-bearing forms
      {"Authorization: Token abc def", "Authorization: Token [REDACTED] def"},
      {"x-velto-local-token: abc123", "x-velto-local-token: [REDACTED]"},
      {"X-Velto-Stt-App-Key:abc", "X-Velto-Stt-App-Key: [REDACTED]"},
      {R"({"password":"p","token":"t","apiSecret":"s","api_secret":"z"})",
       R"({"password": "[REDACTED]","token": "[REDACTED]","apiSecret": "[REDACTED]","api_secret": "[REDACTED]"})"},
      // credentials under another scheme than Bearer, as headers are usually spelled
      {R"({"headers":{"Authorization":"Basic dXNlcjpwYXNz"}})", R"({"headers":{"Authorization": "[REDACTED]"}})"},
      {"Authorization: Basic dXNlcjpwYXNz next", "Authorization: Basic [REDACTED] next"},
      // an escaped quote inside the value does not end it
      {R"({"api_key":"ab\"cd\\","n":1})", R"({"api_key": "[REDACTED]","n":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_log_text(c.in), c.out) << c.in;
}

TEST(RedactLogExcerpt, CutsToFiveHundredCharactersFirst) {
  // The input has 498 + 11 = 509 characters, so the cut at 500 leaves just "sk" of the key, too
  // short to be masked. Masking first would have left "[R" at the end instead, so the expected
  // value proves the order.
  const std::string long_text = std::string(498, 'a') + "sk-abcdefgh";
  EXPECT_EQ(redact_log_excerpt(long_text), std::string(498, 'a') + "sk");
  EXPECT_EQ(redact_log_excerpt(std::string(600, 'x')).size(), 500u);
}

TEST(MaskRequestSecrets, MasksExactValuesOfEightOrMoreCharacters) {
  struct Case {
    const char* in;
    // The arrays behind these lists live as long as the cases array, because they are initialised
    // directly inside it. A list copied out of it would not extend that life.
    std::initializer_list<std::string_view> secrets;
    const char* out;
  };
  // Seven characters are left alone and eight are masked. In the last case sixteen letters hold
  // the eight-letter value twice, so two marks appear side by side.
  const Case cases[] = {
      {"bad key ollama-test-key-123456 (ollama-test-key-123456)", {"ollama-test-key-123456"},
       "bad key [REDACTED] ([REDACTED])"},
      {"short 1234567 stays", {"1234567"}, "short 1234567 stays"},
      {"", {"abcdefgh"}, ""},
      // a key that holds another is masked whole, whatever the order given
      {"k=abcdefgh-secret s=abcdefgh", {"abcdefgh", "abcdefgh-secret"}, "k=[REDACTED] s=[REDACTED]"},
      // only the exact value: the redactor's patterns stay as they are
      {"ABCDEFGH abcdefg", {"abcdefgh"}, "ABCDEFGH abcdefg"},
      {"aaaaaaaaaaaaaaaa", {"aaaaaaaa"}, "[REDACTED][REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_request_secrets(c.in, c.secrets), c.out) << c.in;
  const std::vector<std::string> none;
  EXPECT_EQ(mask_request_secrets("as it was", none), "as it was");
}

TEST(MaskUrlForLog, HidesUserinfoAndQueryValues) {
  // The user and password collapse into one mask, while parameter names, the path and the fragment
  // stay readable.
  EXPECT_EQ(mask_url_for_log("https://u:p@h.example/a?key=1&x=2#f"), "https://***@h.example/a?key=***&x=***#f");
  EXPECT_EQ(mask_url_for_log("http://127.0.0.1:8741/health"), "http://127.0.0.1:8741/health");
}

// Each test gets a fresh root. The logs folder is not created here, so a test that prepares the
// file itself must create the folder first.
class DesktopLogTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path log() const { return dir.path() / "logs" / "desktop.log"; }
};

TEST_F(DesktopLogTest, WritesOneRedactedLinePerCallCreatingTheFolder) {
  append_desktop_log(dir.path(), "INFO a\r\nb Bearer tok");
  const std::string body = test::read_file(log());
  // Carriage return and line feed each become one space, hence the two spaces between a and b.
  EXPECT_TRUE(std::regex_match(body, std::regex("[0-9]+\tINFO a  b Bearer \\[REDACTED\\]\n"))) << body;

  // Several lines at once: each its own redacted, flattened line, in order.
  append_desktop_log(dir.path(), {"INFO one api_key=abc", "INFO two\nhalves"});
  const std::string both = test::read_file(log()).substr(body.size());
  // The \1 refers back to the first number, so both lines of one call must carry the same one.
  EXPECT_TRUE(std::regex_match(both, std::regex("([0-9]+)\tINFO one api_key=\\[REDACTED\\]\n\\1\tINFO two halves\n")))
      << both;
}

TEST_F(DesktopLogTest, UiLevelsAreExactWords) {
  // Lowercase "warn" is not recognised as a level and is logged as INFO.
  ui_desktop_log(dir.path(), "warn", "x");
  ui_desktop_log(dir.path(), "WARN", "y\nz");
  ui_desktop_log(dir.path(), "ERROR", "e");
  const std::string body = test::read_file(log());
  EXPECT_NE(body.find("\tINFO ui x\n"), std::string::npos);
  EXPECT_NE(body.find("\tWARN ui y z\n"), std::string::npos);
  EXPECT_NE(body.find("\tERROR ui e\n"), std::string::npos);
}

TEST_F(DesktopLogTest, RotatesOnlyAboveTenMebibytes) {
  fs::create_directories(log().parent_path());
  test::write_file(log(), "");
  // Growing the file by resizing reaches the limit without writing that much data.
  fs::resize_file(log(), kDesktopLogRotateBytes);
  append_desktop_log(dir.path(), "INFO at limit");
  EXPECT_FALSE(fs::exists(log().string() + ".1"));
  // The size is compared before the new line is added, so a file exactly at the limit is kept and
  // then grows past it.
  EXPECT_GT(fs::file_size(log()), kDesktopLogRotateBytes);

  fs::resize_file(log(), kDesktopLogRotateBytes + 1);
  // An earlier .1 file must not stop the rotation; the size check below shows that it was replaced
  // by the full log.
  test::write_file(log().string() + ".1", "old generation");
  append_desktop_log(dir.path(), "INFO rotated");
  EXPECT_EQ(fs::file_size(log().string() + ".1"), kDesktopLogRotateBytes + 1);
  EXPECT_NE(test::read_file(log()).find("\tINFO rotated\n"), std::string::npos);
  EXPECT_LT(fs::file_size(log()), 100u);
}

TEST_F(DesktopLogTest, ALogRemovedOrMovedAwayIsStartedAfresh) {
  append_desktop_log(dir.path(), "INFO first");
  // The path has already been written to once, so an appender that kept its file open would go on
  // writing to the removed file, and the line would not be found under the name.
  fs::remove(log());
  append_desktop_log(dir.path(), "INFO after removal");
  EXPECT_NE(test::read_file(log()).find("\tINFO after removal\n"), std::string::npos);

  // Moved aside by someone else (another process rotating): new lines go
  // to the file under the name, not the one moved.
  const fs::path aside = dir.path() / "logs" / "aside.log";
  fs::rename(log(), aside);
  append_desktop_log(dir.path(), "INFO after move");
  EXPECT_EQ(test::read_file(aside).find("after move"), std::string::npos);
  EXPECT_NE(test::read_file(log()).find("\tINFO after move\n"), std::string::npos);

  // Another data root writes its own file.
  test::TempDir other;
  append_desktop_log(other.path(), "INFO elsewhere");
  EXPECT_NE(test::read_file(other.path() / "logs" / "desktop.log").find("elsewhere"), std::string::npos);
  EXPECT_EQ(test::read_file(log()).find("elsewhere"), std::string::npos);
}

TEST_F(DesktopLogTest, ConcurrentAppendsNeverInterleave) {
  constexpr int kThreads = 8, kLines = 300;
  // A long payload makes a torn or mixed line likely to show, since the pattern must match the
  // whole line with exactly 700 x characters.
  const std::string payload(700, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) append_desktop_log(dir.path(), "INFO t" + std::to_string(t) + " " + payload);
    });
  }
  for (auto& th : threads) th.join();
  // The 2400 lines come to about 1.7 MB. That total has to stay below kDesktopLogRotateBytes, or
  // rotation would move lines into the .1 file and the count would fall short.
  std::istringstream in(test::read_file(log()));
  const std::regex line_re("[0-9]+\tINFO t[0-7] x{700}");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) ASSERT_TRUE(std::regex_match(line, line_re)) << line;
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(DesktopLogTest, UnwritableRootIsSilent) {
  test::write_file(dir.path() / "file", "x");
  append_desktop_log(dir.path() / "file", "INFO nothing");  // logs/ cannot be created under a file
  // There is no result to compare: the test passes when the call above returns without throwing.
  SUCCEED();
}

}  // namespace
}  // namespace velto::core

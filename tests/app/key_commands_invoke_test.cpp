// The key commands end to end through `velto-desktop invoke -`, against a
// temporary data root and without any secret service.
#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velto {
namespace {

namespace fs = std::filesystem;

// Binary mode returns the bytes as stored, so a stray newline in a key file shows up in a
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mask keeps the set-id and sticky bits as well, so a match with 0600 also rules those out.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets its own folder, which serves as data home and holds the runtime folder. Every run
// starts a new process on it, so whatever a later run sees must have come from disk.
class KeyCommandsInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velto-keyinv-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    tmp = tmpl;
    fs::create_directories(tmp / "run");
  }
  void TearDown() override { fs::remove_all(tmp); }

  // One `invoke -` session; `force_file` picks the storage mode. No session
  // bus is announced either way, so the real keyring is never reached.
  std::vector<std::string> run(const std::vector<std::string>& lines, bool force_file) {
    core::ProcessOptions o;
    o.argv = {std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop", "invoke", "-"};
    o.env = {{"XDG_DATA_HOME", tmp.string()},
             {"XDG_RUNTIME_DIR", (tmp / "run").string()},
             {"DBUS_SESSION_BUS_ADDRESS", ""},
             {"VELTO_LLM_SECRET_FORCE_FILE", force_file ? "1" : ""}};
    // A child that hangs fails the test after a minute instead of blocking the suite.
    o.timeout = std::chrono::seconds(60);
    std::string in;
    for (const auto& l : lines) in += l + "\n";
    o.stdin_data = in;
    auto r = core::run_process(o);
    // Rejected commands do not fail the process in this mode, so a failure here means the session
    // itself broke.
    EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error());
    std::vector<std::string> out;
    std::istringstream ss(r ? r->out : "");
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
  }

  fs::path data_root() const { return tmp / "studio.tarnowelde.velto"; }

  // Every file of the data root that holds `secret`, except `allowed`.
  std::vector<fs::path> files_holding(const std::string& secret, const std::optional<fs::path>& allowed) const {
    // The folder must exist, since the iterator throws otherwise; callers run a session first.
    std::vector<fs::path> hits;
    for (const auto& e : fs::recursive_directory_iterator(data_root())) {
      if (!e.is_regular_file() || (allowed && e.path() == *allowed)) continue;
      if (slurp(e.path()).find(secret) != std::string::npos) hits.push_back(e.path());
    }
    return hits;
  }

  fs::path tmp;
};

// Covers a key's whole life in key files: the save trims the blanks around it and answers the id
// "default", reading by the id given at the save finds it, and an id never saved reads as null.
// The delete runs in a second process.
TEST_F(KeyCommandsInvoke, ForcedFileSaveReadDelete) {
  const std::string secret = "invoke-secret-a1b2c3";
  auto out = run(
      {
          R"({"cmd":"stt_save_api_key","args":{"req":{"apiKeyId":"sk-x","apiKey":"  )" + secret + R"(  "}}})",
          R"({"cmd":"stt_has_stored_api_key","args":{"req":{}}})",
          R"({"cmd":"stt_read_api_key","args":{"req":{"apiKeyId":"sk-x"}}})",
          R"({"cmd":"stt_read_api_key","args":{"req":{"apiKeyId":"never-saved"}}})",
          R"({"cmd":"llm_save_api_key","args":{"req":{"apiKey":"   "}}})",
          R"({"cmd":"stt_save_api_key","args":{"req":{"apiKey":"a","api_key":"b"}}})",
      },
      true);
  // The size is asserted first because the replies are indexed by request order below.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], R"({"ok":"default"})");
  EXPECT_EQ(out[1], R"({"ok":true})");
  EXPECT_EQ(out[2], R"({"ok":")" + secret + R"("})");
  EXPECT_EQ(out[3], R"({"ok":null})");
  EXPECT_EQ(out[4], R"({"err":"API Key 为空，无法保存。"})");
  // The camel-case and snake-case spellings name one field, so giving both is a duplicate and not
  // a choice between them.
  EXPECT_EQ(out[5],
            R"({"err":"invalid args `req` for command `stt_save_api_key`: duplicate field `apiKey`"})");

  const fs::path file = data_root() / "secrets" / "stt-online" / "default.key";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(slurp(file), secret);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file.parent_path().parent_path()), 0700u);
  // The search covers every regular file under the data root, the database and log included, and
  // leaves out only the key file itself.
  EXPECT_TRUE(files_holding(secret, file).empty()) << "the key leaked into the database or the log";

  out = run({R"({"cmd":"stt_delete_api_key","args":{"req":{}}})",
             R"({"cmd":"stt_has_stored_api_key","args":{"req":{}}})"},
            true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"ok":null})");
  EXPECT_EQ(out[1], R"({"ok":false})");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.parent_path() / "default.keyring"));
  // With no file exempt, this shows that the delete left no copy behind under another name.
  EXPECT_TRUE(files_holding(secret, std::nullopt).empty());
}

TEST_F(KeyCommandsInvoke, WithoutSecretServiceKeysGoToKeyFiles) {
  const std::string secret = "headless-secret-77";
  // File storage is not forced here; with an empty bus address the save must still succeed and end
  // up in a key file.
  auto out = run({R"({"cmd":"llm_save_api_key","args":{"req":{"apiKey":")" + secret + R"("}}})"}, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], R"({"ok":"default"})");
  const fs::path file = data_root() / "secrets" / "postprocess" / "default.key";
  EXPECT_EQ(slurp(file), secret);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(file.parent_path() / "default.keyring"));

  out = run(
      {
          R"({"cmd":"llm_has_stored_api_key","args":{"req":{"apiKeyId":"default"}}})",
          R"({"cmd":"llm_migrate_legacy_api_key","args":{"req":{"legacyApiKeyId":"default"}}})",
          R"({"cmd":"llm_delete_api_key","args":{"req":{"apiKeyId":"default"}}})",
          R"({"cmd":"llm_has_stored_api_key","args":{"req":{}}})",
      },
      false);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], R"({"ok":true})");
  // Migrating "default" onto itself reports false, as nothing moves; the key stays until the
  // delete that follows.
  EXPECT_EQ(out[1], R"({"ok":false})");
  EXPECT_EQ(out[2], R"({"ok":null})");
  EXPECT_EQ(out[3], R"({"ok":false})");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(files_holding(secret, std::nullopt).empty());
}

TEST_F(KeyCommandsInvoke, LegacyLlmKeyMovesToDefault) {
  const std::string secret = "legacy-secret-0042";
  const std::string legacy = "sk-old-style-id-123456";
  const fs::path dir = data_root() / "secrets" / "postprocess";
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the key is on disk before the
  // binary starts.
  std::ofstream(dir / (legacy + ".key")) << secret;
  auto out = run({R"({"cmd":"llm_migrate_legacy_api_key","args":{"req":{"legacy_api_key_id":")" + legacy + R"("}}})",
                  R"({"cmd":"llm_has_stored_api_key","args":{"req":{}}})"},
                 true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"ok":true})");
  EXPECT_EQ(out[1], R"({"ok":true})");
  // The old file must be gone as well as the new one present: the key is moved, not copied.
  EXPECT_FALSE(fs::exists(dir / (legacy + ".key")));
  EXPECT_EQ(slurp(dir / "default.key"), secret);
}

}  // namespace
}  // namespace velto

// The real Secret Service (gnome-keyring in a private D-Bus session, see
// with_keyring.sh): keys land in the keyring under the expected attributes,
// other tools see them, and a locked keyring is told apart from no keyring.
#include "keys/api_keys.h"
#include "core/app_state.h"
#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velto::core {
using namespace velto::keys;
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

core::ProcessResult run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.timeout = std::chrono::seconds(60);
  o.stdin_data = std::move(input);
  auto r = core::run_process(o);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : core::ProcessResult{};
}

std::string lookup(const std::string& user) {
  return run({"secret-tool", "lookup", "service", kAppIdentifier, "username", user}).out;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("VELTO_KEYRING_TEST");
    if (!mode || std::string_view(mode) != "1") {
      GTEST_SKIP() << "needs a private unlocked gnome-keyring: run through tests/platform/with_keyring.sh "
                      "(VELTO_KEYRING_TEST=" << (mode ? mode : "unset") << ")";
    }
    auto probe = platform::make_secret_service_store()->read(kAppIdentifier, "stt:probe");
    if (!probe) GTEST_SKIP() << "the Secret Service did not answer: " << probe.error().message;
    ASSERT_EQ(*probe, std::nullopt);
    set_credential_store(platform::make_secret_service_store());
    ::unsetenv(kForceFileEnv);
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data);
    root = fs::path(data) / kAppIdentifier;
  }
  fs::path root;
};

TEST_F(SecretServiceTest, KeysLiveInTheKeyringWithMarkerOnly) {
  const std::string secret = "keyring-secret-9d8c7b";
  // Saved through the application, seen by secret-tool.
  auto saved = run({std::string(VELTO_TEST_BIN_DIR) + "/velto-desktop", "invoke", "stt_save_api_key",
                    R"({"req":{"apiKeyId":"kr-test","apiKey":")" + secret + R"("}})"});
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_EQ(saved.out, "\"kr-test\"\n");
  EXPECT_EQ(lookup("stt:kr-test"), secret);
  const auto search = run({"secret-tool", "search", "service", kAppIdentifier, "username", "stt:kr-test"});
  const std::string listing = search.out + search.err;  // secret-tool splits its listing over both
  EXPECT_NE(listing.find("attribute.target = stt:kr-test." + std::string(kAppIdentifier)), std::string::npos)
      << listing;

  EXPECT_FALSE(fs::exists(*key_file_path(ApiKeyStore::kStt, root, "kr-test")));
  const fs::path marker = *key_marker_path(ApiKeyStore::kStt, root, "kr-test");
  EXPECT_EQ(slurp(marker), "1");
  struct stat st {};
  ASSERT_EQ(::stat(marker.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Read back from the keyring; a lost marker comes back with the read.
  fs::remove(marker);
  EXPECT_FALSE(has_stored_stt_api_key(root, "kr-test"));
  EXPECT_EQ(read_stt_api_key(root, "kr-test").value(), secret);
  EXPECT_TRUE(has_stored_stt_api_key(root, "kr-test"));

  // An entry written by another tool under the same attributes is read.
  run({"secret-tool", "store", "--label=other", "service", kAppIdentifier, "username", "llm:default"}, "tool-key");
  EXPECT_EQ(read_llm_api_key(root, "default").value(), "tool-key");

  ASSERT_TRUE(delete_api_key(ApiKeyStore::kStt, root, "kr-test"));
  EXPECT_EQ(lookup("stt:kr-test"), "");
  EXPECT_FALSE(fs::exists(marker));
  set_credential_store(platform::make_secret_service_store());
  EXPECT_EQ(read_stt_api_key(root, "kr-test").value(), std::nullopt);

  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(slurp(e.path()).find(secret), std::string::npos) << e.path();
    }
  }
}

TEST_F(SecretServiceTest, LockedKeyringIsReportedOnReadAndBypassedOnWrite) {
  ASSERT_TRUE(save_api_key(ApiKeyStore::kLlm, root, "locked-id", "before-lock"));
  ASSERT_EQ(lookup("llm:locked-id"), "before-lock");
  // Lock the default collection the way a session does on screen lock.
  const auto locked = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                           "['/org/freedesktop/secrets/aliases/default']"});
  ASSERT_EQ(locked.exit_code, 0) << locked.out << locked.err;
  set_credential_store(platform::make_secret_service_store());  // forget the cached key

  auto read = read_llm_api_key(root, "locked-id");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("读取系统密钥库失败：")) << read.error();
  EXPECT_TRUE(has_stored_llm_api_key(root, "locked-id")) << "the marker still answers";

  // A locked keyring cannot take the key: it goes to an owner-only file.
  ASSERT_TRUE(save_api_key(ApiKeyStore::kLlm, root, "locked-id", "after-lock"));
  const fs::path file = *key_file_path(ApiKeyStore::kLlm, root, "locked-id");
  EXPECT_EQ(slurp(file), "after-lock");
  EXPECT_FALSE(fs::exists(*key_marker_path(ApiKeyStore::kLlm, root, "locked-id")));
  EXPECT_EQ(read_llm_api_key(root, "locked-id").value(), "after-lock");
  EXPECT_TRUE(delete_api_key(ApiKeyStore::kLlm, root, "locked-id"));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace velto::core

// The real program updating itself: a portable installation unpacked from
// the .tar.gz that cpack makes, whose program is the build's update-test
// variant (it trusts this build tree's test key and the test server's name),
// driven in served mode the way the page drives it.
#include "core/json.h"
#include "support/served_program.h"
#include "update_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <thread>

namespace velto::shell {
namespace {

namespace fs = std::filesystem;

using test::ServedProgram;

// Status 0 with a null body means that no HTTP response came back.
struct Answer {
  int status = 0;
  Json body;
};

// The address is the port and the token of one running program.
Answer call(const std::pair<int, std::string>& address, const std::string& command, const std::string& args) {
  httplib::Client client("127.0.0.1", address.first);
  // An install replies only when its work is finished, so the wait is generous.
  client.set_read_timeout(std::chrono::seconds(120));
  auto res = client.Post("/__ipc/" + command, {{"X-Velto-Token", address.second}}, args, "application/json");
  if (!res) return {0, Json()};
  // Json::parse would fail on an empty body, so that is read as null.
  return {res->status, Json::parse(res->body.empty() ? "null" : res->body)};
}

TEST(UpdateProgram, APortableInstallationUpdatesItselfAndRestartsIntoTheNewProgram) {
  test::TempDir dir;
  // The portable archive of this build, unpacked, with the update-test program.
  test::run_ok({"cpack", "-G", "TGZ", "--config", std::string(VELTO_TEST_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                (dir / "packages").string()});
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(dir / "packages")) {
    if (e.path().string().ends_with(".tar.gz")) archives.push_back(e.path());
  }
  ASSERT_EQ(archives.size(), 1u);
  const fs::path root = dir / "Velto";
  fs::create_directories(root);
  // Drops the archive's top folder, so that bin and lib lie directly under Velto.
  test::run_ok({"tar", "-xzf", archives[0].string(), "-C", root.string(), "--strip-components=1"});
  // Overwrites the unpacked program with the update-test one, leaving out its symbols.
  test::run_ok({"strip", "-o", (root / "bin" / "velto-desktop").string(), VELTO_TEST_UPDATE_PROGRAM});

  // Version 9.9.9: the same tree with a program that differs in its bytes.
  const fs::path next = dir / "next";
  test::run_ok({"cp", "-a", root.string(), next.string()});
  {
    std::ofstream exe(next / "bin" / "velto-desktop", std::ios::binary | std::ios::app);
    // Bytes appended behind an executable's image don't stop it from running but do change its
    // hash. The length is explicit because the text starts with a zero byte: 1 plus the 11
    // characters of "velto 9.9.9" makes 12.
    exe << std::string("\0velto 9.9.9", 12);
  }
  const std::string next_sha = test::sha256_of(next / "bin" / "velto-desktop");
  const fs::path package = dir / "velto-desktop-9.9.9-linux-x86_64.tar.gz";
  test::make_package(next, "velto-desktop-9.9.9-linux-x86_64", package);
  // The base64 form stays empty: signing uses only the secret key file.
  const test::MinisignKey key{fs::path(VELTO_TEST_UPDATE_KEY_DIR) / "velto-update-test.pub",
                              fs::path(VELTO_TEST_UPDATE_KEY_DIR) / "velto-update-test.key", ""};
  const std::string signature = test::minisign_sign(key, package);

  // Started before the program, whose environment needs the server's port and test CA.
  test::FakeUpdateServer server(dir / "ca");
  auto env = server.client_env();
  env.emplace_back("XDG_DATA_HOME", (dir / "data").string());
  env.emplace_back("VELTO_SKIP_BUNDLED_ASR", "1");
  ServedProgram program(root / "bin" / "velto-desktop", env);
  auto address = program.next_address();
  ASSERT_TRUE(address.has_value());

  // A tampered package is refused and changes nothing.
  const auto before = test::tree_digest(root);
  std::string tampered = test::read_file(package);
  // Flips a single bit a third of the way in. The size stays the same, and the signature offered
  // with it belongs to the untouched package.
  tampered[tampered.size() / 3] ^= 0x20;
  server.offer("9.9.9", tampered, signature);
  auto offer = call(*address, "plugin:updater|check", R"({"timeout":30000})");
  ASSERT_EQ(offer.status, 200) << offer.body.dump();
  // The rid from the check names the update to install, so each new offer is checked again first.
  auto refused = call(*address, "plugin:updater|download_and_install",
                      R"({"rid":)" + std::to_string(offer.body["rid"].get<int>()) + R"(,"onEvent":"__CHANNEL__:u1"})");
  EXPECT_NE(refused.status, 200);
  EXPECT_NE(refused.body.get<std::string>().find("signature"), std::string::npos) << refused.body.dump();
  // Compares contents, permissions and links of the whole installation, so a partly applied update
  // would show.
  EXPECT_EQ(test::tree_digest(root), before);

  // The signed package: check, download and install, restart.
  server.offer("9.9.9", test::read_file(package), signature, "新版本");
  offer = call(*address, "plugin:updater|check", R"({"timeout":30000})");
  ASSERT_EQ(offer.status, 200) << offer.body.dump();
  EXPECT_EQ(offer.body["version"], "9.9.9");
  EXPECT_EQ(offer.body["currentVersion"], "1.0.0");
  EXPECT_EQ(offer.body["body"], "新版本");
  auto installed = call(*address, "plugin:updater|download_and_install",
                        R"({"rid":)" + std::to_string(offer.body["rid"].get<int>()) + R"(,"onEvent":"__CHANNEL__:u2"})");
  ASSERT_EQ(installed.status, 200) << installed.body.dump();
  // The new program is already in place on disk while the old process is still running and
  // answering.
  EXPECT_EQ(test::sha256_of(root / "bin" / "velto-desktop"), next_sha);
  // Counts the hidden siblings of the installation folder whose names start with ".Velto.".
  auto previous_trees = [&] {
    int n = 0;
    for (const auto& name : test::names_in(dir.path())) n += name.starts_with(".Velto.") ? 1 : 0;
    return n;
  };
  EXPECT_EQ(previous_trees(), 1);  // kept until the new program answers

  EXPECT_EQ(call(*address, "plugin:process|restart", "{}").status, 200);
  // The restarted process announces an address of its own, and later calls must use that one.
  const auto restarted = program.next_address();
  ASSERT_TRUE(restarted.has_value());
  // Still 1.0.0, because the new program is the same one with bytes appended. Its hash, checked
  // below, tells the two apart.
  EXPECT_EQ(call(*restarted, "app_version", "{}").body, "1.0.0");
  // The old tree is removed some time after the new program is up, so this polls for up to ten
  // seconds (200 times 50 ms).
  for (int i = 0; i < 200 && previous_trees() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(previous_trees(), 0);
  EXPECT_FALSE(fs::exists(root / ".velto-previous-installation"));
  EXPECT_EQ(test::sha256_of(root / "bin" / "velto-desktop"), next_sha);

  EXPECT_EQ(call(*restarted, "plugin:process|exit", R"({"code":0})").status, 200);
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace velto::shell

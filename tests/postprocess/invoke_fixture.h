#pragma once
// `velto-desktop invoke` runs of the post-processing commands on a temporary
// data root, with the environment the fakes need: no proxies, keys in files,
// hosted fakes reached under their names through the test CA. After each
// test the desktop log must not hold the test key.
#include "core/json.h"
#include "fakes/chat_server.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velto::testing {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

// Typed into the settings of hosted runs; must never reach the desktop log.
inline constexpr const char* kTestKey = "velto-test-key-7f3a9c51";
inline constexpr const char* kHostedName = "api.example.com";

inline Json runtime(const std::string& base, Json extra = Json::object()) {
  Json r = {{"provider", ""}, {"baseUrl", base}, {"model", "m"}};
  r.update(extra);
  return r;
}

class PostprocessInvokeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    const fs::path logs = tmp.path() / "studio.tarnowelde.velto" / "logs";
    if (!fs::exists(logs)) return;
    for (const auto& e : fs::recursive_directory_iterator(logs)) {
      if (e.is_regular_file()) {
        EXPECT_EQ(test::read_file(e.path()).find(kTestKey), std::string::npos) << e.path();
      }
    }
  }

  Env env(Env extra = {}) const {
    Env e = {{"VELTO_LLM_SECRET_FORCE_FILE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"HTTP_PROXY", ""},
             {"http_proxy", ""}, {"HTTPS_PROXY", ""}, {"https_proxy", ""}, {"ALL_PROXY", ""}, {"all_proxy", ""},
             {"NO_PROXY", ""}, {"no_proxy", ""}};
    for (const auto& [k, v] : extra) {
      std::erase_if(e, [&](const auto& kv) { return kv.first == k; });
      e.emplace_back(k, v);
    }
    return e;
  }
  // Env entries that trust the test CA and map `server`'s name to it.
  Env hosted_env(const FakeChatServer& server) const {
    return {{"VELTO_TEST_EXTRA_CA_FILE", ca().ca_pem.string()}, {"VELTO_TEST_CONNECT_TO", server.connect_to()}};
  }
  const testing::TestCa& ca() const {
    static const testing::TestCa ca = testing::make_test_ca(ca_dir.path(), {kHostedName});
    return ca;
  }

  // One `invoke -` run: a reply ({"ok":…} or {"err":…}) per line, members
  // in the order printed.
  std::vector<OJson> run(const std::vector<Json>& lines, const Env& extra = {}) {
    std::string in;
    for (const auto& l : lines) in += l.dump() + "\n";
    const auto r = test::run_velto(tmp.path(), {"invoke", "-"}, in, env(extra));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<OJson> out;
    std::istringstream ss(r.out);
    for (std::string l; std::getline(ss, l);) out.push_back(OJson::parse(l));
    return out;
  }
  std::string desktop_log() const {
    return test::read_file(tmp.path() / "studio.tarnowelde.velto" / "logs" / "desktop.log");
  }
  static std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }

  test::TempDir tmp;
  static inline test::TempDir ca_dir;
};

}  // namespace velto::testing

// stt_probe_online_health end to end through `velto-desktop invoke`.
#include "fakes/fake_stt_vendor.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <regex>

namespace velto {
namespace {

using testing::FakeSttVendor;

TEST(SttProbeInvoke, VerdictRepliesAndLogLines) {
  test::TempDir xdg;
  FakeSttVendor fake;
  fake.script("GET", "/v1/models", {{401, R"({"error":"invalid api key sk-live-0123456789abcdef"})"}});
  fake.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(fake.port()) + "/v1/models";

  auto r = test::invoke(xdg.path(), "stt_probe_online_health",
                        R"({"req":{"url":" )" + url + R"( ","headers":{"Authorization":"Bearer sk-live-0123456789abcdef"},"timeoutMs":3000}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::regex shape(R"(\{"state":"unauthorized","available":false,"endpoint":")" + std::regex_replace(url, std::regex(R"([.?])"), R"(\$&)") +
                         R"(","status":401,"latencyMs":\d+,"message":"密钥被拒绝 \(401\)。"\})");
  EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
  EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer sk-live-0123456789abcdef");

  // The array form; a URL of spaces answers exactly three members.
  r = test::invoke(xdg.path(), "stt_probe_online_health", R"({"req":["   ",{},0]})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"state":"unconfigured","available":false,"message":"未配置在线 STT URL。"})");

  // timeoutMs is required.
  r = test::invoke(xdg.path(), "stt_probe_online_health", R"({"req":{"url":"https://x.example"}})");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("missing field `timeoutMs`"), std::string::npos) << r.out;

  const std::string log = test::read_file(xdg.path() / "studio.tarnowelde.velto" / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO stt_probe_start url=" + url), std::string::npos) << log;
  EXPECT_NE(log.find("WARN stt_probe_done state=unauthorized status=401 latency_ms="), std::string::npos) << log;
  EXPECT_NE(log.find("WARN stt_probe_done state=unconfigured status=- latency_ms=- message=未配置在线 STT URL。"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("sk-live-0123456789abcdef"), std::string::npos) << log;
}

}  // namespace
}  // namespace velto

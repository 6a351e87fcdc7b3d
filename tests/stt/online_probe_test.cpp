#include "stt/online_probe.h"

#include "core/text.h"

#include "fakes/fake_stt_vendor.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velto::stt {
namespace {

using testing::FakeSttVendor;
using testing::ScriptedReply;
using std::chrono::milliseconds;

const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                  "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

// Accepts connections into its backlog and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }
  // The connections made to it so far (taken from the backlog, never answered).
  int attempts() {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
      ::close(c);
      ++accepted_;
    }
    return accepted_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

class OnlineProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kProxyVars) ::unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kProxyVars) ::unsetenv(v);
    ::unsetenv("VELTO_TEST_CONNECT_TO");
    ::unsetenv("VELTO_TEST_EXTRA_CA_FILE");
  }
  static SttOnlineProbeRequest req(std::string url, std::uint64_t timeout_ms = 5000,
                                   std::map<std::string, std::string> headers = {}) {
    return SttOnlineProbeRequest{std::move(url), std::move(headers), timeout_ms};
  }
};

TEST(ProbeTimeout, Clamp) {
  const std::pair<std::uint64_t, long> cases[] = {{0, 120000},   {1, 1000},        {250, 1000},      {1000, 1000},
                                                  {1001, 1001},  {119999, 119999}, {120000, 120000}, {500000, 120000}};
  for (const auto& [in, out] : cases) EXPECT_EQ(probe_timeout(in).count(), out) << in;
}

TEST(ProbeHeaders, SkipsMalformedAndFoldsCase) {
  const auto h = probe_headers({{" X-Ok ", " v "},
                                {"Bad Name", "1"},
                                {"X-Line", "a\nb"},
                                {"X-Del", std::string("a\x7f")},
                                {"X-Tab", "a\tb"},
                                {"", "x"}});
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].name, "X-Ok");
  EXPECT_EQ(h[0].value, " v ");  // values are sent as given
  EXPECT_EQ(h[1].name, "X-Tab");
  const auto folded = probe_headers({{"ACCEPT", "a"}, {"accept", "b"}});
  ASSERT_EQ(folded.size(), 1u);
}

TEST_F(OnlineProbeTest, UrlRefusals) {
  const auto spaces = probe_online_stt_endpoint(req("   "));
  EXPECT_EQ(to_compact(to_json(spaces)), R"({"state":"unconfigured","available":false,"message":"未配置在线 STT URL。"})");
  for (const char* url : {"http://example.com/v1", " ftp://example.com/x ", "http://127.0.0.2/", "not a url"}) {
    const auto r = probe_online_stt_endpoint(req(url));
    EXPECT_EQ(r.state, "unconfigured") << url;
    EXPECT_EQ(r.endpoint, std::string(text::trim(url)));
    EXPECT_EQ(r.message, "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。");
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.latency_ms);
  }
}

TEST_F(OnlineProbeTest, VerdictsByStatusAndHeadersSent) {
  FakeSttVendor fake;
  fake.script("GET", "/401", {{401, R"({"error":"bad key"})"}});
  fake.script("GET", "/403", {{403, ""}});
  fake.script("GET", "/404", {{404, ""}});
  fake.script("GET", "/405", {{405, ""}});
  fake.script("GET", "/204", {{204, ""}});
  fake.script("GET", "/302", {{302, ""}});
  fake.start();
  const std::string base = "http://LOCALHOST:" + std::to_string(fake.port());
  struct Case {
    std::string path;
    std::string state;
    bool available;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"/401", "unauthorized", false, "密钥被拒绝 (401)。"},
      {"/403", "forbidden", false, "访问被拒绝 (403)。"},
      {"/404", "http-error", false, "HTTP 404"},
      {"/405", "method-not-allowed", false, "端点可达但不接受 GET；请确认转写 POST URL 正确，或使用厂商默认探测点。"},
      {"/204", "available", true, std::nullopt},
      {"/302", "http-error", false, "HTTP 302"},  // a redirect is not followed with the screen's credentials
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = probe_online_stt_endpoint(req("  " + base + c.path + "  "));
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.available, c.available);
    EXPECT_EQ(r.endpoint, base + c.path);
    EXPECT_EQ(r.message, c.message);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, std::stoi(c.path.substr(1)));
    EXPECT_TRUE(r.latency_ms);
  }
  EXPECT_EQ(fake.request_count(), std::size(cases));  // one attempt each: a status is never repeated

  probe_online_stt_endpoint(req(base + "/204", 5000,
                                {{"Authorization", "Bearer k"}, {"X-Broken", "a\r\nInjected: 1"}, {"Bad Name", "v"}}));
  probe_online_stt_endpoint(req(base + "/204", 5000, {{"aCCept", "text/plain"}}));
  const auto seen = fake.requests();
  const auto& with_auth = seen[seen.size() - 2];
  EXPECT_EQ(with_auth.header("Authorization"), "Bearer k");
  EXPECT_EQ(with_auth.header("accept"), "application/json");
  EXPECT_EQ(with_auth.header("User-Agent"), "velto-desktop/1.0.0");
  EXPECT_FALSE(with_auth.headers.count("X-Broken"));
  EXPECT_FALSE(with_auth.headers.count("Injected"));
  EXPECT_EQ(seen.back().header("Accept"), "text/plain");
  EXPECT_EQ(seen.back().headers.count("Accept"), 1u);
}

TEST_F(OnlineProbeTest, TimeoutAndUnreachable) {
  SilentListener silent;
  const auto r = probe_online_stt_endpoint(req("http://127.0.0.1:" + std::to_string(silent.port()) + "/", 250));
  EXPECT_EQ(r.state, "timeout");
  EXPECT_EQ(r.message, "探测超时（1000ms）。");
  EXPECT_FALSE(r.status);
  EXPECT_GE(*r.latency_ms, 900u);
  EXPECT_EQ(silent.attempts(), 2);  // two attempts of one second

  const auto dead = probe_online_stt_endpoint(req("http://[::1]:" + std::to_string(testing::dead_loopback_port())));
  EXPECT_EQ(dead.state, "network-error");
  EXPECT_TRUE(dead.message->starts_with("无法连接：")) << *dead.message;
  EXPECT_FALSE(dead.available);
}

TEST_F(OnlineProbeTest, DirectRepeatAfterTheProxyFails) {
  test::TempDir dir;
  const auto ca = testing::make_test_ca(dir.path(), {"stt.velto.test"});
  FakeSttVendor fake(ca.server_pem.string(), ca.server_key.string());
  fake.script("GET", "/health", {{200, "{}"}});
  fake.start();
  ::setenv("VELTO_TEST_CONNECT_TO", fake.connect_to_entry("stt.velto.test").c_str(), 1);
  ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca.ca_pem.c_str(), 1);
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  ::setenv("https_proxy", dead_proxy.c_str(), 1);

  const auto r = probe_online_stt_endpoint(req("https://stt.velto.test/health"));
  EXPECT_EQ(r.state, "available");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(fake.request_count(), 1u);

  // Both attempts fail to connect: the first attempt's verdict.
  ::unsetenv("VELTO_TEST_CONNECT_TO");
  ::setenv("VELTO_TEST_CONNECT_TO",
           ("stt.velto.test:443:127.0.0.1:" + std::to_string(testing::dead_loopback_port())).c_str(), 1);
  const auto both = probe_online_stt_endpoint(req("https://stt.velto.test/health"));
  EXPECT_EQ(both.state, "network-error");
  EXPECT_NE(both.message->find("127.0.0.1"), std::string::npos) << *both.message;  // the proxy's failure
}

}  // namespace
}  // namespace velto::stt

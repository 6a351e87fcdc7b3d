#include "net/http.h"

#include "fakes/loopback_http.h"
#include "fakes/test_ca.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace velto::net::http {
using namespace velto::core;
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::LoopbackHttpServer;

const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy",  "HTTPS_PROXY", "https_proxy",
                                  "ALL_PROXY",  "all_proxy",   "NO_PROXY",    "no_proxy"};

// Made-up names mapped to a second loopback address, so "not loopback" by
// name while the traffic never leaves the machine.
constexpr const char* kFakeHost = "fake.velto.test";
constexpr const char* kOtherFakeHost = "other.velto.test";

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kProxyVars) ::unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kProxyVars) ::unsetenv(v);
  }
  static void set_dead_proxy(const char* var) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
    ::setenv(var, proxy.c_str(), 1);
  }
  static ClientConfig mapped(ClientConfig c, const std::string& host, int port) {
    c.resolve.push_back(host + ":" + std::to_string(port) + ":127.0.0.2");
    return c;
  }
  static std::string fake_url(const std::string& host, int port, const std::string& path, bool tls = false) {
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
  }
};

TEST_F(HttpTest, LoopbackPostReportsStatusWithReasonAndBody) {
  LoopbackHttpServer s;
  std::vector<std::string> seen;
  s.on().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  s.on().Post("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    seen = {req.get_header_value("x-local-token"), req.get_header_value("x-second"), req.body};
    res.status = 204;
  });
  s.on().Post("/busy", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("warming up", "text/plain");
  });
  s.start();

  EXPECT_EQ(loopback_post_blocking(s.url("/missing"), {}).error(), "loopback POST HTTP 404 Not Found: nope");
  EXPECT_EQ(loopback_post_blocking(s.url("/busy"), {}).error(), "loopback POST HTTP 503 Service Unavailable: warming up");
  ASSERT_TRUE(loopback_post_blocking(s.url("/ok"), {{"x-local-token", "t1"}, {"x-second", "2"}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "2", ""}));

  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/x";
  const auto err = loopback_post_blocking(dead, {}).error();
  EXPECT_TRUE(err.starts_with("loopback POST failed: ")) << err;
}

TEST_F(HttpTest, GetHelpersSwallowEveryFailure) {
  LoopbackHttpServer s;
  s.on().Get("/json", [](const httplib::Request&, httplib::Response& res) { res.set_content(R"({"a":1})", "application/json"); });
  s.on().Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  s.on().Get("/err", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"a":2})", "application/json");
  });
  s.start();
  EXPECT_EQ(http_get_json_blocking(s.url("/json")), Json::parse(R"({"a":1})"));
  EXPECT_EQ(http_get_json_blocking(s.url("/text")), std::nullopt);
  EXPECT_EQ(http_get_text_blocking(s.url("/text")), "hello");
  EXPECT_EQ(http_get_json_blocking(s.url("/err")), std::nullopt);
  EXPECT_EQ(http_get_text_blocking(s.url("/err")), std::nullopt);
  EXPECT_EQ(http_get_text_blocking("http://127.0.0.1:" + std::to_string(testing::dead_loopback_port())), std::nullopt);
  EXPECT_EQ(http_get_text_blocking("not a url"), std::nullopt);
}

TEST_F(HttpTest, PostJsonOutcomes) {
  LoopbackHttpServer s;
  std::vector<std::string> seen;
  s.on().Post("/denied", [&](const httplib::Request& req, httplib::Response& res) {
    seen = {req.get_header_value("accept"), req.get_header_value("x-sig"), req.get_header_value("content-type"),
            req.body};
    res.status = 401;
    res.set_content(R"({"code":"bad signature"})", "application/json");
  });
  s.on().Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    s.wait_released();
    res.set_content("late", "text/plain");
  });
  s.start();

  auto denied = http_post_json_blocking(s.url("/denied"), {{"x-sig", "abc"}, {"Content-Type", "application/json"}},
                                        R"({"q":1})", milliseconds(5000));
  ASSERT_TRUE(std::holds_alternative<PostJsonResponse>(denied));
  EXPECT_EQ(std::get<PostJsonResponse>(denied).status, 401);
  EXPECT_EQ(std::get<PostJsonResponse>(denied).body, R"({"code":"bad signature"})");
  EXPECT_EQ(seen, (std::vector<std::string>{"application/json", "abc", "application/json", R"({"q":1})"}));

  auto slow = http_post_json_blocking(s.url("/slow"), {}, "{}", milliseconds(300));
  ASSERT_TRUE(std::holds_alternative<PostJsonTimedOut>(slow));
  EXPECT_EQ(std::get<PostJsonTimedOut>(slow).timeout, milliseconds(300));
  EXPECT_GE(std::get<PostJsonTimedOut>(slow).elapsed_ms, 250u);  // never before its time-out

  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/x";
  auto refused = http_post_json_blocking(dead, {}, "{}", milliseconds(2000));
  ASSERT_TRUE(std::holds_alternative<PostJsonConnectFailed>(refused));
  EXPECT_TRUE(std::get<PostJsonConnectFailed>(refused).message.starts_with("无法连接讯飞 OST："));
}

TEST_F(HttpTest, TimeoutAndConnectFailuresAreToldApart) {
  LoopbackHttpServer s;
  s.on().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    s.wait_released();
    res.set_content("late", "text/plain");
  });
  s.start();
  ClientConfig cfg = shared_async_client_config();
  cfg.total_timeout = milliseconds(1500);
  const Client client(cfg);

  Request req;
  req.url = "http://localhost:" + std::to_string(s.port()) + "/slow";
  auto r = client.send(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::kTimeout);
  EXPECT_GE(r.error().elapsed, milliseconds(1400));
  EXPECT_EQ(llm_request_error_text("自动标点", r.error(), req.url),
            "自动标点超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。");

  // A per-request time-out replaces the client's: a client that would wait
  // ten minutes ends the request at its own 100 ms (the bound sits at half
  // the client's, far from either, whatever the machine's load).
  ClientConfig patient_cfg = shared_async_client_config();
  patient_cfg.total_timeout = std::chrono::minutes(10);
  const Client patient(patient_cfg);
  req.timeout = milliseconds(100);
  auto shorter = patient.send(req);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().kind, ErrorKind::kTimeout);
  EXPECT_LT(shorter.error().elapsed, std::chrono::minutes(5));

  Request dead;
  dead.url = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/v1";
  auto refused = client.send(dead);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::kConnect);
  EXPECT_EQ(llm_request_error_text("段界整理", refused.error(), dead.url),
            "段界整理失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：" +
                refused.error().message);
  EXPECT_EQ(llm_request_error_text("段界整理", refused.error(), "https://api.example.com/v1"),
            "段界整理请求失败，请检查网络、系统代理、模型配置或 API Key。");
  EXPECT_EQ(llm_request_error_text("段界整理", r.error(), "https://api.example.com/v1"),
            "段界整理超时，请检查网络、系统代理或稍后重试。");
}

TEST_F(HttpTest, ExportPolishErrorTexts) {
  const Error timeout{ErrorKind::kTimeout, "timed out"};
  const Error refused{ErrorKind::kConnect, "refused"};
  EXPECT_EQ(export_polish_error_text(timeout, true, "导出润色"),
            "导出润色超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。");
  EXPECT_EQ(export_polish_error_text(refused, true, "导出润色"),
            "导出润色失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：refused");
  EXPECT_EQ(export_polish_error_text(timeout, false, "导出润色"), "导出润色超时，请检查网络或稍后重试。");
  EXPECT_EQ(export_polish_error_text(refused, false, "导出润色"),
            "导出润色失败，请检查网络、模型配置或 API Key。详情：refused");
}

TEST_F(HttpTest, DeadProxySparesLoopbackButNotOtherHosts) {
  LoopbackHttpServer local;
  local.on().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("local", "text/plain"); });
  local.start();
  LoopbackHttpServer remote("127.0.0.2");
  remote.on().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("remote", "text/plain"); });
  remote.start();
  const std::string remote_url = fake_url(kFakeHost, remote.port(), "/ok");

  for (const char* var : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(var);
    for (const char* v : kProxyVars) ::unsetenv(v);
    set_dead_proxy(var);
    // The real shared clients, to loopback names and addresses.
    EXPECT_EQ(http_get_text_blocking(local.url("/ok")), "local");
    EXPECT_EQ(http_get_text_blocking("http://localhost:" + std::to_string(local.port()) + "/ok"), "local");

    const Client proxied(mapped(shared_async_client_config(), kFakeHost, remote.port()));
    Request req;
    req.url = remote_url;
    auto r = proxied.send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::kConnect) << r.error().message;

    const Client direct(mapped(cloud_direct_postprocess_client_config(), kFakeHost, remote.port()));
    auto d = direct.send(req);
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->body, "remote");

    ::setenv("no_proxy", kFakeHost, 1);
    auto exempt = proxied.send(req);
    ASSERT_TRUE(exempt) << exempt.error().message;
    EXPECT_EQ(exempt->body, "remote");
  }

  for (const char* v : kProxyVars) ::unsetenv(v);
  const Client env_client(mapped(stt_probe_client_config(ProxyPolicy::kEnvironment), kFakeHost, remote.port()));
  Request req;
  req.url = remote_url;
  auto r = env_client.send(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "remote");
}

class HttpsTest : public HttpTest {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/velto-ca-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ca_ = testing::make_test_ca(dir_, {kFakeHost, kOtherFakeHost});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static inline fs::path dir_;
  static inline testing::TestCa ca_;
};

TEST_F(HttpsTest, VerifiedTlsThroughMappedHostAndProxyPolicy) {
  LoopbackHttpServer tls("127.0.0.2", ca_.server_pem.string(), ca_.server_key.string());
  tls.on().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  tls.start();
  const std::string url = fake_url(kFakeHost, tls.port(), "/ok", true);
  Request req;
  req.url = url;

  ClientConfig cfg = mapped(shared_async_client_config(), kFakeHost, tls.port());
  {
    const Client untrusted(cfg);  // system roots only: the test CA is not trusted
    auto r = untrusted.send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::kConnect) << r.error().message;
  }
  cfg.ca_file = ca_.ca_pem;
  const Client trusted(cfg);
  auto ok = trusted.send(req);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "secure");

  set_dead_proxy("HTTPS_PROXY");
  auto proxied = trusted.send(req);
  ASSERT_FALSE(proxied);
  EXPECT_EQ(proxied.error().kind, ErrorKind::kConnect);
  // An http proxy variable does not apply to https.
  for (const char* v : kProxyVars) ::unsetenv(v);
  set_dead_proxy("http_proxy");
  ASSERT_TRUE(trusted.send(req));
  set_dead_proxy("https_proxy");
  ASSERT_FALSE(trusted.send(req));
}

TEST_F(HttpsTest, EnvironmentHooksMapNamesToLoopbackAndAddTheTestCa) {
  LoopbackHttpServer tls("127.0.0.1", ca_.server_pem.string(), ca_.server_key.string());
  tls.on().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("mapped", "text/plain"); });
  tls.start();
  Request req;
  req.url = std::string("https://") + kFakeHost + "/ok";
  const Client client(shared_async_client_config());
  const std::string map = std::string(kFakeHost) + ":443:127.0.0.1:" + std::to_string(tls.port());
  ::setenv("VELTO_TEST_CONNECT_TO", map.c_str(), 1);
  {
    auto r = client.send(req);  // reaches the fake, whose CA is not trusted yet
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::kConnect);
  }
  ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.c_str(), 1);
  auto ok = client.send(req);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "mapped");
  // A target that is not loopback is ignored: the real name is resolved.
  const std::string foreign = std::string(kFakeHost) + ":443:192.0.2.1:" + std::to_string(tls.port());
  ::setenv("VELTO_TEST_CONNECT_TO", foreign.c_str(), 1);
  EXPECT_FALSE(client.send(req));
  ::unsetenv("VELTO_TEST_CONNECT_TO");
  ::unsetenv("VELTO_TEST_EXTRA_CA_FILE");
}

TEST_F(HttpsTest, RedirectsKeepCredentialsHomeAndNeverDowngrade) {
  LoopbackHttpServer echo("127.0.0.2");
  // The credentials a hop received are kept here: a reply quoting them would
  // have them masked by the client.
  std::mutex seen_mu;
  std::pair<std::string, std::string> seen;
  auto echo_handler = [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(seen_mu);
      seen = {req.get_header_value("Authorization"), req.get_header_value("X-Api-Key")};
    }
    Json j = {{"method", req.method}, {"x-trace", req.get_header_value("X-Trace")}, {"body", req.body}};
    res.set_content(j.dump(), "application/json");
  };
  auto credentials = [&] {
    std::lock_guard lock(seen_mu);
    return seen;
  };
  echo.on().Get("/echo", echo_handler);
  echo.on().Post("/echo", echo_handler);
  echo.start();

  LoopbackHttpServer tls("127.0.0.2", ca_.server_pem.string(), ca_.server_key.string());
  const std::string other = fake_url(kOtherFakeHost, echo.port(), "/echo");
  tls.on().Get("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "https://" + std::string(kOtherFakeHost) + ":" + std::to_string(tls.port()) + "/echo");
  });
  tls.on().Get("/here", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/echo");
  });
  tls.on().Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", "/echo");
  });
  tls.on().Post("/keep-post", [](const httplib::Request&, httplib::Response& res) {
    res.status = 308;
    res.set_header("Location", "/echo");
  });
  tls.on().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", other);
  });
  tls.on().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  tls.on().Get("/echo", echo_handler);
  tls.on().Post("/echo", echo_handler);
  tls.start();

  ClientConfig cfg = shared_async_client_config();
  cfg.resolve = {std::string(kFakeHost) + ":" + std::to_string(tls.port()) + ":127.0.0.2",
                 std::string(kOtherFakeHost) + ":" + std::to_string(tls.port()) + ":127.0.0.2",
                 std::string(kOtherFakeHost) + ":" + std::to_string(echo.port()) + ":127.0.0.2"};
  cfg.ca_file = ca_.ca_pem;
  const Client client(cfg);
  auto get = [&](const std::string& path, std::string method = "GET") {
    Request req;
    req.method = std::move(method);
    req.url = fake_url(kFakeHost, tls.port(), path, true);
    req.headers = {{"Authorization", "Bearer tok-123"}, {"X-Api-Key", "key-456"}, {"X-Trace", "t"}};
    if (req.method == "POST") req.body = "payload";
    return client.send(req);
  };

  auto cross = get("/elsewhere");
  ASSERT_TRUE(cross) << cross.error().message;
  EXPECT_EQ(credentials(), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(Json::parse(cross->body)["x-trace"], "t");

  auto home = get("/here");
  ASSERT_TRUE(home) << home.error().message;
  EXPECT_EQ(credentials(), (std::pair<std::string, std::string>{"Bearer tok-123", "key-456"}));

  auto see_other = get("/see-other", "POST");
  ASSERT_TRUE(see_other) << see_other.error().message;
  EXPECT_EQ(Json::parse(see_other->body)["method"], "GET");
  EXPECT_EQ(Json::parse(see_other->body)["body"], "");
  auto keep = get("/keep-post", "POST");
  ASSERT_TRUE(keep) << keep.error().message;
  EXPECT_EQ(Json::parse(keep->body)["method"], "POST");
  EXPECT_EQ(Json::parse(keep->body)["body"], "payload");

  auto down = get("/down");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, ErrorKind::kRedirect);
  EXPECT_NE(down.error().message.find("https to http"), std::string::npos) << down.error().message;

  auto loop = get("/loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, ErrorKind::kRedirect);
}

TEST_F(HttpTest, BodyCapCancelAndErrorMasking) {
  LoopbackHttpServer s;
  s.on().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2u << 20, 'x'), "application/octet-stream");
  });
  s.on().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    s.wait_released();
    res.set_content("late", "text/plain");
  });
  s.start();
  const Client& client = shared_async_client();

  Request big;
  big.url = s.url("/big");
  ASSERT_TRUE(client.send(big));
  big.max_body_bytes = 1u << 20;
  auto capped = client.send(big);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, ErrorKind::kTooLarge);

  CancelToken token;
  Request slow;
  slow.url = s.url("/slow?api_key=sk-hidden-123&x=1");
  slow.cancel = &token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(200));
    token.cancel();
  });
  auto cancelled = client.send(slow);
  canceller.join();
  ASSERT_FALSE(cancelled);
  // The server never answers: only the cancel can end it (a time-out would say so).
  EXPECT_EQ(cancelled.error().kind, ErrorKind::kCancelled);

  ClientConfig cfg = shared_async_client_config();
  cfg.total_timeout = milliseconds(150);
  const Client quick(cfg);
  slow.cancel = nullptr;
  slow.url = "http://user:pw-secret@127.0.0.1:" + std::to_string(s.port()) + "/slow?token=tok-secret";
  auto timed_out = quick.send(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message.find("tok-secret"), std::string::npos) << timed_out.error().message;
  EXPECT_EQ(timed_out.error().message.find("pw-secret"), std::string::npos) << timed_out.error().message;
}

TEST_F(HttpTest, AReplyEchoingTheRequestsCredentialsHasThemMasked) {
  LoopbackHttpServer s;
  // A service that quotes what it was sent back in its error.
  s.on().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 401;
    res.set_content("bad credentials: " + req.get_header_value("Authorization") + " / " +
                        req.get_header_value("x-velto-local-token") + " / signed-by-secret-1234",
                    "text/plain");
  });
  s.on().Get("/bare", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"error":"key ollama-test-key-123456 unknown"})", "application/json");
  });
  s.start();
  Request req;
  req.url = s.url("/echo");
  req.headers = {{"Authorization", "Bearer ollama-test-key-123456"}, {"x-velto-local-token", "velto-local-token-99"}};
  req.secrets = {"signed-by-secret-1234"};
  auto r = shared_async_client().send(req);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, "bad credentials: [REDACTED] / [REDACTED] / [REDACTED]");
  // The key alone, without its scheme word, is masked too.
  req.headers = {{"Authorization", "Bearer ollama-test-key-123456"}};
  req.secrets.clear();
  req.url = s.url("/bare");
  r = shared_async_client().send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"error":"key [REDACTED] unknown"})");
}

TEST_F(HttpTest, MultipartUploadAndStreamedDownload) {
  char tmpl[] = "/tmp/velto-http-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::string blob(3u << 20, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 131u) >> 3);
  std::ofstream(dir / "audio.wav", std::ios::binary) << blob;

  LoopbackHttpServer s;
  s.on().Post("/form", [](const httplib::Request& req, httplib::Response& res) {
    Json parts = Json::object();
    for (const auto& [name, f] : req.files) {
      parts[name] = {{"size", f.content.size()}, {"filename", f.filename}, {"type", f.content_type},
                     {"head", f.content.substr(0, 8)}};
    }
    res.set_content(parts.dump(), "application/json");
  });
  s.on().Put("/raw", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Json{{"same", req.body == blob}, {"type", req.get_header_value("Content-Type")}}.dump(),
                    "application/json");
  });
  s.on().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(blob, "application/octet-stream");
  });
  s.on().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 410;
    res.set_content("expired link", "text/plain");
  });
  s.start();
  const Client& client = shared_async_client();

  Request form;
  form.method = "POST";
  form.url = s.url("/form");
  form.multipart = {{"model", "whisper-1", std::nullopt, std::nullopt, std::nullopt},
                    {"file", "", dir / "audio.wav", "clip.wav", "audio/wav"}};
  auto f = client.send(form);
  ASSERT_TRUE(f) << f.error().message;
  const Json parts = Json::parse(f->body);
  EXPECT_EQ(parts["model"]["head"], "whisper-");
  EXPECT_EQ(parts["file"]["size"], blob.size());
  EXPECT_EQ(parts["file"]["filename"], "clip.wav");
  EXPECT_EQ(parts["file"]["type"], "audio/wav");

  Request put;
  put.method = "PUT";
  put.url = s.url("/raw");
  put.headers = {{"Content-Type", "audio/wav"}};
  put.upload_file = dir / "audio.wav";
  std::uint64_t uploaded = 0;
  put.on_progress = [&](const Progress& p) { uploaded = std::max(uploaded, p.uploaded); };
  auto u = client.send(put);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(Json::parse(u->body), (Json{{"same", true}, {"type", "audio/wav"}}));
  EXPECT_EQ(uploaded, blob.size());

  Request get;
  get.url = s.url("/file");
  get.max_body_bytes = 1024;  // a streamed body is the caller's to bound
  std::string streamed;
  std::uint64_t total = 0;
  get.on_body = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  get.on_progress = [&](const Progress& p) { total = std::max(total, p.download_total); };
  auto d = client.send(get);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_TRUE(d->body.empty());
  EXPECT_TRUE(streamed == blob);
  EXPECT_EQ(total, blob.size());

  get.url = s.url("/gone");
  streamed.clear();
  auto gone = client.send(get);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "expired link") << "error bodies are kept for the message, not streamed";
  EXPECT_TRUE(streamed.empty());

  get.url = s.url("/file");
  get.on_body = [](std::string_view) { return false; };
  auto stopped = client.send(get);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, ErrorKind::kCancelled);
  fs::remove_all(dir);
}

// A source over a string that hands out at most `chunk` bytes per read and
// fails after `fail_after` bytes when set.
std::shared_ptr<BodySource> string_source(std::string data, std::size_t chunk,
                                          std::optional<std::size_t> fail_after = std::nullopt) {
  auto offset = std::make_shared<std::size_t>(0);
  auto src = std::make_shared<BodySource>();
  src->length = data.size();
  src->read = [data = std::move(data), offset, chunk, fail_after](char* buf, std::size_t n) -> std::optional<std::size_t> {
    if (fail_after && *offset >= *fail_after) return std::nullopt;
    const std::size_t k = std::min({n, chunk, data.size() - *offset});
    std::memcpy(buf, data.data() + *offset, k);
    *offset += k;
    return k;
  };
  return src;
}

TEST_F(HttpTest, OnSentRunsOnceWhileTheReplyIsAwaited) {
  // The server answers only once the hook has run (or after ten seconds,
  // saying so): a hook that ran after the reply would be seen as late.
  std::mutex mu;
  std::shared_future<void> hook_ran;
  LoopbackHttpServer s;
  auto wait = [&](const httplib::Request& req, httplib::Response& res) {
    std::shared_future<void> ran;
    {
      std::lock_guard lock(mu);
      ran = hook_ran;
    }
    const bool in_time = ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    res.set_content(std::string(in_time ? "after the hook " : "no hook ") + std::to_string(req.body.size()),
                    "text/plain");
  };
  s.on().Post("/wait", wait);
  s.on().Get("/wait", wait);
  s.on().Post("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/wait", 307); });
  s.start();
  const Client& client = shared_async_client();

  const std::string big(300'000, 'b');
  for (const auto& [method, path, body] : {std::tuple{"POST", "/wait", big}, std::tuple{"GET", "/wait", std::string()},
                                           std::tuple{"POST", "/hop", big}}) {
    std::promise<void> promise;
    {
      std::lock_guard lock(mu);
      hook_ran = promise.get_future().share();
    }
    int calls = 0;
    Request req;
    req.method = method;
    req.url = s.url(path);
    if (!body.empty()) req.body = body;
    // Once for the whole request, redirects included.
    req.on_sent = [&] {
      if (++calls == 1) promise.set_value();
    };
    auto r = client.send(req);
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_EQ(r->body, "after the hook " + std::to_string(body.size())) << method << " " << path;
    EXPECT_EQ(calls, 1) << method << " " << path;
  }
}

TEST_F(HttpTest, BodySourcesHeadOnlyAndUnfollowedRedirects) {
  std::string blob(300'000, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  LoopbackHttpServer s;
  s.on().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    const auto& f = req.files.find("file")->second;
    res.set_content(Json{{"same", f.content == blob}, {"filename", f.filename}, {"note", req.files.find("note")->second.content}}.dump(),
                    "application/json");
  });
  s.on().Post("/raw", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Json{{"same", req.body == blob}, {"length", req.get_header_value("Content-Length")}}.dump(),
                    "application/json");
  });
  s.on().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(blob, "application/octet-stream");
  });
  s.on().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big", 302); });
  s.start();
  const Client& client = shared_async_client();

  Request form;
  form.method = "POST";
  form.url = s.url("/form");
  MultipartPart file{"file", "", std::nullopt, "a b.wav", std::nullopt, string_source(blob, 4096)};
  form.multipart = {file, {"note", "hello", std::nullopt, std::nullopt, std::nullopt, nullptr}};
  auto f = client.send(form);
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(Json::parse(f->body), (Json{{"same", true}, {"filename", "a b.wav"}, {"note", "hello"}}));

  Request raw;
  raw.method = "POST";
  raw.url = s.url("/raw");
  raw.body_source = string_source(blob, 4096);
  auto r = client.send(raw);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(Json::parse(r->body), (Json{{"same", true}, {"length", std::to_string(blob.size())}}));

  // A source that fails or ends early is a sending failure, before any response.
  for (auto bad : {string_source(blob, 4096, 100'000), string_source(blob.substr(0, 1000), 4096)}) {
    raw.body_source = bad;
    bad->length = blob.size();
    auto e = client.send(raw);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, ErrorKind::kTransport) << e.error().message;
    EXPECT_FALSE(e.error().status);
  }

  Request head;
  head.url = s.url("/big");
  head.head_only = true;
  auto h = client.send(head);
  ASSERT_TRUE(h) << h.error().message;
  EXPECT_EQ(h->status, 503);
  EXPECT_TRUE(h->body.empty());

  Request moved;
  moved.url = s.url("/moved");
  moved.follow_redirects = false;
  auto m = client.send(moved);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->status, 302);
  moved.follow_redirects = true;
  EXPECT_EQ(client.send(moved)->status, 503);
}

TEST_F(HttpTest, EachSharedClientSendsItsUserAgent) {
  LoopbackHttpServer s;
  s.on().Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "<none>", "text/plain");
  });
  s.start();
  const std::vector<std::pair<ClientConfig, std::string>> cases = {
      {shared_async_client_config(), "velto-desktop/1.0.0"},
      {loopback_postprocess_client_config(), "velto-desktop/1.0.0"},
      {cloud_direct_postprocess_client_config(), "velto-desktop/1.0.0"},
      {llm_probe_client_config(ProxyPolicy::kEnvironment), "velto-desktop/1.0.0"},
      {llm_probe_client_config(ProxyPolicy::kNone), "velto-desktop/1.0.0"},
      {stt_probe_client_config(ProxyPolicy::kEnvironment), "velto-desktop/1.0.0"},
      {stt_probe_client_config(ProxyPolicy::kNone), "velto-desktop/1.0.0"},
      {blocking_get_client_config(), "<none>"},
      {blocking_loopback_post_client_config(), "<none>"},
  };
  for (const auto& [cfg, ua] : cases) {
    const Client c(cfg);
    Request req;
    req.url = s.url("/ua");
    auto r = c.send(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, ua) << cfg.name;
  }
  // The shared instances are the configured ones.
  EXPECT_EQ(shared_async_client().config().total_timeout, milliseconds(30'000));
  EXPECT_EQ(loopback_postprocess_client().config().total_timeout, milliseconds(900'000));
  EXPECT_EQ(llm_probe_client(ProxyPolicy::kNone).config().proxy, ProxyPolicy::kNone);
  EXPECT_EQ(stt_probe_client(ProxyPolicy::kEnvironment).config().proxy, ProxyPolicy::kEnvironment);
  EXPECT_EQ(blocking_get_client().config().total_timeout, milliseconds(8'000));
  EXPECT_FALSE(blocking_loopback_post_client().config().connect_timeout);
}

TEST_F(HttpTest, OneClientServesManyThreadsAtOnce) {
  LoopbackHttpServer s;
  s.on().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  s.start();
  const Client& client = stt_probe_client(ProxyPolicy::kNone);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string n = std::to_string(t * 100 + i);
        Request req;
        req.url = s.url("/n/" + n);
        auto r = client.send(req);
        if (r && r->status == 200 && r->body == n) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 200);
}

TEST(HttpUrls, IsHttpUrl) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://api.example.com/v1", true},   {"  https://a.example.org  ", true},
      {"http://127.0.0.1:8741/v1/x", true},   {"http://LOCALHOST:11434", true},
      {"http://[::1]:8080/", true},           {"http://192.168.1.5/v1", false},
      {"http://example.com", false},          {"ftp://example.com/f", false},
      {"", false},                            {"https://", false},
      {"example.com/v1", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_http_url(url), ok) << "'" << url << "'";
}

TEST(HttpUrls, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_TRUE(is_loopback_host("127.0.0.2"));
  EXPECT_TRUE(is_loopback_host("[::1]"));
  EXPECT_TRUE(is_loopback_host("LocalHost"));
  EXPECT_FALSE(is_loopback_host("fake.velto.test"));
  EXPECT_FALSE(is_loopback_host("128.0.0.1"));
}

}  // namespace
}  // namespace velto::net::http

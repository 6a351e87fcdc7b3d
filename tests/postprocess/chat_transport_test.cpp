// The chat transport against fake services on loopback: client choice and
// the single proxy-free retry, body reading, redirects, the size cap and
// cancellation. Hosted services are reached under a made-up name with a
// test CA, exactly as a real HTTPS provider would be.
#include "postprocess/chat_transport.h"

#include "core/desktop_log.h"
#include "fakes/chat_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace velto::postprocess {
namespace {

using std::chrono::milliseconds;
using testing::FakeChatServer;
using testing::FakeReply;

// Cleared before and after each test. The proxy names are listed in both cases because either
// spelling can be honoured, and the last two names are the ones hosted() sets.
const char* const kVars[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",           "https_proxy",
                             "ALL_PROXY",   "all_proxy",  "NO_PROXY",              "no_proxy",
                             "VELTO_TEST_CONNECT_TO",     "VELTO_TEST_EXTRA_CA_FILE"};

class ChatTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings of the machine running the tests would otherwise decide how requests travel
    // and change the retry results.
    for (const char* v : kVars) ::unsetenv(v);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so what hosted() set would carry over into the
    // next test.
    for (const char* v : kVars) ::unsetenv(v);
  }
  // A TLS fake named api.fake.test, trusted and mapped for this process.
  std::unique_ptr<FakeChatServer> hosted() {
    // Made on the first call and shared by later tests. Its files lie in the static ca_dir, which
    // outlives the single fixtures, whereas root is new for each test.
    static const testing::TestCa ca = testing::make_test_ca(ca_dir.path(), {"api.fake.test"});
    auto s = std::make_unique<FakeChatServer>("api.fake.test", ca);
    ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca.ca_pem.c_str(), 1);
    ::setenv("VELTO_TEST_CONNECT_TO", s->connect_to().c_str(), 1);
    // The caller has to keep the server alive while it sends. A second call overwrites both
    // variables, so requests then go to the newer server.
    return s;
  }
  static net::Url chat_url(const FakeChatServer& s) {
    return *net::Url::parse(s.base_url() + "/v1/chat/completions");
  }
  // Since root belongs to one test, the log read here holds only lines from that test.
  std::string log_text() const { return test::read_file(root.path() / "logs" / "desktop.log"); }

  static inline test::TempDir ca_dir;
  test::TempDir root;
  const Json body = Json{{"model", "m"}};
};

TEST_F(ChatTransport, SendsOneBearerJsonPostAndReadsInvalidUtf8WithReplacement) {
  FakeChatServer s;
  // The byte 0xFF cannot occur in UTF-8. The reply must still parse, with U+FFFD (EF BF BD) in its
  // place.
  s.script("/v1/chat/completions", {FakeReply::raw(200, "{\"choices\":[{\"message\":{\"content\":\"ab\xff\"}}]}")});
  const auto r = read_chat_reply_body(nullptr, chat_url(s), "k-1", body, root.path(), kAutoPunctuateJob);
  ASSERT_TRUE(r) << r.error().text;
  const auto content = read_chat_completion(*r, root.path(), kAutoPunctuateJob);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content->content, "ab\xEF\xBF\xBD");
  const auto req = s.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.authorization, "Bearer k-1");
  EXPECT_EQ(req.content_type, "application/json");
  EXPECT_EQ(req.body, R"({"model":"m"})");
}

TEST_F(ChatTransport, ReplyCheckTexts) {
  const auto root_path = root.path();
  // Folds success and failure into one string, so a case can compare either the content or the
  // error text.
  auto check = [&](long status, const std::string& b) {
    const auto r = read_chat_completion(ChatReply{status, b}, root_path, kAutoPunctuateJob);
    return r ? r->content : r.error();
  };
  // The body carries a key-like value. The user's text leaves the body out, and the log checks
  // below want the status kept but the value gone.
  EXPECT_EQ(check(404, R"({"error":"api_key=abc123 nope"})"),
            "自动标点服务返回异常（HTTP 404），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(check(200, "not json"), "自动标点返回格式无法解析。");
  EXPECT_EQ(check(200, R"({"choices":[]})"), "自动标点返回缺少 choices。");
  const auto log = log_text();
  EXPECT_NE(log.find("ERROR postprocess status=404 body="), std::string::npos) << log;
  EXPECT_EQ(log.find("abc123"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR postprocess invalid json "), std::string::npos) << log;

  // Bodies are excerpted to 500 characters in the log.
  std::string long_body;
  // Each character takes three bytes, so a limit counted in bytes would cut after far fewer than
  // 500 characters.
  for (int i = 0; i < 600; ++i) long_body += "错";
  check(500, long_body);
  const auto last = log_text();
  std::string expected_excerpt;
  for (int i = 0; i < 500; ++i) expected_excerpt += "错";
  // The newline right after the excerpt proves the cut: with all 600 characters logged, the 500th
  // would be followed by another character.
  EXPECT_NE(last.find("body=" + expected_excerpt + "\n"), std::string::npos);
}

TEST_F(ChatTransport, BodyFailuresAreReadBodyFailures) {
  FakeChatServer s;
  // Answers are used in order, one for each pass of the loop: a body that breaks off midway, then
  // one of 32 MiB plus one byte, just over the cap. Both must give the same text.
  s.script("/v1/chat/completions",
           {FakeReply::drop_mid_body(FakeReply::chat("long enough to be cut in half").body),
            FakeReply::raw(200, std::string((32u << 20) + 1, ' '))});
  for (int i = 0; i < 2; ++i) {
    const auto r = read_chat_reply_body(nullptr, chat_url(s), "k", body, root.path(), kRefineJob);
    ASSERT_FALSE(r);
    // A broken body must stay distinguishable from a user's cancel, which travels in the same
    // error type.
    EXPECT_FALSE(r.error().cancelled);
    EXPECT_EQ(r.error().text, "段界整理返回体读取失败。");
  }
  EXPECT_NE(log_text().find("ERROR postprocess refine read body "), std::string::npos);
}

TEST_F(ChatTransport, LocalServerGetsOneAttemptAndTheLocalTexts) {
  FakeChatServer s;
  s.set_default("/v1/chat/completions", FakeReply::hang());
  // Uses the name localhost instead of the server's base URL, as a user's settings for a local
  // model would.
  const auto url = *net::Url::parse("http://localhost:" + std::to_string(s.port()) + "/v1/chat/completions");
  const auto r = postprocess_send_request(url, "k", body, milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_timeout());
  // Leaves time for a wrongly started second attempt to arrive before the count is read.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(s.request_count(), 1u);
  EXPECT_EQ(net::http::llm_request_error_text("自动标点", r.error(), url.href()),
            "自动标点超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。");

  const auto dead = *net::Url::parse("http://localhost:" + std::to_string(testing::dead_loopback_port()) + "/v1");
  const auto refused = read_chat_reply_body(nullptr, dead, "k", body, root.path(), kStageBJob);
  ASSERT_FALSE(refused);
  // Only the beginning is compared, because the details after it come from the system's connect
  // error.
  EXPECT_TRUE(refused.error().text.starts_with(
      "智能改稿失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情："))
      << refused.error().text;
  EXPECT_NE(log_text().find("ERROR postprocess stage_b connect "), std::string::npos);
}

TEST_F(ChatTransport, HostedServiceIsRetriedOnceWithoutProxyAfterATimeoutButNeverForAStatus) {
  auto s = hosted();
  // The two hanging replies are for the first attempt and its retry. The 500 is then left for the
  // separate call further down.
  s->script("/v1/chat/completions", {FakeReply::hang(), FakeReply::hang(), FakeReply::http_error(500)});
  const auto url = chat_url(*s);
  const auto r = postprocess_send_request(url, "k", body, milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_timeout());
  // The second request can only come from the retry, since the test has made one call so far.
  EXPECT_TRUE(s->wait_for_requests(2));
  EXPECT_EQ(net::http::llm_request_error_text("自动标点", r.error(), url.href()),
            "自动标点超时，请检查网络、系统代理或稍后重试。");

  const auto five_hundred = postprocess_send_request(url, "k", body, milliseconds(5000));
  // An HTTP error status is still a completed exchange at this level. Turning it into an error
  // text is left to read_chat_completion.
  ASSERT_TRUE(five_hundred);
  EXPECT_EQ(five_hundred->status, 500);
  std::this_thread::sleep_for(milliseconds(100));
  // Two from the timed-out call plus one for the 500. A fourth would mean that a status had been
  // retried.
  EXPECT_EQ(s->request_count(), 3u);
}

TEST_F(ChatTransport, RedirectsAreAnswersNotFollowed) {
  auto s = hosted();
  auto redirect = FakeReply::raw(307, "");
  // Gives the client a target it could follow. Doing so would show up as a second request or as a
  // status other than 307.
  redirect.headers = {{"Location", "/elsewhere"}};
  s->script("/v1/chat/completions", {redirect});
  const auto r = postprocess_send_request(chat_url(*s), "k", body, milliseconds(5000));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 307);
  EXPECT_EQ(s->request_count(), 1u);
}

TEST_F(ChatTransport, CancelEndsTheExchangeAtOnceAndAFiredFlagSendsNothing) {
  FakeChatServer s;
  s.set_default("/v1/chat/completions", FakeReply::hang());
  PostprocessCancelFlag fired;
  // Cancelled before the call, so the flag has to be looked at before anything is sent. The
  // request count of zero below confirms it.
  fired.cancel();
  auto r = read_chat_reply_body(&fired, chat_url(s), "k", body, root.path(), kAutoPunctuateJob);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().cancelled);
  EXPECT_EQ(s.request_count(), 0u);

  PostprocessCancelFlag flag;
  std::thread canceller([&] {
    // Waits until the request has arrived, so the cancel hits an exchange in progress and not the
    // check before sending.
    s.wait_for_requests(1);
    flag.cancel();
  });
  r = read_chat_reply_body(&flag, chat_url(s), "k", body, root.path(), kAutoPunctuateJob);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
  // joinable thread would end the process.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().cancelled);
}

}  // namespace
}  // namespace velto::postprocess

// The online dispatch and its one-request adapters against the fake
// speech services on loopback: what each adapter sends, what it makes of
// the replies, and how it fails.
#include "core/desktop_log.h"
#include "stt/clients.h"
#include "stt/dispatch.h"
#include "speech/audio_body.h"

#include "fakes/fake_stt_vendor.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace velto::stt {
namespace {

namespace fs = std::filesystem;
using testing::FakeSttVendor;
using testing::ScriptedReply;
using speech::OnlineTranscribeBridge;

// Both spellings are listed because HTTP clients read either. One left set would send the requests
// to a proxy instead of the fake.
const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                  "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

// Gives each dispatch test a temp directory, an audio file and an open timeline, and starts from
// an environment without proxies. run() passes the timeline member on, so several runs in one test
// write to the same recorder unless the test replaces it.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kProxyVars) ::unsetenv(v);
    audio = dir / "talk 01.wav";
    std::string bytes(10'000, '\0');
    // 31 is odd, so the pattern passes through all 256 byte values, NUL included, before it
    // repeats. A body treated as text on its way would no longer match the file.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    test::write_file(audio, bytes);
  }
  void TearDown() override {
    // SetUp clears the proxies but not the two VELTO_TEST variables. They are removed here, so
    // that a test which set them leaves nothing to the next one.
    for (const char* v : kProxyVars) ::unsetenv(v);
    ::unsetenv("VELTO_TEST_CONNECT_TO");
    ::unsetenv("VELTO_TEST_EXTRA_CA_FILE");
  }

  std::expected<Json, std::string> run(const speech::OnlineTranscribeBridge& s, const OnlineVocabulary& v = {},
                                       const std::optional<speech::CancelPair>& cancel = std::nullopt) {
    return online_transcribe_dispatch(dir.path(), timeline, audio, v, s, cancel);
  }
  std::string local(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  test::TempDir dir;
  fs::path audio;
  speech::TranscribeTimelineRecorder timeline = speech::timeline_new("f1", "online");
};

TEST(OnlineDispatch, EffectiveTimeout) {
  // The limit is held between 30 and 600 seconds: 29 is raised to 30, 601 lowered to 600, and no
  // value at all gives 600.
  const std::pair<std::optional<std::uint64_t>, long> cases[] = {
      {std::nullopt, 600}, {0, 30}, {29, 30}, {31, 31}, {600, 600}, {601, 600}, {100000, 600}};
  for (const auto& [in, out] : cases) EXPECT_EQ(online_effective_timeout(in).count(), out);
}

TEST_F(DispatchTest, ChecksBeforeAnyRequest) {
  struct Case {
    std::optional<std::string> adapter;
    std::string url;
    std::optional<std::string> auth;
    std::string error;
  };
  const std::string rule = std::string(kOnlineUrlRuleText);
  // The order of the checks differs by adapter, and cases with two faults pin it down. OpenAI
  // judges the URL first, so a bad URL without a key reports the URL rule. Deepgram asks for the
  // key first, so an ftp URL without a key reports the key. AssemblyAI strips slashes, then checks
  // for an empty base, the host and the key. The last two adapters refuse a plain http URL, but an
  // empty or unparsable one gets through to their job's own checks.
  const Case cases[] = {
      {std::nullopt, "   ", "k", "在线转写 URL 为空"},
      {"OpenaiAudio", "http://example.com/x", "k", rule},  // not the OpenAI adapter: the generic one
      {" openaiAudio", "ftp://example.com/x", "k", rule},
      {"", "not a url", "k", rule},
      {"openaiAudio", "  ", "k", "在线转写 URL 为空"},
      {"openaiAudio", "http://example.com/x", std::nullopt, rule},
      {"openaiAudio", "http://127.0.0.2/x", "k", rule},
      {"openaiAudio", "https://stt.velto.test/x", std::nullopt, "OpenAI 转写需要 Authorization（Bearer Token）。"},
      {"openaiAudio", "https://stt.velto.test/x", "   ", "OpenAI 转写需要 Authorization（Bearer Token）。"},
      {"deepgramListen", "http://example.com/listen", "k", rule},
      {"deepgramListen", "", " ", "Deepgram：需要 API Key（Bearer）"},
      {"deepgramListen", "ftp://example.com", std::nullopt, "Deepgram：需要 API Key（Bearer）"},
      {"assemblyai", " /// ", "k", "AssemblyAI base URL 为空"},
      {"assemblyai", "http://example.com/", "k", "AssemblyAI base 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1"},
      {"assemblyai", "https://api.assemblyai.test//", std::nullopt, "AssemblyAI 缺少 authorization / API Key"},
      {"dashscopeAsr", "http://example.com/x", "k", rule},
      {"xunfeiSpeedAsr", "HTTP://EXAMPLE.COM", "k", rule},
      {"dashscopeAsr", "", "  ", "百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）"},  // reaches its job
      {"xunfeiSpeedAsr", "not a url", "k", "讯飞 AppID 未配置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter.value_or("<none>") + " " + c.url);
    // A failed recorder keeps its stage and message, so each case needs a new one.
    timeline = speech::timeline_new("f1", "online");
    // Leaves an earlier stage open on purpose: the failure must be booked under "transcribe", not
    // under whatever stage happened to be open.
    speech::timeline_begin_stage(timeline, speech::kStagePreflight);
    speech::OnlineTranscribeBridge s;
    s.transcribe_url = c.url;
    s.authorization = c.auth;
    s.native_adapter = c.adapter;
    const auto r = run(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(speech::timeline_outcome(timeline), speech::kOutcomeFailed);
    EXPECT_EQ(timeline.failed_stage, "transcribe");
    // The timeline stores the redacted form of the text, while the caller gets the full one.
    EXPECT_EQ(timeline.error_message, core::redact_log_text(c.error));
  }
}

TEST_F(DispatchTest, OpenaiRequestAndReplies) {
  // No certificate, so this fake speaks plain http, which the URL rule allows for 127.0.0.1.
  FakeSttVendor fake;
  fake.script("POST", "/ok", {{200, R"({"text":" 你好 ","duration":2.5,"segments":[],"words":[]})"}});
  fake.script("POST", "/denied", {{401, std::string(600, 'e')}});
  fake.script("POST", "/html", {{200, "<html>busy</html>", "text/html"}});
  // A 200 whose body holds an error object must still count as a failure.
  fake.script("POST", "/refused", {{200, R"({"error":{"message":"model overloaded"}})"}});
  fake.start();
  speech::OnlineTranscribeBridge s;
  s.native_adapter = "openaiAudio";
  s.authorization = "  Bearer sk-test  ";
  s.transcribe_url = " " + local(fake.port(), "/ok") + " ";

  auto ok = run(s, online_vocabulary_from_hotwords("张三 李四"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["engine"], "openai:whisper-1:verbose_json");
  // The reply has text but an empty segment list, so the trimmed text becomes a single segment.
  EXPECT_EQ((*ok)["segments"][0]["text"], "你好");
  const auto req = fake.requests_to("/ok").at(0);
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-test");
  // The file and five fields. The granularity field is sent twice under the same name, which is
  // how a form carries a list.
  ASSERT_EQ(req.parts.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"model", "whisper-1"},         {"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"},
      {"timestamp_granularities[]", "segment"}, {"prompt", "张三 李四"}};
  EXPECT_EQ(req.parts[0].name, "file");
  EXPECT_EQ(req.parts[0].filename, "talk 01.wav");
  EXPECT_EQ(req.parts[0].size, 10'000u);
  EXPECT_EQ(req.parts[0].head, test::read_file(audio));
  // Part 0 is the file, hence the shift by one.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(req.parts[i + 1].name, expected[i].first);
    EXPECT_EQ(req.parts[i + 1].head, expected[i].second);
  }
  EXPECT_EQ(timeline.open->name, "transcribe");  // left open for the run

  // No terms: no prompt field.
  ASSERT_TRUE(run(s));
  // One part fewer than before, since the prompt is left out altogether and not sent empty.
  EXPECT_EQ(fake.requests_to("/ok").at(1).parts.size(), 5u);

  s.transcribe_url = local(fake.port(), "/denied");
  auto denied = run(s);
  // 500 of the 600 characters are kept.
  EXPECT_EQ(denied.error(), "OpenAI HTTP 401: " + std::string(500, 'e'));
  s.transcribe_url = local(fake.port(), "/html");
  auto html = run(s);
  ASSERT_FALSE(html);
  EXPECT_NE(html.error().find("error decoding response body"), std::string::npos) << html.error();
  s.transcribe_url = local(fake.port(), "/refused");
  EXPECT_EQ(run(s).error(), "OpenAI API: model overloaded");
  // Nothing listens on this port, so the connection is refused and no HTTP status exists to
  // report.
  s.transcribe_url = local(testing::dead_loopback_port(), "/x");
  auto refused = run(s);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("OpenAI 请求失败: ")) << refused.error();

  const std::string log = test::read_file(dir / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO transcribe openai_native"), std::string::npos);
  EXPECT_NE(log.find("ERROR openai transcribe http 401 eeee"), std::string::npos);
  EXPECT_NE(log.find("ERROR openai transcribe connect "), std::string::npos);
  // The credential must not reach the log, although these runs wrote both success and failure
  // lines.
  EXPECT_EQ(log.find("sk-test"), std::string::npos);
}

TEST_F(DispatchTest, CancelBeforeAndDuringTheRequest) {
  FakeSttVendor fake;
  // The fake accepts the request and sends no reply, so nothing but the cancel or the time limit
  // can end the call.
  fake.script("POST", "/slow", {{.hang = true}});
  fake.start();
  speech::TranscribeCancelState registry;
  speech::OnlineTranscribeBridge s;
  s.native_adapter = "openaiAudio";
  s.authorization = "Bearer k";
  s.transcribe_url = local(fake.port(), "/slow");

  // Cancelled before the POST: nothing is sent and the timeline is not failed here.
  speech::CancelPair gone{&registry, "r1", registry.register_id("r1")};
  // The id is registered first and cancelled afterwards, so the pair holds the token that this
  // cancel sets.
  registry.cancel("r1");
  EXPECT_EQ(run(s, {}, gone).error(), "转写已取消");
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(speech::timeline_outcome(timeline), speech::kOutcomeInProgress);

  // Cancelled while the vendor is silent: the transfer ends at once.
  speech::CancelPair live{&registry, "r2", registry.register_id("r2")};
  std::thread canceller([&] {
    while (fake.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The request is counted by now; the pause gives the client time to settle into waiting for
    // the response.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    registry.cancel("r2");
  });
  // At once, not when the 600 s transfer limit ends it (the bound sits at half).
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run(s, {}, live).error(), "转写已取消");
  // The thread uses the fake and the registry by reference, so it has to end before they go out of
  // scope. The checks before this point are EXPECTs, which do not return early.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(300));
}

TEST_F(DispatchTest, GenericEndpointGetsTheHotWordTextAndAppKey) {
  FakeSttVendor fake;
  fake.script("POST", "/stt", {{200, R"({"full_text":"x","segments":[]})"}});
  fake.start();
  speech::OnlineTranscribeBridge s;
  // No adapter is named, which selects the generic endpoint.
  s.transcribe_url = local(fake.port(), "/stt");
  s.authorization = " Bearer g ";
  s.app_key = "  app-1 ";
  auto r = run(s, online_vocabulary_from_hotwords("张三  李四"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"full_text":"x","segments":[]})"));  // returned unchanged
  const auto req = fake.requests().at(0);
  EXPECT_EQ(req.header("Authorization"), "Bearer g");
  EXPECT_EQ(req.header("X-Velto-Stt-App-Key"), "app-1");
  ASSERT_EQ(req.parts.size(), 2u);
  EXPECT_EQ(req.parts[1].name, "hotwords");
  // The text arrives as it was typed, with both spaces, and not rebuilt from the separate terms.
  EXPECT_EQ(req.parts[1].head, "张三  李四");
}

// Adds a TLS fake that answers under the vendors' real host names. The adapters reach it through a
// connect map and an extra CA, so nothing leaves the machine. A test scripts its replies and then
// calls start(), which sets both variables; the base TearDown removes them.
class VendorHostTest : public DispatchTest {
 protected:
  static void SetUpTestSuite() {
    ca_dir_ = new test::TempDir;
    ca_ = testing::make_test_ca(ca_dir_->path(), {"api.deepgram.com", "api.assemblyai.com"});
  }
  static void TearDownTestSuite() { delete ca_dir_; }
  void SetUp() override {
    // The base part clears the proxies and writes the audio file; without this call run() would
    // have no file to send.
    DispatchTest::SetUp();
    fake = std::make_unique<FakeSttVendor>(ca_.server_pem.string(), ca_.server_key.string());
  }
  void start() {
    fake->start();
    // Each vendor name needs an entry here and a place in the certificate; a name without an entry
    // would be looked up in public DNS.
    const std::string map =
        fake->connect_to_entry("api.deepgram.com") + ";" + fake->connect_to_entry("api.assemblyai.com");
    ::setenv("VELTO_TEST_CONNECT_TO", map.c_str(), 1);
    ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.c_str(), 1);
  }
  static inline test::TempDir* ca_dir_ = nullptr;
  static inline testing::TestCa ca_;
  std::unique_ptr<FakeSttVendor> fake;
};

TEST_F(VendorHostTest, DeepgramTokenKeywordsRepeatAndReplies) {
  // One reply for each of the first four requests. The later ones, in the credential loop, are
  // sent for their headers alone and their results are discarded.
  fake->script("POST", "/v1/listen",
               {{200, R"({"results":{"channels":[{"alternatives":[{"transcript":"hello there friend",
                   "words":[{"word":"hello","start":0.1,"end":0.4},{"word":"there","start":0.5,"end":0.8},
                            {"word":"friend","start":2.0,"end":2.3}]}]}]}})"},
                {200, R"({"results":{"channels":[{"alternatives":[{"transcript":" only text "}]}]}})"},
                {200, R"({"results":{"channels":[]}})"},
                {503, R"({"err_msg":"busy"})"}});
  start();
  // A proxy that refuses connections makes the first attempt fail before anything reaches the
  // vendor, which is the case where a direct second attempt is made.
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  ::setenv("https_proxy", dead_proxy.c_str(), 1);
  speech::OnlineTranscribeBridge s;
  s.native_adapter = "deepgramListen";
  // The prefix is recognised in any letter case here, and the spaces around the key are dropped.
  s.authorization = " BEARER  dg-key ";
  std::string terms;
  // Builds 51 terms, "中0 t1 t2 … t50", one more than is sent. The first is non-ASCII to show the
  // percent-encoding in the query.
  for (int i = 0; i < 51; ++i) terms += (i ? " t" : "中") + std::to_string(i);
  auto words = run(s, online_vocabulary_from_hotwords(terms));
  ASSERT_TRUE(words) << words.error();
  ASSERT_EQ(fake->request_count(), 1u);  // the proxied attempt never reached it; the direct one did
  const auto req = fake->requests().at(0);
  EXPECT_EQ(req.header("Authorization"), "Token dg-key");
  EXPECT_TRUE(req.target.starts_with("/v1/listen?model=nova-2&smart_format=true&keywords=%E4%B8%AD0&keywords=t1"))
      << req.target;
  // The terms go out as a repeated parameter, and the 51st is dropped.
  EXPECT_EQ(req.count_param("keywords"), 50u);
  ASSERT_EQ(req.parts.size(), 1u);
  EXPECT_EQ(req.parts[0].name, "audio");
  EXPECT_EQ((*words)["engine"], "deepgram:listen");
  // "there" ends at 0.8 and "friend" starts at 2.0. The gap between "hello" and "there" is 0.1 s
  // and does not cut.
  EXPECT_EQ((*words)["segments"].size(), 2u);  // the 1.2 s pause cuts
  EXPECT_EQ((*words)["segments"][0]["text"], "hello there");
  EXPECT_EQ((*words)["timed_words"].size(), 3u);
  // The reply names no duration, and none is worked out from the last word's end.
  EXPECT_TRUE((*words)["duration_sec"].is_null());

  ::unsetenv("https_proxy");
  auto text_only = run(s);
  ASSERT_TRUE(text_only);
  // With no words in the reply the member is left out, not set to an empty list. The text becomes
  // one segment with a warning.
  EXPECT_FALSE(text_only->contains("timed_words"));
  EXPECT_EQ((*text_only)["segments"][0]["text"], "only text");
  EXPECT_EQ((*text_only)["warnings"], Json::array({"厂商未返回分句时间戳，已退化为单条语段。"}));
  // An empty channel list is a 200 without a result, and is reported as a missing path, not as an
  // empty transcript.
  EXPECT_EQ(run(s).error(), "Deepgram 响应缺少 results.channels[0].alternatives[0]");
  EXPECT_EQ(run(s).error(), R"(Deepgram HTTP 503: {"err_msg":"busy"})");

  // The other credential forms; an own listen URL keeps its query.
  struct Token {
    std::string given;
    std::string sent;
  };
  // A ready "token" form passes unchanged, in its own letter case. "bearer" with nothing after it
  // is taken as the key itself, and a bare key gets the prefix.
  for (const Token& t : {Token{"token abc", "token abc"}, Token{"bearer", "Token bearer"}, Token{"k", "Token k"}}) {
    s.authorization = t.given;
    s.transcribe_url = "https://api.deepgram.com/v1/listen?language=zh";
    (void)run(s, online_vocabulary_from_hotwords("x"));
    const auto last = fake->requests().back();
    EXPECT_EQ(last.header("Authorization"), t.sent);
    // The URL already has a query, so the keywords are joined with "&"; the default model and
    // format parameters are not added.
    EXPECT_EQ(last.target, "/v1/listen?language=zh&keywords=x");
  }
  // Both attempts refused: the failure text.
  ::setenv("https_proxy", dead_proxy.c_str(), 1);
  const std::string dead = std::to_string(testing::dead_loopback_port());
  // Keeps the existing entries and adds one that leads this host, on the dead port, to the same
  // port on loopback. The direct attempt is then refused locally, just as the proxied one is.
  const std::string map = std::string(::getenv("VELTO_TEST_CONNECT_TO")) + ";api.deepgram.com:" + dead + ":127.0.0.1:" + dead;
  ::setenv("VELTO_TEST_CONNECT_TO", map.c_str(), 1);
  s.transcribe_url = "https://api.deepgram.com:" + dead + "/v1/listen";
  auto refused = run(s);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Deepgram 请求失败: ")) << refused.error();
}

TEST_F(VendorHostTest, AssemblyaiUploadCreatePoll) {
  fake->script("POST", "/v2/upload", {{200, R"({"upload_url":"https://cdn.assemblyai.com/upload/abc"})"}});
  fake->script("POST", "/v2/transcript", {{200, R"({"id":"t-1","status":"queued"})"}});
  // The replies are spread over three runs: the first takes two polls, the second ends on "error"
  // and the third on the 503.
  fake->script("GET", "/v2/transcript/t-1",
               {{200, R"({"status":"processing"})"},
                {200, R"({"status":"completed","text":"你好 世界","audio_duration":3,
                          "utterances":[{"start":0,"end":1500,"text":"你好","confidence":0.9}]})"},
                {200, R"({"status":"error"})"},
                {503, "down"}});
  start();
  speech::OnlineTranscribeBridge s;
  s.native_adapter = "assemblyai";
  // The trailing slashes are cut before the paths are appended; otherwise the routes scripted
  // above would not match.
  s.transcribe_url = "https://api.assemblyai.com///";
  s.authorization = " aai-key ";
  std::string terms;
  // 150 terms, k0 to k149. The first 100 are sent, so the last one to arrive is k99.
  for (int i = 0; i < 150; ++i) terms += " k" + std::to_string(i);
  const auto t0 = std::chrono::steady_clock::now();
  auto done = run(s, online_vocabulary_from_hotwords(terms));
  ASSERT_TRUE(done) << done.error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));  // two polls, 2 s apart
  EXPECT_EQ((*done)["engine"], "assemblyai:v2");
  EXPECT_EQ((*done)["duration_sec"], 3.0);
  EXPECT_EQ((*done)["segments"][0]["confidence"], 0.9);

  const auto upload = fake->requests_to("/v2/upload").at(0);
  EXPECT_EQ(upload.header("authorization"), "aai-key");
  EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
  // The size is announced up front, which is why the body is a stream with a known length.
  EXPECT_EQ(upload.header("Content-Length"), "10000");
  EXPECT_EQ(upload.body_size, 10'000u);
  EXPECT_EQ(upload.body, test::read_file(audio));
  const auto create = fake->requests_to("/v2/transcript").at(0);
  const Json body = Json::parse(create.body);
  EXPECT_EQ(body["audio_url"], "https://cdn.assemblyai.com/upload/abc");
  EXPECT_EQ(body["keyterms_prompt"].size(), 100u);
  EXPECT_EQ(body["keyterms_prompt"][99], "k99");
  // Just the audio URL and the terms: no other option is sent.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(create.header("Content-Type"), "application/json");

  // The task fails without a reason, then the status route fails: no repeat.
  EXPECT_EQ(run(s).error(), "AssemblyAI: 转写失败");
  // Counted first because the earlier runs have polled the same route.
  const auto polls_before = fake->requests_to("/v2/transcript/t-1").size();
  EXPECT_EQ(run(s).error(), "AssemblyAI 状态 HTTP 503: down");
  EXPECT_EQ(fake->requests_to("/v2/transcript/t-1").size(), polls_before + 1);
  // No terms: only the audio URL.
  EXPECT_EQ(Json::parse(fake->requests_to("/v2/transcript").back().body).size(), 1u);
}

// The three ways to open an audio file share one size rule and one set of error texts, so the
// refusals are checked on all of them.
TEST(AudioBodies, SizeLimitAndFileNames) {
  test::TempDir dir;
  const auto make_sparse = [&](const std::string& name, std::uintmax_t size) {
    const fs::path p = dir / name;
    test::write_file(p, "");
    // Growing the file by length writes no data, so half a gibibyte costs almost nothing on common
    // file systems.
    fs::resize_file(p, size);
    return p;
  };
  const fs::path over = make_sparse("over.wav", 536'870'913);
  const fs::path limit = make_sparse("limit.wav", 536'870'912);
  const std::string too_large = "音频文件过大（536870913 bytes），超过 536870912 bytes 限制。";
  EXPECT_EQ(speech::audio_file_stream_body(over).error(), too_large);
  EXPECT_EQ(speech::audio_file_stream_with_length(over).error(), too_large);
  EXPECT_EQ(speech::audio_file_read_limited(over).error(), too_large);
  ASSERT_TRUE(speech::audio_file_stream_body(limit));
  // The limit itself is still accepted. The call that reads a whole file into memory is not tried
  // at this size.
  EXPECT_EQ(speech::audio_file_stream_with_length(limit)->length, 536'870'912u);

  const fs::path missing = dir / "missing.wav";
  // A missing file fails at the size lookup, before any open, and so gives the metadata text.
  for (const std::string& e : {speech::audio_file_stream_body(missing).error(),
                               speech::audio_file_stream_with_length(missing).error(),
                               speech::audio_file_read_limited(missing).error()}) {
    EXPECT_TRUE(e.starts_with("读取音频元数据: ")) << e;
  }

  const fs::path empty = make_sparse("empty.wav", 0);
  // An empty file is a valid body of length 0, not an error.
  EXPECT_EQ(speech::audio_file_stream_body(empty)->source->length, 0u);
  EXPECT_EQ(speech::audio_file_read_limited(empty).value(), "");

  // Reads hand out at most 4096 bytes; the name keeps its invalid byte as U+FFFD.
  const fs::path odd = dir / std::string("bad\xff.wav");
  test::write_file(odd, std::string(10'000, 'a'));
  auto part = speech::audio_file_stream_body(odd);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->filename, "bad\uFFFD.wav");
  // Much larger than the 4096 bytes a read returns, so it is the source and not the buffer that
  // sets the size of each piece.
  std::string buffer(65'536, '\0');
  std::size_t total = 0, reads = 0;
  // An error ends the loop through the empty result, the end of the file through a count of 0. The
  // total checked below tells the two apart.
  while (auto got = part->source->read(buffer.data(), buffer.size())) {
    if (*got == 0) break;
    EXPECT_LE(*got, 4096u);
    total += *got;
    ++reads;
  }
  EXPECT_EQ(total, 10'000u);
  // 4096 + 4096 + 1808 = 10000.
  EXPECT_EQ(reads, 3u);

  // Unreadable after the size check: the open text. (Root reads anything.)
  if (::geteuid() != 0) {
    const fs::path locked = make_sparse("locked.wav", 10);
    // Looking up the size needs no read permission on the file itself, so that step passes and the
    // open is what fails.
    fs::permissions(locked, fs::perms::none);
    EXPECT_TRUE(speech::audio_file_stream_body(locked).error().starts_with("打开音频文件失败: "));
  }
}

TEST(SttClients, RepeatTests) {
  using net::http::Error;
  using net::http::ErrorKind;
  struct Case {
    Error error;
    bool retryable;
    bool connect_or_timeout;
  };
  // An error may be repeated if the connection failed, timed out or broke before a response. The
  // last member is the status: once it is set, even a timeout is final. A reset while sending is
  // the case that separates the two tests, as it may be repeated but is neither a connect failure
  // nor a timeout.
  const Case cases[] = {
      {{ErrorKind::kConnect, "", {}, std::nullopt}, true, true},
      {{ErrorKind::kTimeout, "", {}, std::nullopt}, true, true},
      {{ErrorKind::kTransport, "reset while sending", {}, std::nullopt}, true, false},
      {{ErrorKind::kTimeout, "body read timed out", {}, 200}, false, false},  // a response had arrived
      {{ErrorKind::kTooLarge, "", {}, 200}, false, false},
      {{ErrorKind::kRedirect, "", {}, std::nullopt}, false, false},
      {{ErrorKind::kInvalidRequest, "", {}, std::nullopt}, false, false},
      {{ErrorKind::kCancelled, "", {}, std::nullopt}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_retryable_http_error(c.error), c.retryable) << c.error.message << static_cast<int>(c.error.kind);
    EXPECT_EQ(is_connect_or_timeout_error(c.error), c.connect_or_timeout) << static_cast<int>(c.error.kind);
  }
  // Built once, whoever asks first.
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes its own slot, so no lock is needed.
  std::vector<const net::http::Client*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &stt_client_direct(); });
  // The slots may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  // Equal addresses prove that one client is shared, even with eight first callers at once.
  for (const auto* c : seen) EXPECT_EQ(c, seen[0]);
  // This client must ignore proxy settings, or a second attempt made without the proxy would run
  // into the same proxy again.
  EXPECT_EQ(stt_client_direct().config().proxy, net::http::ProxyPolicy::kNone);
  EXPECT_EQ(stt_client_proxied().config().connect_timeout, std::chrono::milliseconds(20'000));
}

}  // namespace
}  // namespace velto::stt

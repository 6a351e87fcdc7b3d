// The post-processing commands end to end through `velto-desktop invoke`
// on a temporary data root, against fake chat services and an Ollama tag
// list on loopback. Hosted services run under their real-looking names with
// a test CA.
#include "invoke_fixture.h"
#include "support/invoke_session.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace velto {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Env;
using testing::FakeChatServer;
using testing::FakeReply;
using testing::kHostedName;
using testing::kTestKey;
using testing::runtime;

// Returns the digest as lower-case hex. The buffer holds two digits and the terminating NUL for
// one byte at a time.
std::string sha256_hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), md, &n, EVP_sha256(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

// Builds one command line for the punctuation command. Without a request id the member is left out
// instead of being sent as null.
Json punctuate(const Json& rt, const std::string& text = "你好", std::optional<std::string> request_id = std::nullopt) {
  Json req = {{"task", "auto_punctuate"}, {"segment_uid", "seg-1"}, {"text", text}, {"runtime", rt}};
  if (request_id) req["request_id"] = *request_id;
  return Json{{"cmd", "postprocess_auto_punctuate"}, {"args", {{"req", req}}}};
}

// Takes everything from the shared fixture, including its search of the logs for the test key
// after each test.
class PostprocessInvoke : public testing::PostprocessInvokeTest {};

// Sizes are bytes of UTF-8, not characters. Any edit to a prompt, even to its whitespace, changes
// the digest, so a deliberate edit has to update both values here.
TEST_F(PostprocessInvoke, PromptDefaultsArePinned) {
  const auto out = run({{{"cmd", "get_llm_prompt_defaults"}}});
  ASSERT_EQ(out.size(), 1u);
  const OJson& d = out[0]["ok"];
  const std::vector<std::tuple<std::string, std::size_t, std::string>> expected = {
      {"stageBSystem", 126, "3efd74b28e3678e48c509774f4f49e8860b304c00b2999135d6053c30a2d2846"},
      {"stageBInstructions", 1212, "961b637f90478b181e2c6840acf1e3b3eb17f9829ada0086e845a2f823c46ef8"},
      {"autoPunctuateSystem", 174, "39ac0c6322be746d0a370dc63d3cd336d006a02774a8c8c5b883d6a39f9ebbb3"},
      {"autoPunctuateInstructions", 205, "e0367296766b1ac7b01c181ba975f45c554de09bd64a5a1f49d02463e12306ba"},
      {"exportPolishSystem", 369, "6a60a72bae5f918c628c1ea883fe36909d8eedce4f239f1a470c5b4a1772eb64"},
      {"exportPolishInstructions", 1985, "4fb1c533ce4f2a0fa9be6b7c9fc2d506492562e7062f2cbe701e0f14e4d4be94"},
  };
  // Guards the indexing below, which takes one expected entry for each member.
  ASSERT_EQ(d.size(), expected.size());
  std::size_t i = 0;
  // Keys are compared by position, so the order of the members in the reply is pinned as well;
  // this relies on OJson keeping the printed order.
  for (const auto& [key, value] : d.items()) {
    const auto& [name, size, digest] = expected[i++];
    EXPECT_EQ(key, name);
    const auto text = value.get<std::string>();
    EXPECT_EQ(text.size(), size) << name;
    EXPECT_EQ(sha256_hex(text), digest) << name;
  }
}

// Four commands run against three scripted replies. The fourth lacks allowInsecureHttp and is
// refused before anything is sent, so the fake sees three requests.
TEST_F(PostprocessInvoke, PunctuatesThroughALocalServerWithThePlaceholderKey) {
  FakeChatServer s;
  s.script("/v1/chat/completions", {FakeReply::chat(" 你好。 "), FakeReply::raw(200, "not json"),
                                    FakeReply::http_error(404)});
  // 0x7f.1 is 127.0.0.1 to a URL parser, so it counts as loopback.
  const Json rt = runtime("http://0x7f.1:" + std::to_string(s.port()), {{"allowInsecureHttp", true}});
  // The padding, including an ideographic space, must be gone when the text reaches the prompt,
  // which the check on the end of the user message shows.
  Json with_context = punctuate(rt, "  你好\u3000");
  with_context["args"]["req"]["neighbor_context"] = Json::array({{{"role", "prev"}, {"text", "上文"}}});
  const auto out = run({with_context, punctuate(rt), punctuate(rt),
                        punctuate(runtime("http://0x7f.1:" + std::to_string(s.port())))});
  ASSERT_EQ(out.size(), 4u);

  const auto& ok = out[0]["ok"];
  ASSERT_TRUE(ok.is_object()) << out[0].dump();
  EXPECT_EQ(ok["text"], "你好。");
  EXPECT_EQ(ok["provider"], "openai-compatible");
  EXPECT_TRUE(ok["latency_ms"].is_number_unsigned());
  // Collects the member names in printed order, so an extra, missing or moved member fails the
  // comparison.
  std::vector<std::string> keys;
  for (const auto& [k, v] : ok.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "provider", "latency_ms"}));

  EXPECT_EQ(out[1]["err"], "自动标点返回格式无法解析。");
  EXPECT_EQ(out[2]["err"], "自动标点服务返回异常（HTTP 404），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(out[3]["err"], "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。");

  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  // The settings hold no key, and the host is loopback with the flag set, so the placeholder is
  // sent.
  EXPECT_EQ(reqs[0].authorization, "Bearer ollama");
  // Members sorted by name at every level, temperature 0.2, nothing else.
  const std::string& body = reqs[0].body;
  // The raw body is compared because a parsed object would no longer show the order in which
  // members were sent.
  EXPECT_TRUE(body.starts_with(R"({"messages":[{"content":")")) << body;
  EXPECT_TRUE(body.ends_with(R"(","role":"user"}],"model":"m","temperature":0.2})")) << body;
  const Json j = reqs[0].json();
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j["messages"][0]["role"], "system");
  const std::string user = j["messages"][1]["content"];
  EXPECT_TRUE(user.ends_with("上一语段：上文\n当前语段：\n你好")) << user;

  const auto log = desktop_log();
  EXPECT_NE(log.find("INFO postprocess_auto_punctuate provider=openai-compatible segment_uid=seg-1"),
            std::string::npos);
  EXPECT_NE(log.find("INFO postprocess_auto_punctuate_done provider=openai-compatible latency_ms="),
            std::string::npos);
}

// Runs in one long-lived session, because a cancel has to reach the process in which the job is
// still waiting.
TEST_F(PostprocessInvoke, CancelWakesTheJobAtOnceAndReusedIdsStayCancellable) {
  FakeChatServer s;
  s.set_default("/v1/chat/completions", FakeReply::hang());
  const Json rt = runtime(s.base_url(), {{"allowInsecureHttp", true}});
  test::InvokeSession session(tmp.path(), env());
  // The id on the line comes back in the job's reply. Cancel lines carry none, and that is how the
  // replies are told apart below.
  auto line = [](const Json& cmd, const char* id) {
    Json l = cmd;
    l["id"] = id;
    return l.dump();
  };
  auto cancel = [](const char* cmd, const char* request_id) {
    return Json{{"cmd", cmd}, {"args", {{"req", {{"request_id", request_id}}}}}}.dump();
  };

  session.send(line(punctuate(rt, "甲", "r1"), "j1"));
  // Waits until the job's request has reached the fake; a cancel sent earlier could find nothing
  // to cancel.
  ASSERT_TRUE(s.wait_for_requests(1));
  // The job is an auto-punctuate one, yet the export-polish cancel ends it: both commands find
  // jobs by the same ids. The padded " r1 " shows that the id is trimmed.
  session.send(cancel("postprocess_cancel_export_polish", " r1 "));
  // The fake never replies: only the cancel can end the job, and it says so.
  bool job_ended = false;
  bool cancel_answered = false;
  // The job's error and the cancel's answer may arrive in either order, so lines are read until
  // both have been seen.
  while (!job_ended || !cancel_answered) {
    const auto l = session.read_line();
    ASSERT_TRUE(l);
    const Json j = Json::parse(*l);
    if (j.contains("id")) {
      EXPECT_EQ(j["err"], "自动标点请求已取消。") << *l;
      job_ended = true;
    } else {
      EXPECT_EQ(j["ok"], true) << *l;
      cancel_answered = true;
    }
  }
  // The finished job has given up its id, so a second cancel finds nothing and answers false. That
  // is a normal reply, not an error.
  session.send(cancel("postprocess_cancel_export_polish", "r1"));
  const auto again = session.read_line();
  EXPECT_EQ(Json::parse(again.value_or("null"))["ok"], false) << again.value_or("(none)");

  // Two jobs under one id: the second replaces the first, and the first
  // one's clean-up leaves the second cancellable.
  session.send(line(punctuate(rt, "乙", "dup"), "a"));
  // The count runs over the whole session: r1 made the first request, so this job makes the
  // second.
  ASSERT_TRUE(s.wait_for_requests(2));
  session.send(line(punctuate(rt, "丙", "dup"), "b"));
  // No cancel has been sent for this id and the fake never replies, so the only line that can
  // arrive is the first job ending because the second took its id.
  const Json first = Json::parse(*session.read_line());
  EXPECT_EQ(first["id"], "a") << first.dump();
  EXPECT_EQ(first["err"], "自动标点请求已取消。") << first.dump();
  // By now the first job has reported its end and the second is waiting on the fake. If the first
  // one's clean-up had removed the shared id, the cancel below would answer false and the second
  // job would hang.
  ASSERT_TRUE(s.wait_for_requests(3));
  session.send(cancel("postprocess_cancel_auto_punctuate", "dup"));
  std::vector<Json> rest;
  for (int i = 0; i < 2; ++i) rest.push_back(Json::parse(*session.read_line()));
  for (const auto& j : rest) {
    if (j.contains("id")) {
      EXPECT_EQ(j["id"], "b") << j.dump();
      EXPECT_EQ(j["err"], "自动标点请求已取消。") << j.dump();
    } else {
      EXPECT_EQ(j["ok"], true) << j.dump();
    }
  }
  session.send(cancel("postprocess_cancel_auto_punctuate", "  "));
  // A blank id is an error, unlike an unknown one, which answers false.
  EXPECT_EQ(Json::parse(*session.read_line())["err"], "缺少自动标点请求 id。");
  session.finish();
  // One entry for each of the two jobs that used this id, whether it was replaced or cancelled by
  // command.
  EXPECT_EQ(count(desktop_log(), "INFO postprocess_auto_punctuate_cancelled request_id=dup"), 2u);
}

// The hosted call has to succeed although HTTPS_PROXY points at a port where nothing listens, so
// punctuation connects directly.
TEST_F(PostprocessInvoke, HostedServiceBypassesADeadProxyAndLocalFailuresSayWhy) {
  FakeChatServer s(kHostedName, ca());
  s.script("/v1/chat/completions", {FakeReply::chat("好。")});
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  const int closed = testing::dead_loopback_port();
  Env extra = hosted_env(s);
  // The fixture's env() drops its own empty HTTPS_PROXY when an extra entry has the same name, so
  // this value takes effect.
  extra.emplace_back("HTTPS_PROXY", dead_proxy);
  const auto out = run({punctuate(runtime(" https://API.Example.com ", {{"apiKey", std::string(" ") + kTestKey}})),
                        punctuate(runtime("http://localhost:" + std::to_string(closed), {{"allowInsecureHttp", true}}))},
                       extra);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["ok"]["text"], "好。") << out[0].dump();
  ASSERT_EQ(s.request_count(), 1u);
  // The key was typed with a leading space, which must not end up in the header.
  EXPECT_EQ(s.requests()[0].authorization, std::string("Bearer ") + kTestKey);
  const std::string local = out[1]["err"];
  EXPECT_TRUE(local.starts_with("自动标点失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情："))
      << local;
  // A single connect error belongs to the local run. A second would mean that the hosted run had
  // tried the proxy first.
  EXPECT_EQ(count(desktop_log(), "ERROR postprocess connect "), 1u);
}

TEST_F(PostprocessInvoke, ProbeFallsBackToModelsAndRetriesWithoutProxy) {
  FakeChatServer s(kHostedName, ca());
  // The first probe gets the 404 and goes on to the models list; the second gets the 401 and stops
  // there. The third has a plain HTTP address outside loopback and sends nothing.
  s.script("/v1/chat/completions", {FakeReply::http_error(404), FakeReply::http_error(401)});
  s.script("/v1/models", {FakeReply::raw(200, R"({"data":[]})")});
  auto probe = [](const Json& rt) { return Json{{"cmd", "llm_probe_connection"}, {"args", {{"req", {{"runtime", rt}}}}}}; };
  const Json rt = runtime(" https://API.Example.com ", {{"apiKey", kTestKey}});
  auto out = run({probe(rt), probe(rt), probe(runtime("http://10.0.0.1/", {{"apiKey", kTestKey}}))}, hosted_env(s));
  ASSERT_EQ(out.size(), 3u);

  // The outer "ok" only says that the command ran; the "ok" inside is the verdict of the probe. A
  // refused key is therefore still a successful reply, while a refused address comes back as
  // "err".
  const auto& models = out[0]["ok"];
  EXPECT_EQ(models["ok"], true) << out[0].dump();
  EXPECT_EQ(models["status"], 200);
  EXPECT_EQ(models["probeMethod"], "models_list");
  EXPECT_EQ(models["endpoint"], "https://api.example.com/v1/models");
  EXPECT_EQ(models["message"], "API Key 可用（models 列表探测）。");

  const auto& denied = out[1]["ok"];
  EXPECT_EQ(denied["ok"], false);
  EXPECT_EQ(denied["status"], 401);
  EXPECT_EQ(denied["message"], "认证失败（HTTP 401），请检查 API Key。");
  EXPECT_EQ(denied["probeMethod"], "chat_completion_ping");
  EXPECT_EQ(denied["endpoint"], "https://api.example.com/v1/chat/completions");
  const auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 3u);  // ping, models, ping: no models request after the 401
  EXPECT_EQ(reqs[1].method, "GET");
  const Json ping = reqs[0].json();
  // Pins the whole ping byte for byte: a single token, no streaming, and a temperature written as
  // the integer 0.
  EXPECT_EQ(reqs[0].body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m","stream":false,"temperature":0})");
  EXPECT_EQ(ping["temperature"].is_number_integer(), true);

  EXPECT_EQ(out[2]["err"], "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。");

  // Through a dead system proxy the ping fails, and the direct retry answers.
  s.script("/v1/chat/completions", {FakeReply::chat("pong")});
  Env proxied = hosted_env(s);
  proxied.emplace_back("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()));
  out = run({probe(rt)}, proxied);
  const auto& bypassed = out.at(0)["ok"];
  EXPECT_EQ(bypassed["ok"], true) << out[0].dump();
  EXPECT_EQ(bypassed["message"], "模型与 API Key 可用（与自动标点相同路径验证）。（已绕过系统代理重试）");
  // Three requests came from the first run and one from the direct retry; the attempt through the
  // dead proxy never reached the fake.
  EXPECT_EQ(s.request_count(), 4u);

  const auto log = desktop_log();
  // The start entry logs the address as typed, spaces and capitals included, while the next entry
  // has the parsed endpoint.
  EXPECT_NE(log.find("INFO llm_probe_start provider= base_url= https://API.Example.com "), std::string::npos) << log;
  EXPECT_NE(log.find("INFO llm_probe endpoint=https://api.example.com/v1/chat/completions"), std::string::npos);
  EXPECT_NE(log.find("WARN llm_probe_done status=401 latency_ms="), std::string::npos);
  EXPECT_NE(log.find("INFO llm_probe_done status=200"), std::string::npos);
}

TEST_F(PostprocessInvoke, AServiceEchoingTheKeyNeverPutsItIntoTheLogOrAText) {
  const std::string key = "ollama-test-key-123456";  // not shaped like a key the redactor knows
  FakeChatServer s;
  const std::string echo = R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})";
  // The key comes back in three ways: in an error body and in a 200 body that is not JSON, both
  // for punctuation, and in an error body for the probe.
  s.script("/v1/chat/completions", {FakeReply::raw(401, echo), FakeReply::raw(200, key + " is not allowed"),
                                    FakeReply::raw(401, echo)});
  const Json rt = runtime(s.base_url() + "/v1", {{"allowInsecureHttp", true}, {"apiKey", key}});
  const auto out = run({punctuate(rt), punctuate(rt),
                        Json{{"cmd", "llm_probe_connection"}, {"args", {{"req", {{"runtime", rt}}}}}}});
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(s.request_count(), 3u);
  // A typed key takes precedence over the loopback placeholder.
  EXPECT_EQ(s.requests()[0].authorization, "Bearer " + key);
  EXPECT_EQ(out[0]["err"], "自动标点服务返回异常（HTTP 401），请检查 provider 配置或稍后重试。");
  EXPECT_EQ(out[1]["err"], "自动标点返回格式无法解析。");
  EXPECT_EQ(out[2]["ok"]["status"], 401);
  for (const auto& o : out) EXPECT_EQ(o.dump().find(key), std::string::npos) << o.dump();
  const auto log = desktop_log();
  // Only the key is replaced; the rest of the service's message stays readable in the log.
  EXPECT_NE(log.find("Incorrect API key provided: [REDACTED]"), std::string::npos) << log;
  // The fixture's check after each test looks for kTestKey only, so this test has to search for
  // its own key.
  EXPECT_EQ(log.find(key), std::string::npos) << log;
}

TEST_F(PostprocessInvoke, OllamaDetection) {
  FakeChatServer s;
  // One reply for each of the three calls to the fake's tag list. The last two calls go to a
  // closed port and a file URL, hence three requests at the end.
  s.script("/api/tags", {FakeReply::ollama_tags({"qwen2.5:7b-instruct", "llama3:8b"}),
                         FakeReply::raw(200, "<html>"), FakeReply::http_error(500)});
  auto detect = [](Json req) { return Json{{"cmd", "ollama_detect_status"}, {"args", {{"req", req}}}}; };
  const std::string tags = " " + s.base_url() + "/api/tags ";
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/api/tags";
  const auto out = run({detect({{"tags_url", tags}, {"model", " llama3 "}}), detect({{"tags_url", tags}, {"model", " "}}),
                        detect({{"tags_url", tags}, {"model", nullptr}}), detect({{"tags_url", refused}}),
                        detect({{"tags_url", "file:///etc/passwd"}})});
  ASSERT_EQ(out.size(), 5u);
  // The configured name "llama3" matches the installed "llama3:8b", so a name without a tag is
  // enough, and the padding around it is trimmed. Comparing the dump pins the member order too.
  EXPECT_EQ(out[0]["ok"].dump(),
            R"({"reachable":true,"modelCount":2,"hasQwen25_7b":true,"hasConfiguredModel":true,)"
            R"("message":"Ollama 就绪，已安装 2 个模型（含当前模型 llama3）。"})");
  // An answer that is not a tag list still counts as reachable, with no models, whereas the HTTP
  // 500 below does not.
  EXPECT_EQ(out[1]["ok"].dump(),
            R"({"reachable":true,"modelCount":0,"hasQwen25_7b":false,"hasConfiguredModel":false,)"
            R"("message":"Ollama 已响应，但模型列表解析失败。"})");
  EXPECT_EQ(out[2]["ok"]["message"], "Ollama 返回 HTTP 500。");
  EXPECT_EQ(out[2]["ok"]["reachable"], false);
  EXPECT_FALSE(out[2]["ok"].contains("hasConfiguredModel"));

  EXPECT_EQ(out[3]["ok"]["reachable"], false);
  const std::string refused_text = out[3]["ok"]["message"];
  EXPECT_TRUE(refused_text.starts_with("未检测到 Ollama 服务（" + refused +
                                       "）。请安装并启动 Ollama，或执行 ollama serve。详情："))
      << refused_text;
  EXPECT_EQ(out[4]["ok"]["reachable"], false);
  const std::string file_text = out[4]["ok"]["message"];
  EXPECT_TRUE(file_text.starts_with("未检测到 Ollama 服务（file:///etc/passwd）。")) << file_text;
  // The message may repeat the URL, but no line of the file it points to may appear in it.
  EXPECT_EQ(file_text.find("root:"), std::string::npos);
  EXPECT_EQ(s.request_count(), 3u);
}

}  // namespace
}  // namespace velto

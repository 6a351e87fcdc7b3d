// Online runs end to end: `velto-desktop invoke` against a temporary data
// root, recordings made by ffmpeg, glossary rows seeded with sqlite3, and
// the fake speech services on loopback under the vendors' real names (the
// test CA trusted beside the system roots, the names mapped to the fake).
#include "core/json.h"
#include "core/process.h"
#include "fakes/fake_stt_vendor.h"
#include "fakes/test_ca.h"
#include "support/audio.h"
#include "support/invoke_session.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeSttVendor;
using testing::ScriptedReply;
using Env = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

const char* const kHosts[] = {"api.openai.com", "api.deepgram.com", "api.assemblyai.com", "stt.example.com"};

class OnlineRunInvoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_dir_ = new test::TempDir;
    ca_ = testing::make_test_ca(ca_dir_->path(), {std::begin(kHosts), std::end(kHosts)});
  }
  static void TearDownTestSuite() { delete ca_dir_; }

  void SetUp() override {
    fake = std::make_unique<FakeSttVendor>(ca_.server_pem.string(), ca_.server_key.string());
  }
  void start() {
    fake->start();
    std::string map;
    for (const char* h : kHosts) map += (map.empty() ? "" : ";") + fake->connect_to_entry(h);
    env = {{"VELTO_TEST_CONNECT_TO", map}, {"VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.string()},
           {"HTTP_PROXY", ""},           {"http_proxy", ""},
           {"HTTPS_PROXY", ""},          {"https_proxy", ""},
           {"ALL_PROXY", ""},            {"all_proxy", ""}};
  }

  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }

  test::BinaryResult invoke(const std::string& cmd, const std::string& args, Env extra = {}) {
    Env e = env;
    for (auto& kv : extra) {
      std::erase_if(e, [&](const auto& x) { return x.first == kv.first; });
      e.push_back(kv);
    }
    return test::invoke(xdg.path(), cmd, args, e);
  }

  // A recording of `seconds` as a new project's file; its id.
  std::string new_file(double seconds) {
    const fs::path wav = xdg.path() / ("rec" + std::to_string(++files_) + ".wav");
    test::make_tone(wav, seconds);
    const auto r = invoke("project_create_from_audio",
                          Json{{"name", "p" + std::to_string(files_)}, {"srcPath", wav.string()}}.dump());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return Json::parse(r.out)["files"][0]["id"].get<std::string>();
  }

  std::string sqlite(const std::string& sql) {
    core::ProcessOptions o;
    o.argv = {"sqlite3", (root() / "velto.sqlite3").string(), sql};
    o.timeout = std::chrono::seconds(30);
    auto r = core::run_process(o);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    std::string out = r ? r->out : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Glossary rows with their hot words enabled; a later `created` comes first.
  void seed_terms(const std::vector<std::string>& terms, std::int64_t created = 1) {
    std::string sql = "BEGIN;";
    for (const auto& t : terms) {
      sql += fmt::format("INSERT INTO glossary_terms (term, aliases, created_at_ms, hotword_enabled) VALUES ('{}', '', {}, 1);",
                         t, created);
    }
    sqlite(sql + "COMMIT;");
  }
  void clear_terms() { sqlite("DELETE FROM glossary_terms;"); }

  test::BinaryResult run(const std::string& file_id, const Json& online, Env extra = {}) {
    return invoke("project_run_transcribe", Json{{"fileId", file_id}, {"online", online}}.dump(), std::move(extra));
  }

  Json timeline_file() { return Json::parse(test::read_file(root() / "transcribe_timeline_last.json")); }

  static inline test::TempDir* ca_dir_ = nullptr;
  static inline testing::TestCa ca_;
  test::TempDir xdg;
  std::unique_ptr<FakeSttVendor> fake;
  Env env;
  int files_ = 0;
};

TEST_F(OnlineRunInvoke, OpenaiAudioThenARefusedUrl) {
  fake->script("POST", "/v1/audio/transcriptions",
               {{200, R"({"text":"第一句。第二句。","duration":4.0,
                   "segments":[{"start":0.0,"end":1.8,"text":"第一句。"},{"start":2.0,"end":3.9,"text":"第二句。"}]})"}});
  start();
  const std::string file = new_file(4);
  std::vector<std::string> terms;
  for (char c : {'a', 'b', 'c'}) {
    for (int i = 0; i < 100; ++i) terms.push_back(fmt::format("{}{:02}", c, i));
  }
  seed_terms(terms);

  const Json online = {{"transcribeUrl", "https://api.openai.com/v1/audio/transcriptions"},
                       {"authorization", "Bearer sk-test-abcdef0123456789"},
                       {"nativeAdapter", "openaiAudio"}};
  auto r = run(file, online);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Json out = Json::parse(r.out);
  EXPECT_EQ(out["engine"], "openai:whisper-1:verbose_json");
  const auto warnings = out["warnings"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "online_vocabulary_truncated_openai_prompt"), warnings.end())
      << r.out;

  const auto req = fake->requests_to("/v1/audio/transcriptions").at(0);
  std::vector<std::string> names;
  for (const auto& p : req.parts) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "response_format", "timestamp_granularities[]",
                                             "timestamp_granularities[]", "prompt"}));
  EXPECT_EQ(req.parts[0].size, fs::file_size(root() / sqlite("SELECT audio_path FROM files WHERE id = '" + file + "'")));
  EXPECT_EQ(req.parts[1].head, "whisper-1");
  EXPECT_EQ(req.parts[2].head, "verbose_json");
  EXPECT_EQ(req.parts[3].head, "word");
  EXPECT_EQ(req.parts[4].head, "segment");
  EXPECT_EQ(req.parts[5].head.size(), 224u);
  EXPECT_TRUE(req.parts[5].head.starts_with("a00 a01 ")) << req.parts[5].head;
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-test-abcdef0123456789");
  const std::string segments = "SELECT start_sec, end_sec, text FROM segments WHERE file_id = '" + file + "' ORDER BY idx";
  EXPECT_EQ(sqlite(segments), "0.0|1.8|第一句。\n2.0|3.9|第二句。");

  // A plain-http URL to an ordinary host: refused before any request.
  const auto before = fake->request_count();
  r = run(file, {{"transcribeUrl", "http://example.com/x"}, {"authorization", "Bearer k"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, R"("在线转写 URL 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1")");
  EXPECT_EQ(fake->request_count(), before);
  EXPECT_EQ(sqlite(segments), "0.0|1.8|第一句。\n2.0|3.9|第二句。");
  const Json t = timeline_file();
  EXPECT_EQ(t["outcome"], "failed");
  EXPECT_EQ(t["errorMessage"], "在线转写 URL 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1");
  EXPECT_EQ(test::read_file(root() / "logs" / "desktop.log").find("sk-test-abcdef0123456789"), std::string::npos);
}

TEST_F(OnlineRunInvoke, AVendorEchoingTheKeyNeverPutsItIntoTheLogOrTheError) {
  const std::string key = "ollama-test-key-123456";
  fake->script("POST", "/v1/audio/transcriptions",
               {{401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"(","code":"invalid_api_key"}})"}});
  fake->script("POST", "/v1/listen", {{403, "token " + key + " has no access"}});
  start();
  const std::string file = new_file(2);
  auto r = run(file, {{"transcribeUrl", "https://api.openai.com/v1/audio/transcriptions"},
                      {"authorization", "Bearer " + key},
                      {"nativeAdapter", "openaiAudio"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("OpenAI HTTP 401: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Incorrect API key provided: [REDACTED]"), std::string::npos) << r.out;
  const std::string openai_out = r.out;
  r = run(file, {{"transcribeUrl", ""}, {"authorization", key}, {"nativeAdapter", "deepgramListen"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("[REDACTED] has no access"), std::string::npos) << r.out;
  for (const std::string& text : {openai_out, r.out, test::read_file(root() / "logs" / "desktop.log"),
                                  test::read_file(root() / "transcribe_timeline_last.json")}) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
  }
}

TEST_F(OnlineRunInvoke, DeepgramRepeatsWithoutTheDeadProxy) {
  fake->script("POST", "/v1/listen",
               {{200, R"({"results":{"channels":[{"alternatives":[{"transcript":"hello world again",
                   "words":[{"word":"hello","start":0.2,"end":0.5},{"word":"world","start":0.6,"end":0.9},
                            {"word":"again","start":2.5,"end":2.9}]}]}]}})"}});
  start();
  const std::string file = new_file(3);
  std::vector<std::string> terms;
  for (int i = 0; i < 50; ++i) terms.push_back(fmt::format("k{:02}", i));
  seed_terms(terms);
  seed_terms({"中"}, 2);  // the newest term comes first

  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  auto r = run(file, {{"transcribeUrl", ""}, {"authorization", "k"}, {"nativeAdapter", "deepgramListen"}},
               {{"https_proxy", dead_proxy}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(fake->request_count(), 1u);
  const auto req = fake->requests().at(0);
  EXPECT_EQ(req.header("Authorization"), "Token k");
  EXPECT_EQ(req.count_param("keywords"), 50u);
  EXPECT_TRUE(req.target.starts_with("/v1/listen?model=nova-2&smart_format=true&keywords=%E4%B8%AD&keywords=k00&"))
      << req.target;
  const Json out = Json::parse(r.out);
  EXPECT_EQ(out["engine"], "deepgram:listen");
  const auto warnings = out["warnings"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "online_vocabulary_truncated_deepgram_keywords"),
            warnings.end());
  EXPECT_EQ(sqlite("SELECT text FROM segments WHERE file_id = '" + file + "' ORDER BY idx"), "hello world\nagain");
}

TEST_F(OnlineRunInvoke, AssemblyaiCompletesTimesOutAndCancels) {
  fake->script("POST", "/v2/upload", {{200, R"({"upload_url":"https://cdn.assemblyai.com/u/1"})"}});
  fake->script("POST", "/v2/transcript", {{200, R"({"id":"done-1"})"}});
  fake->script("GET", "/v2/transcript/done-1",
               {{200, R"({"status":"processing"})"},
                {200, R"({"status":"completed","text":"甲乙","audio_duration":2,
                          "utterances":[{"start":0,"end":900,"text":"甲"},{"start":1000,"end":1900,"text":"乙"}]})"}});
  start();
  const std::string file = new_file(2);
  std::vector<std::string> terms;
  for (int i = 0; i < 150; ++i) terms.push_back(fmt::format("m{:03}", i));
  seed_terms(terms);
  const Json online = {{"transcribeUrl", "https://api.assemblyai.com/"},
                       {"authorization", "aai-key"},
                       {"nativeAdapter", "assemblyai"},
                       {"timeoutSec", 30}};
  auto r = run(file, online);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Json::parse(r.out)["engine"], "assemblyai:v2");
  const auto upload = fake->requests_to("/v2/upload").at(0);
  const auto stored = root() / sqlite("SELECT audio_path FROM files WHERE id = '" + file + "'");
  EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(upload.header("Content-Length"), std::to_string(fs::file_size(stored)));
  EXPECT_EQ(upload.body_size, fs::file_size(stored));
  const Json create = Json::parse(fake->requests_to("/v2/transcript").at(0).body);
  ASSERT_EQ(create["keyterms_prompt"].size(), 100u);
  EXPECT_EQ(create["keyterms_prompt"][0], "m000");
  EXPECT_EQ(create["keyterms_prompt"][99], "m099");
  EXPECT_EQ(sqlite("SELECT text FROM segments WHERE file_id = '" + file + "' ORDER BY idx"), "甲\n乙");

  // A task that never finishes: the poll deadline is the run's time-out.
  clear_terms();
  fake->script("POST", "/v2/transcript", {{200, R"({"id":"stuck-1"})"}});
  fake->script("GET", "/v2/transcript/stuck-1", {{200, R"({"status":"processing"})"}});
  const auto t0 = Clock::now();
  r = run(file, online);
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_EQ(r.out, R"("AssemblyAI 轮询超时")");
  EXPECT_GE(took, 30.0);  // the deadline ended it (the text says so), never before it

  // A cancel while it polls, from the same invoke session.
  test::InvokeSession session(xdg.path(), env);
  const Json with_id = {{"fileId", file}, {"online", online}, {"requestId", "aai-run-1"}};
  session.send(Json{{"id", "run"}, {"cmd", "project_run_transcribe"}, {"args", with_id}}.dump());
  const auto polls = fake->requests_to("/v2/transcript/stuck-1").size();
  const auto wait_until = Clock::now() + std::chrono::seconds(20);
  while (fake->requests_to("/v2/transcript/stuck-1").size() == polls && Clock::now() < wait_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(fake->requests_to("/v2/transcript/stuck-1").size(), polls);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the 2 s wait before the next poll
  const auto cancelled_at = Clock::now();
  session.send(R"({"cmd":"project_cancel_transcribe","args":{"requestId":"aai-run-1"}})");
  std::optional<std::string> run_reply;
  while (auto line = session.read_line(std::chrono::seconds(5))) {
    if (line->find("\"id\":\"run\"") != std::string::npos) {
      run_reply = *line;
      break;
    }
  }
  const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled_at);
  ASSERT_TRUE(run_reply);
  EXPECT_NE(run_reply->find("转写已取消"), std::string::npos) << *run_reply;
  // Sent 0.3 s into a 2 s wait: an answer before that wait could have ended
  // means the cancel broke the wait instead of waiting for the next poll.
  EXPECT_LT(answered.count(), 1500) << *run_reply;
  session.finish();
  EXPECT_EQ(timeline_file()["outcome"], "cancelled");
}

TEST_F(OnlineRunInvoke, GenericEndpointWithoutSegmentsGetsProportionalTimes) {
  fake->script("POST", "/transcribe", {{200, R"({"schema_version":"1","engine":"generic:test",
      "full_text":"七个字的句子。六个字句子！","segments":[],"warnings":[]})"}});
  start();
  const std::string file = new_file(13);
  seed_terms({"张三", "李四"});
  auto r = run(file, {{"transcribeUrl", "https://stt.example.com/transcribe"},
                      {"authorization", "Bearer g"},
                      {"appKey", " app-7 "}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto warnings = Json::parse(r.out)["warnings"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "online_segmentation_proportional"), warnings.end()) << r.out;
  EXPECT_EQ(sqlite("SELECT printf('%.1f|%.1f|', start_sec, end_sec) || text FROM segments WHERE file_id = '" + file +
                   "' ORDER BY idx"),
            "0.0|7.0|七个字的句子。\n7.0|13.0|六个字句子！");
  const auto req = fake->requests().at(0);
  EXPECT_EQ(req.header("X-Velto-Stt-App-Key"), "app-7");
  ASSERT_EQ(req.parts.size(), 2u);
  EXPECT_EQ(req.parts[1].head, "张三 李四");
}

}  // namespace
}  // namespace velto

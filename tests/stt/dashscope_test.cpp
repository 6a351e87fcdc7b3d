// The DashScope engine: the host rule, vocabulary items and their
// synchronisation, the result parse, and the job's failures against the
// fake vendor on loopback (API, bucket and result hosts under .test names).
#include "stt/dashscope_result.h"
#include "stt/dashscope_upload.h"
#include "stt/dashscope_vocabulary.h"
#include "stt/engine_jobs.h"

#include "fakes/fake_stt_vendor.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velto::stt {
namespace {

namespace fs = std::filesystem;
using testing::FakeSttVendor;
using testing::ScriptedReply;

// Proxy variables from the developer's shell would divert the loopback traffic, and the VELTO ones
// change which hosts are contacted or accepted. A variable that a test here sets belongs in this
// list, or it leaks into the next test.
const char* const kEnvVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                                "NO_PROXY", "no_proxy", "VELTO_TEST_CONNECT_TO", "VELTO_TEST_EXTRA_CA_FILE",
                                "VELTO_DASHSCOPE_API_HOST", "VELTO_DASHSCOPE_CLOUD_DOMAIN"};

void clear_env() {
  for (const char* v : kEnvVars) ::unsetenv(v);
}

TEST(DashscopeHosts, AllowedUrls) {
  clear_env();
  // The scheme must be https and the host must lie below the domain, with a dot in between.
  // "evilaliyuncs.com" ends in the right letters but lacks the dot, the bare domain has nothing
  // before it, and "b.aliyuncs.com.evil.test" has it in the middle. Port, user info, letter case
  // and outer spaces make no difference.
  const std::pair<const char*, bool> cases[] = {
      {"https://dashscope.aliyuncs.com/api/v1/x", true},
      {"https://bucket.oss-cn-beijing.aliyuncs.com", true},
      {"https://bucket.oss-cn-beijing.aliyuncs.com:8443/up", true},
      {"https://user:pw@b.aliyuncs.com/?q#f", true},
      {"https://BUCKET.ALIYUNCS.COM/", true},
      {"  https://b.aliyuncs.com.cn/x  ", true},
      {"http://bucket.oss-cn-beijing.aliyuncs.com", false},
      {"ftp://b.aliyuncs.com/x", false},
      {"https://evilaliyuncs.com/x", false},
      {"https://aliyuncs.com/x", false},
      {"https://aliyuncs.com.cn/x", false},
      {"https://b.aliyuncs.com.evil.test/x", false},
      {"https://10.0.0.1/x", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_dashscope_url(url), allowed) << url;
  // Both are settings.
  ::setenv("VELTO_DASHSCOPE_CLOUD_DOMAIN", "aliyuncs.test", 1);
  ::setenv("VELTO_DASHSCOPE_API_HOST", "api.example.test", 1);
  EXPECT_TRUE(is_allowed_dashscope_url("https://b.aliyuncs.test/"));
  EXPECT_TRUE(is_allowed_dashscope_url("https://api.example.test/r"));
  // The setting replaces the built-in domain instead of adding to it, so a host accepted a moment
  // ago is now refused. It also shows that the variables are read on each call.
  EXPECT_FALSE(is_allowed_dashscope_url("https://b.aliyuncs.com/"));
  // A plain TEST has no TearDown, and the environment is shared by the whole process.
  clear_env();
}

TEST(DashscopeVocabulary, ItemsAndKey) {
  OnlineVocabulary v;
  // Ten terms go in. The two blank ones count neither as kept nor as dropped, which leaves 5 + 3 =
  // 8. Kept terms hold their order: the seven-word term is second and the repeated name last, so
  // two of the five terms between them survive.
  v.terms = {" 张三 ", "", "   ", "one two three four five six seven", "one two three four five six seven eight",
             std::string(40, 'a'), "一二三四五六七八九十一二三四五", "一二三四五六七八九十一二三四五六",
             "一二三四五六七八九十一二三四五a", "张三"};
  const auto built = dashscope_vocabulary_items(v);
  EXPECT_EQ(built.kept, 5u);
  EXPECT_EQ(built.dropped, 3u);
  ASSERT_EQ(built.items.size(), 5u);
  EXPECT_EQ(to_compact(built.items[0]), R"({"lang":"zh","text":"张三","weight":4})");
  EXPECT_EQ(built.items[1]["text"], "one two three four five six seven");
  EXPECT_EQ(built.items[4]["text"], "张三");  // duplicates stay

  // Same items, opposite order. The key must be stable for equal input yet change with the order,
  // and an empty list must not share a key with a list of one.
  const Json reversed = Json(std::vector<Json>(built.items.rbegin(), built.items.rend()));
  EXPECT_EQ(dashscope_vocabulary_key(built.items), dashscope_vocabulary_key(dashscope_vocabulary_items(v).items));
  EXPECT_NE(dashscope_vocabulary_key(built.items), dashscope_vocabulary_key(reversed));
  EXPECT_NE(dashscope_vocabulary_key(Json::array()), dashscope_vocabulary_key(Json::array({built.items[0]})));

  // Trimming comes before the prefix test, so "Bearer " shrinks to "Bearer", no longer matches the
  // prefix with its space, and is taken as the key itself. The prefix is case-sensitive: "bearer
  // sk-2" stays whole.
  const std::pair<std::optional<std::string>, std::string> keys[] = {
      {std::nullopt, ""}, {" Bearer  sk-1 ", "sk-1"}, {"bearer sk-2", "bearer sk-2"}, {"Bearer ", "Bearer"}, {"  ", ""}};
  for (const auto& [given, key] : keys) EXPECT_EQ(dashscope_api_key(given), key);
}

TEST(DashscopeResult, Parse) {
  struct Case {
    const char* document;
    std::string outcome;  // the error, or segments as "start-end:text|…"
  };
  // Milliseconds become seconds with the fraction of a millisecond dropped: 1500.7 gives 1.5. An
  // end before its start is raised to the start, so 1500 and 1200 give 1.5-1.5. A missing time, or
  // a duration given as a string, counts as 0. Words with their punctuation outrank the sentence
  // text; a transcript's own text is used when it has no "sentences" member, but not when that
  // list is present and empty. Segments keep the document's order, even when a later one starts
  // earlier.
  const Case cases[] = {
      {R"({})", "百炼文件转写结果缺少 transcripts"},
      {R"({"transcripts":{}})", "百炼文件转写结果缺少 transcripts"},
      {R"({"transcripts":[]})", "百炼文件转写未返回分句"},
      {R"({"properties":{"original_duration_in_milliseconds":5000},"transcripts":[{"text":"你好"}]})", "0-5:你好"},
      {R"({"transcripts":[{"text":" 你好 "}]})", "0-0:你好"},
      {R"({"properties":{"original_duration_in_milliseconds":"5000"},"transcripts":[{"text":"你好"}]})", "0-0:你好"},
      {R"({"transcripts":[{"sentences":[],"text":"不取"},{"text":"取"}]})", "0-0:取"},
      {R"({"transcripts":[{"sentences":[{"begin_time":1500,"end_time":1200,"text":"甲"}]}]})", "1.5-1.5:甲"},
      {R"({"transcripts":[{"sentences":[{"begin_time":1500.7,"end_time":2000,"text":"乙"}]}]})", "1.5-2:乙"},
      {R"({"transcripts":[{"sentences":[{"end_time":800,"text":"丙"}]}]})", "0-0.8:丙"},
      {R"({"transcripts":[{"sentences":[{"begin_time":0,"end_time":900,"text":"原文",
          "words":[{"begin_time":0,"end_time":400,"text":"改","punctuation":"，"},
                   {"begin_time":400,"end_time":900,"text":"过","punctuation":"。"}]}]}]})", "0-0.9:改，过。"},
      {R"({"transcripts":[{"sentences":[{"begin_time":0,"end_time":500,"text":"嗯","words":[{"text":" "}]}]}]})",
       "0-0.5:嗯"},
      {R"({"transcripts":[{"sentences":[{"begin_time":0,"end_time":500,"text":"  "},{"text":""}]}]})",
       "百炼文件转写未返回分句"},
      {R"({"transcripts":[{"sentences":[{"begin_time":5000,"end_time":6000,"text":"后"}]},
                          {"sentences":[{"begin_time":0,"end_time":1000,"text":"前"}]}]})", "5-6:后|0-1:前"},
  };
  for (const Case& c : cases) {
    auto r = dashscope_result_parse(Json::parse(c.document));
    std::string got;
    if (!r) {
      got = r.error();
    } else {
      for (const Json& s : r->segments) {
        if (!got.empty()) got += "|";
        // fmt prints a whole double without a fraction, so 5.0 appears as "5" in the expected
        // outcomes.
        got += fmt::format("{}-{}:{}", s["start_sec"].get<double>(), s["end_sec"].get<double>(),
                           s["text"].get<std::string>());
      }
    }
    EXPECT_EQ(got, c.outcome) << c.document;
  }

  // Timed words come only from sentences that gave a segment through their words.
  auto r = dashscope_result_parse(Json::parse(R"({"transcripts":[{"sentences":[
      {"begin_time":100,"end_time":900,"text":"嗯","words":[{"text":"","begin_time":100,"end_time":200}]},
      {"begin_time":1000,"end_time":2000,"text":"好的","words":[{"text":"好","begin_time":1000,"end_time":1400},
                                                               {"word":"的","end_time":2000}]}]}]})"));
  ASSERT_TRUE(r) << r.error();
  // The first sentence has one empty word and so falls back to its own text. The two texts are
  // joined without a separator.
  EXPECT_EQ(r->full_text, "嗯好的");
  // The empty word leaves no entry although it carries times. In the second sentence "word" is
  // accepted in place of "text", and the missing begin_time becomes 1000, not the 1400 at which
  // the preceding word ends.
  EXPECT_EQ(r->timed_words, Json::parse(R"([{"text":"好","start_ms":1000,"end_ms":1400},
                                            {"text":"的","start_ms":1000,"end_ms":2000}])"));
}

// Runs the vocabulary sync and the whole file job over TLS against one fake that plays the API,
// the bucket and the result host. The certificate is made once for the suite; the server, the
// directory and the settings are new for each test. start() has to run before the first request,
// since it also sets the variables that lead the .test names to the fake; replies may be scripted
// before or after it.
class DashscopeFakeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_dir_ = new test::TempDir;
    // The certificate has to name each host the job contacts, or the TLS handshake fails on the
    // host name. A host added here belongs in the list in start() as well.
    ca_ = testing::make_test_ca(ca_dir_->path(), {"dashscope.aliyuncs.test", "bucket.oss-cn-hangzhou.aliyuncs.test",
                                                  "result.oss-cn-hangzhou.aliyuncs.test"});
  }
  static void TearDownTestSuite() { delete ca_dir_; }
  void SetUp() override {
    // Cleared before the test as well as after it, because values may also come from the shell
    // that launched the run.
    clear_env();
    fake = std::make_unique<FakeSttVendor>(ca_.server_pem.string(), ca_.server_key.string());
  }
  void TearDown() override { clear_env(); }
  void start() {
    fake->start();
    std::string map;
    for (const char* h : {"dashscope.aliyuncs.test", "bucket.oss-cn-hangzhou.aliyuncs.test",
                          "result.oss-cn-hangzhou.aliyuncs.test"}) {
      // The separator goes in front of each entry but the first, so the list has no empty entry at
      // either end.
      map += (map.empty() ? "" : ";") + fake->connect_to_entry(h);
    }
    ::setenv("VELTO_TEST_CONNECT_TO", map.c_str(), 1);
    ::setenv("VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.c_str(), 1);
    ::setenv("VELTO_DASHSCOPE_API_HOST", "dashscope.aliyuncs.test", 1);
    ::setenv("VELTO_DASHSCOPE_CLOUD_DOMAIN", "aliyuncs.test", 1);
  }
  // The result has three outcomes: an error, no value when no term makes an item, or an id, which
  // may be the empty string.
  std::expected<std::optional<std::string>, std::string> sync(const std::string& key, const std::string& hotwords) {
    return sync_dashscope_vocabulary(key, online_vocabulary_from_hotwords(hotwords), dir.path(), nullptr);
  }
  std::expected<Json, std::string> job(const std::string& hotwords = "") {
    audio = dir / "interview.m4a";
    if (!fs::exists(audio)) test::write_file(audio, std::string(5000, 'a'));
    // The job gets a pointer to this local, which works because the call finishes before the
    // function returns.
    const OnlineVocabulary v = online_vocabulary_from_hotwords(hotwords);
    EngineJobArgs a;
    a.timeout = std::chrono::seconds(30);
    a.audio_path = audio;
    // Passed by address, so a test changes the credentials for its next job by assigning to
    // settings.
    a.settings = &settings;
    a.vocabulary = &v;
    a.data_root = dir.path();
    return dashscope_file_asr_job(a);
  }
  // `data` is JSON text pasted into the reply, not a string to be quoted. The fake tells its three
  // roles apart by path: the form upload goes to the root of the bucket host, hence "/".
  void script_upload(const std::string& data) {
    fake->script("GET", "/api/v1/uploads", {{200, R"({"data":)" + data + "}"}});
    fake->script("POST", "/", {{200, ""}});
  }

  // The server's certificate and key files lie in this directory, so it is created before the
  // first test and removed after the last.
  static inline test::TempDir* ca_dir_ = nullptr;
  static inline testing::TestCa ca_;
  test::TempDir dir;
  fs::path audio;
  std::unique_ptr<FakeSttVendor> fake;
  speech::OnlineTranscribeBridge settings;
};

const std::string kCustomization = "/api/v1/services/audio/asr/customization";

TEST_F(DashscopeFakeTest, VocabularySync) {
  // Replies are used up in order, one per request, so this list and the sync calls below must
  // change together. The first pair serves 甲 乙, then come pairs for 丙, 丁 and 戊, a pair for the
  // second account, and the closing 400. Calls answered from the cache take nothing.
  fake->script("POST", kCustomization,
               {{200, R"({"output":{"vocabulary_list":[{"status":"ok","vocabulary_id":"a"},
                           {"status":"OK","vocabulary_id":""},{"status":"OK","vocabulary_id":"b"}]}})"},
                {200, R"({})"},                                      // update b
                {200, R"({"output":{}})"},                           // list: nothing usable
                {200, R"({"output":{"vocabulary_id":"c"}})"},        // create c
                {200, R"({"output":[]})"},                           // list
                {200, R"({"output":{"vocabulary_id":17}})"},         // create without a string id
                {200, R"({"output":{}})"},                           // list
                {200, R"({"output":{"vocabulary_id":""}})"},         // create with the empty id
                {200, R"({"output":{"vocabulary_list":[{"status":"OK","vocabulary_id":"d"}]}})"},
                {200, "not json"},                                   // update refused as JSON
                {400, ""}});
  start();
  // No term makes an item: nothing is sent.
  auto none = sync("k", std::string(20, 'x') + "中文超过十五个字的一个长长长长长长长词");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(fake->request_count(), 0u);
  EXPECT_EQ(sync(" ", "甲").error(), "百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）");

  // From the first listing "a" is passed over because its status is "ok" and not "OK", the second
  // entry because its id is empty. That leaves "b", which is updated with the terms.
  EXPECT_EQ(sync(" Bearer sk-1 ", "甲 乙").value(), "b");
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // The bodies are compared byte for byte, so member order counts; the members come out sorted by
  // name.
  EXPECT_EQ(reqs[0].body,
            R"({"input":{"action":"list_vocabulary","page_index":0,"page_size":10,"prefix":"velto"},"model":"speech-biasing"})");
  EXPECT_EQ(reqs[1].body, R"({"input":{"action":"update_vocabulary","vocabulary":[{"lang":"zh","text":"甲","weight":4},)"
                          R"({"lang":"zh","text":"乙","weight":4}],"vocabulary_id":"b"},"model":"speech-biasing"})");
  // The same terms and account: the cached id, no request.
  EXPECT_EQ(sync("Bearer sk-1", "甲  乙").value(), "b");
  // Neither the second space between the terms nor the different spacing around the key changes
  // what the cache is looked up by.
  EXPECT_EQ(fake->request_count(), 2u);
  // Another term: list, then create.
  EXPECT_EQ(sync("sk-1", "甲 乙 丙").value(), "c");
  // Requests 0 and 1 belong to the first sync and 2 is the new listing, so 3 is the create.
  EXPECT_EQ(fake->requests().at(3).body,
            R"({"input":{"action":"create_vocabulary","prefix":"velto","target_model":"fun-asr","vocabulary":[)"
            R"({"lang":"zh","text":"甲","weight":4},{"lang":"zh","text":"乙","weight":4},)"
            R"({"lang":"zh","text":"丙","weight":4}]},"model":"speech-biasing"})");
  // The id 17 is a number and counts as missing. The listing before it, with an array as its
  // output, is taken as holding no vocabulary and is no error.
  EXPECT_EQ(sync("sk-1", "丁").error(), "百炼热词创建未返回 vocabulary_id");
  EXPECT_EQ(sync("sk-1", "甲 乙 丙").value(), "c");  // the failure left the cache as it was
  // An empty id is still a string, so it is returned and cached like any other.
  EXPECT_EQ(sync("sk-1", "戊").value(), "");
  EXPECT_EQ(sync("sk-1", "戊").value(), "");
  // Four syncs of two requests each. The second one for 戊 and the repeats of earlier terms add
  // none.
  EXPECT_EQ(fake->request_count(), 8u);
  // Another account with the same terms asks the vendor again.
  auto other = sync("bearer sk-2", "戊");
  // The listing offers "d", so an update follows, and its reply is not JSON.
  EXPECT_TRUE(other.error().starts_with("百炼热词 JSON: ")) << other.error();
  // The lower-case prefix is not recognised, so it stays part of the key and the header carries
  // both words.
  EXPECT_EQ(fake->requests().at(8).header("Authorization"), "Bearer bearer sk-2");
  // The listing itself fails now, and the vendor's empty body leaves nothing after the colon.
  EXPECT_EQ(sync("sk-2", "戊").error(), "百炼热词 HTTP 400 Bad Request: ");
}

// Walks through the job's steps in order: policy, upload, vocabulary, submit. Each section lets
// the earlier steps succeed and fails the next one, so the error text shows how far the job came.
TEST_F(DashscopeFakeTest, FailuresBeforeTheTask) {
  start();
  struct Case {
    std::string policy_data;  // the "data" member, or a whole reply with a leading '!'
    std::string error;
  };
  // The host is checked for presence, then against the domain rule, and only then is upload_dir
  // looked at. A null or plain text under "data" counts as present, so the complaint is about the
  // missing upload_host.
  const Case cases[] = {
      {"!{}", "百炼上传凭证缺少 data"},
      {"!not json", ""},
      {"null", "百炼上传凭证缺少 upload_host"},
      {R"("text")", "百炼上传凭证缺少 upload_host"},
      {R"({"upload_host":"http://bucket.oss-cn-hangzhou.aliyuncs.test","upload_dir":"d"})",
       "百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"},
      {R"({"upload_host":"https://bucket.elsewhere.test","upload_dir":"d"})",
       "百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"},
      {R"({"upload_host":"https://bucket.oss-cn-hangzhou.aliyuncs.test"})", "百炼上传凭证缺少 upload_dir"},
  };
  settings.authorization = "Bearer sk-test";
  for (const Case& c : cases) {
    const std::string reply = c.policy_data.starts_with('!') ? c.policy_data.substr(1) : R"({"data":)" + c.policy_data + "}";
    fake->script("GET", "/api/v1/uploads", {{200, reply}});
    auto r = job();
    ASSERT_FALSE(r);
    // An unreadable reply ends in the JSON parser's own wording, so an empty `error` asks for the
    // prefix alone.
    if (c.error.empty()) {
      EXPECT_TRUE(r.error().starts_with("error decoding response body")) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(fake->requests_to("/").size(), 0u);  // nothing was uploaded
  const auto policy = fake->requests_to("/api/v1/uploads").at(0);
  EXPECT_EQ(policy.target, "/api/v1/uploads?action=getPolicy&model=fun-asr");
  EXPECT_EQ(policy.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(policy.header("Content-Type"), "application/json");
  EXPECT_EQ(policy.body_size, 0u);

  // The form: parts in the storage service's order, whatever the policy's order.
  script_upload(R"({"x_oss_forbid_overwrite":"false","signature":5,"policy":"p","oss_access_key_id":"id",
                    "upload_dir":"uploads/abc/","upload_host":"https://bucket.oss-cn-hangzhou.aliyuncs.test:443"})");
  // Has to follow script_upload, which scripts a 200 for the same route; this 403 takes its place.
  fake->script("POST", "/", {{403, std::string(1000, 'e')}});
  auto refused = job();
  // 400 of the 1000 characters are kept.
  EXPECT_EQ(refused.error(), "百炼 OSS 上传 HTTP 403 Forbidden: " + std::string(400, 'e'));
  const auto form = fake->requests_to("/").at(0);
  std::vector<std::string> names, values;
  for (const auto& p : form.parts) {
    names.push_back(p.name);
    values.push_back(p.head);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"OSSAccessKeyId", "Signature", "policy", "x-oss-object-acl",
                                             "x-oss-forbid-overwrite", "key", "success_action_status", "file"}));
  // The signature 5 is not a string and is sent empty. The ACL is missing from the policy and
  // falls back to "private", while the policy's "false" is passed on. The object key is the
  // directory, a slash and the file name, hence the double slash after a directory that already
  // ends in one.
  EXPECT_EQ(values, (std::vector<std::string>{"id", "", "p", "private", "false", "uploads/abc//interview.m4a", "200",
                                              std::string(5000, 'a')}));
  EXPECT_EQ(form.parts[7].filename, "interview.m4a");
  // The bucket is authorised by the form fields; the API key must not be sent to it.
  EXPECT_EQ(form.header("Authorization"), "");

  // A vocabulary that cannot be synchronised ends the job before the submit.
  script_upload(R"({"upload_dir":"u","upload_host":"https://bucket.oss-cn-hangzhou.aliyuncs.test"})");
  fake->script("POST", kCustomization, {{500, R"({"message":"down"})"}});
  EXPECT_EQ(job("术语").error(), R"(百炼热词 HTTP 500 Internal Server Error: {"message":"down"})");
  // The submit's own failures.
  fake->script("POST", "/api/v1/services/audio/asr/transcription",
               {{200, R"({"output":{"task_id":9},"task_id":"t"})"}, {401, R"({"code":"InvalidApiKey"})"}});
  // A numeric task_id inside "output" is not accepted, and the usable one at the top level is not
  // consulted in its place.
  EXPECT_EQ(job().error(), "百炼文件转写未返回 task_id");
  EXPECT_EQ(job().error(), R"(百炼文件转写 HTTP 401 Unauthorized: {"code":"InvalidApiKey"})");
  // One submit for each job: the 401 is not tried again.
  EXPECT_EQ(fake->requests_to("/api/v1/services/audio/asr/transcription").size(), 2u);
  settings.authorization = "  ";
  const auto before = fake->request_count();
  EXPECT_EQ(job().error(), "百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）");
  // A blank key is caught before the policy request, so the count does not move.
  EXPECT_EQ(fake->request_count(), before);
}

TEST_F(DashscopeFakeTest, TaskOutcomes) {
  start();
  settings.authorization = "sk-t";
  script_upload(R"({"upload_dir":"u","upload_host":"https://bucket.oss-cn-hangzhou.aliyuncs.test"})");
  // Here the id stands at the top level with no "output" beside it, and that form is accepted. The
  // single reply serves all five jobs.
  fake->script("POST", "/api/v1/services/audio/asr/transcription", {{200, R"({"task_id":"t1"})"}});
  struct Case {
    std::string status_reply;
    int status = 200;
    std::string error;
  };
  // A message of the wrong type hides the code: with message 3 and code "C" the general text
  // appears, whereas a code without a message is shown.
  const Case cases[] = {
      {R"({"output":{"task_status":"FAILED","message":3,"code":"C"}})", 200, "百炼文件转写: 转写失败"},
      {R"({"output":{"task_status":"CANCELED"}})", 200, "百炼文件转写: 转写失败"},
      {R"({"output":{"task_status":"FAILED","code":"Audio.Bad"}})", 200, "百炼文件转写: Audio.Bad"},
      {R"({"output":{"task_status":"SUCCEEDED","results":[{}]}})", 200, "百炼任务成功但缺少 transcription_url"},
      {R"({"message":"oops"})", 500, R"(百炼任务查询 HTTP 500 Internal Server Error: {"message":"oops"})"},
  };
  for (const Case& c : cases) {
    fake->script("GET", "/api/v1/tasks/t1", {{c.status, c.status_reply}});
    const auto polls = fake->requests_to("/api/v1/tasks/t1").size();
    EXPECT_EQ(job().error(), c.error);
    // Exactly one more poll per job: a final state ends the polling, and so does an HTTP 500,
    // without a repeat.
    EXPECT_EQ(fake->requests_to("/api/v1/tasks/t1").size(), polls + 1) << c.status_reply;
  }
  const auto poll = fake->requests_to("/api/v1/tasks/t1").at(0);
  EXPECT_EQ(poll.header("Authorization"), "Bearer sk-t");
  EXPECT_EQ(poll.header("X-DashScope-OssResourceResolve"), "enable");
}

}  // namespace
}  // namespace velto::stt

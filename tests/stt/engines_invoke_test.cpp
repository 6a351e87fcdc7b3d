// iFlytek and DashScope runs end to end: `velto-desktop invoke` against a
// temporary data root, recordings made by ffmpeg, and the vendors' fakes on
// loopback under .test names (the hosts are installation settings, the test
// CA is trusted beside the system roots, the names are mapped to the fakes).
#include "core/json.h"
#include "core/process.h"
#include "fakes/fake_stt_vendor.h"
#include "fakes/fake_xunfei.h"
#include "fakes/test_ca.h"
#include "support/audio.h"
#include "support/invoke_session.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <regex>

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::FakeSttVendor;
using testing::FakeXunfei;
using testing::ScriptedReply;
using Env = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Both host lists feed the server certificate in SetUpTestSuite and the name map in start(), so a
// name added here is certified and routed together. The settings in start() repeat some of these
// names as literals and must be kept in step by hand.
const char* const kXunfeiHosts[] = {"ost-api.xfyun.test", "upload-ost-api.xfyun.test"};
// files.elsewhere.test lies outside the configured cloud domain but is still certified and mapped.
// A request sent there would reach the fake and be counted, so a count of zero shows that the
// program refused to send it.
const char* const kDashscopeHosts[] = {"dashscope.aliyuncs.test", "bucket.oss-cn-hangzhou.aliyuncs.test",
                                       "result.oss-cn-hangzhou.aliyuncs.test", "files.elsewhere.test"};
const std::string kBucket = "https://bucket.oss-cn-hangzhou.aliyuncs.test";
const std::string kResultUrl = "https://result.oss-cn-hangzhou.aliyuncs.test/r/1.json";
const std::string kSubmit = "/api/v1/services/audio/asr/transcription";
const std::string kCustomization = "/api/v1/services/audio/asr/customization";

// A failed process is recorded as a non-fatal failure and the test goes on with whatever was
// printed, or with an empty string if the process could not be run. Callers that use the output
// should expect a second failure to follow the first.
std::string run_ok(std::vector<std::string> argv, const std::optional<std::string>& stdin_data = std::nullopt) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.stdin_data = stdin_data;
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  return r ? r->out : "";
}

// Processes whose command line holds `needle` (and `also`, when given).
int processes_mentioning(const std::string& needle, const std::string& also = {}) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Only entries of /proc whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read.
    std::string cmd;
    try {
      cmd = test::read_file(e.path() / "cmdline");
    } catch (const std::exception&) {
      continue;
    }
    // The kernel separates arguments with NUL bytes. Turned into spaces, they let a needle such as
    // " -re " match one whole argument and not part of a longer one.
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    // An empty `also` is found at position 0 of any string, so the second condition then holds by
    // itself.
    if (cmd.find(needle) != std::string::npos && cmd.find(also) != std::string::npos) ++n;
  }
  return n;
}

// The certificates are made once for the suite, while the data root and both fakes are new for
// each test. A test may script replies first, then calls start(), and only then imports audio or
// runs commands, because start() fills the environment that those commands use. Terms are seeded
// after an import, since the database must exist by then.
class EnginesInvoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ca_ keeps paths to files inside this folder, so the folder has to outlive every test in the
    // suite.
    ca_dir_ = new test::TempDir;
    std::vector<std::string> names(std::begin(kXunfeiHosts), std::end(kXunfeiHosts));
    names.insert(names.end(), std::begin(kDashscopeHosts), std::end(kDashscopeHosts));
    ca_ = testing::make_test_ca(ca_dir_->path(), names);
  }
  static void TearDownTestSuite() { delete ca_dir_; }

  // The fakes are built here but not started, which leaves a test room to script replies before
  // the first request. The temporary folder must exist from the start because
  // tmp_has_work_folder() iterates over it, and iterating over a missing folder throws.
  void SetUp() override {
    xunfei = std::make_unique<FakeXunfei>(ca_.server_pem.string(), ca_.server_key.string(), "xf-key", "xf-secret");
    dashscope = std::make_unique<FakeSttVendor>(ca_.server_pem.string(), ca_.server_key.string());
    fs::create_directories(tmp());
  }
  void start() {
    xunfei->start();
    dashscope->start();
    std::string map;
    // Entries are joined with ";". The second loop can put the separator first without a check
    // because the Xunfei entries are already in the map.
    for (const char* h : kXunfeiHosts) map += (map.empty() ? "" : ";") + xunfei->connect_to_entry(h);
    for (const char* h : kDashscopeHosts) map += ";" + dashscope->connect_to_entry(h);
    // The proxy variables are blanked in both spellings so that a proxy set where the tests run
    // does not come between the program and the fakes. DeadProxyMeansOneDirectRepeat overrides two
    // of them through with().
    env = {{"VELTO_TEST_CONNECT_TO", map},
           {"VELTO_TEST_EXTRA_CA_FILE", ca_.ca_pem.string()},
           {"VELTO_XUNFEI_API_HOST", "ost-api.xfyun.test"},
           {"VELTO_XUNFEI_UPLOAD_HOST", "upload-ost-api.xfyun.test"},
           {"VELTO_DASHSCOPE_API_HOST", "dashscope.aliyuncs.test"},
           {"VELTO_DASHSCOPE_CLOUD_DOMAIN", "aliyuncs.test"},
           {"TMPDIR", tmp().string()},
           {"HTTP_PROXY", ""},
           {"http_proxy", ""},
           {"HTTPS_PROXY", ""},
           {"https_proxy", ""},
           {"ALL_PROXY", ""},
           {"all_proxy", ""}};
  }

  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }
  fs::path tmp() const { return xdg.path() / "tmp"; }
  // Looks for the folder in which a Xunfei run keeps its converted audio. Only the top level of
  // TMPDIR is searched, and it is this test's own folder, so runs elsewhere on the machine do not
  // matter.
  bool tmp_has_work_folder() const {
    for (const auto& e : fs::directory_iterator(tmp())) {
      if (e.path().filename().string().starts_with("xunfei_asr_")) return true;
    }
    return false;
  }

  // An extra value replaces the entry of the same name, so each name given in `extra` occurs once
  // in the result. If `extra` repeats a name, its last value wins. The shared env is not changed.
  Env with(Env extra) const {
    Env e = env;
    for (auto& kv : extra) {
      std::erase_if(e, [&](const auto& x) { return x.first == kv.first; });
      e.push_back(kv);
    }
    return e;
  }
  test::BinaryResult invoke(const std::string& cmd, const std::string& args, Env extra = {}) {
    return test::invoke(xdg.path(), cmd, args, with(std::move(extra)));
  }

  // The counter gives each project its own name: p1, p2 and so on. The exit code is checked with
  // EXPECT because ASSERT cannot be used in a function that returns a value; output that is not
  // JSON makes the parse throw, which fails the test.
  std::string import(const fs::path& audio) {
    const auto r = invoke("project_create_from_audio",
                          Json{{"name", "p" + std::to_string(++files_)}, {"srcPath", audio.string()}}.dump());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return Json::parse(r.out)["files"][0]["id"].get<std::string>();
  }
  std::string new_file(double seconds) {
    // import() raises files_ only afterwards, hence the + 1 here: the first recording is rec1.wav
    // and goes into project p1.
    const fs::path wav = xdg.path() / ("rec" + std::to_string(files_ + 1) + ".wav");
    test::make_tone(wav, seconds);
    return import(wav);
  }
  fs::path stored(const std::string& file) {
    return root() / sqlite("SELECT audio_path FROM files WHERE id = '" + file + "'");
  }

  // Only trailing line breaks are removed, so a single value can be used directly as a path while
  // several rows stay separated by "\n". Values are pasted into the statement by the callers and
  // must not contain a single quote.
  std::string sqlite(const std::string& sql) {
    std::string out = run_ok({"sqlite3", (root() / "velto.sqlite3").string(), sql});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Gives one line per segment in idx order, with times rounded to a tenth: a segment from 10.56 s
  // to 12.42 s reads "10.6-12.4 text". Tests compare this string both to check a result and to
  // show that a failed run changed nothing.
  std::string segments(const std::string& file) {
    return sqlite("SELECT printf('%.1f-%.1f ', start_sec, end_sec) || text FROM segments WHERE file_id = '" + file +
                  "' ORDER BY idx");
  }
  // Inserts all terms in one transaction with hotwords enabled. They later show up as the `dhw`
  // list of a Xunfei task or as a DashScope vocabulary.
  void seed_terms(const std::vector<std::string>& terms) {
    std::string sql = "BEGIN;";
    for (const auto& t : terms) {
      sql += fmt::format(
          "INSERT INTO glossary_terms (term, aliases, created_at_ms, hotword_enabled) VALUES ('{}', '', 1, 1);", t);
    }
    sqlite(sql + "COMMIT;");
  }

  // The key and the default secret repeat what SetUp gives the fake. The key travels in
  // `authorization` behind "Bearer ", while the secret has a field of its own.
  static Json xunfei_online(const std::string& secret = "xf-secret") {
    return {{"transcribeUrl", ""},
            {"authorization", "Bearer xf-key"},
            {"appKey", "app-1"},
            {"apiSecret", secret},
            {"nativeAdapter", "xunfeiSpeedAsr"},
            {"timeoutSec", 30}};
  }
  // The key may be given bare or with "Bearer " and surrounding blanks; the vocabulary test uses
  // both forms for one account.
  static Json dashscope_online(const std::string& key = "sk-one") {
    return {{"transcribeUrl", ""}, {"authorization", key}, {"nativeAdapter", "dashscopeAsr"}, {"timeoutSec", 30}};
  }
  // Blocks until the run has ended. On success stdout holds a JSON object; on failure the exit
  // code is 1 and stdout holds the message as a plain JSON string.
  test::BinaryResult run(const std::string& file, const Json& online, Env extra = {}) {
    return invoke("project_run_transcribe", Json{{"fileId", file}, {"online", online}}.dump(), std::move(extra));
  }

  static inline test::TempDir* ca_dir_ = nullptr;
  static inline testing::TestCa ca_;
  test::TempDir xdg;
  std::unique_ptr<FakeXunfei> xunfei;
  std::unique_ptr<FakeSttVendor> dashscope;
  Env env;
  int files_ = 0;
};

TEST_F(EnginesInvoke, XunfeiTwentyMinuteMp3InSlices) {
  // The replies are served in order. Code 10401 comes once as a number with HTTP 200 and once as a
  // string with HTTP 404, and both must lead to another query. The third reply ends the task: its
  // times are milliseconds written as strings, so "1500" becomes 1.5, and the words in its `cw`
  // entries are joined into "第一句。".
  xunfei->script("/v2/ost/query", {{200, R"({"code":10401,"message":"task not exist"})"},
                                   {404, R"({"code":"10401"})"},
                                   {200, R"({"code":0,"data":{"task_status":"4","result":{"lattice":[
      {"begin":"0","end":"1500","json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"第一句"}]},{"cw":[{"w":"。"}]}]}]}}},
      {"begin":"1600","end":"3000","json_1best":{"st":{"rt":[{"ws":[{"cw":[{"w":"第二句"}]}]}]}}}]}}})"}});
  start();
  const fs::path mp3 = xdg.path() / "talk.mp3";
  // The source is 44.1 kHz stereo MP3, so the conversion has to change codec, rate and channel
  // count. At 16 kHz, mono, 16 bits, 1200 s make 38,400,000 bytes of samples, enough to need the
  // four slices expected below.
  run_ok({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=440:duration=1200:sample_rate=44100",
          "-ac", "2", "-c:a", "libmp3lame", "-b:a", "32k", mp3.string()});
  const std::string file = import(mp3);
  seed_terms({"张三", "李四"});

  auto r = run(file, xunfei_online());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Json::parse(r.out)["engine"], "iflytek:speed-transcription:file");
  EXPECT_EQ(segments(file), "0.0-1.5 第一句。\n1.6-3.0 第二句");
  EXPECT_FALSE(tmp_has_work_folder());

  std::vector<std::string> routes, slices;
  for (const auto& q : xunfei->requests()) {
    EXPECT_TRUE(q.signature_ok) << q.path << ": " << q.refusal;
    // Consecutive requests to the same path are folded into one entry, so four slices and three
    // queries appear once each. A return to an earlier path would still show up as an extra entry.
    if (routes.empty() || routes.back() != q.path) routes.push_back(q.path);
    if (q.path == "/file/mpupload/upload") slices.push_back(q.parts.at(0).filename);
  }
  EXPECT_EQ(routes, (std::vector<std::string>{"/file/mpupload/init", "/file/mpupload/upload", "/file/mpupload/complete",
                                              "/v2/ost/pro_create", "/v2/ost/query"}));
  EXPECT_EQ(slices, (std::vector<std::string>{"slice_1.bin", "slice_2.bin", "slice_3.bin", "slice_4.bin"}));
  EXPECT_EQ(xunfei->count("/v2/ost/query"), 3u);
  EXPECT_EQ(Json::parse(xunfei->requests_to("/v2/ost/pro_create").at(0).json)["business"]["dhw"], "张三,李四");

  // What arrived is exactly what ffmpeg makes of the recording.
  const fs::path reference = xdg.path() / "reference.wav";
  // The input is the imported copy, not talk.mp3, since the copy is what the run is given.
  run_ok({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", stored(file).string(), "-ac", "1", "-ar", "16000",
          "-sample_fmt", "s16", reference.string()});
  const std::string uploaded = xunfei->uploaded();
  EXPECT_EQ(uploaded.size(), fs::file_size(reference));
  // Compared inside EXPECT_TRUE so that a mismatch does not print tens of megabytes; the size
  // check before it gives the readable hint.
  EXPECT_TRUE(uploaded == test::read_file(reference));
  const fs::path received = xdg.path() / "received.wav";
  test::write_file(received, uploaded);
  // ffprobe prints the fields in its own order, not in the order requested, which is why the
  // sample format comes first.
  EXPECT_EQ(test::ffprobe_entry(received, "stream=sample_rate,channels,sample_fmt"), "s16\n16000\n1");

  // One signature, recomputed by openssl over the four signed lines.
  const auto task = xunfei->requests_to("/v2/ost/pro_create").at(0);
  std::smatch m;
  // The raw string needs the `re` delimiter because the pattern itself contains )" and would
  // otherwise end early.
  ASSERT_TRUE(std::regex_search(task.authorization, m, std::regex(R"re(signature="([^"]+)")re")));
  // The date and digest are taken from the request as received. The lines are joined by single
  // line breaks with none after the digest; one more byte would change the HMAC.
  const std::string text = "host: ost-api.xfyun.test\ndate: " + task.date + "\nPOST /v2/ost/pro_create HTTP/1.1\ndigest: " +
                           task.digest;
  // The MAC comes back as raw bytes that may include NUL, so it is passed on with its size and not
  // as a C string.
  const std::string mac = run_ok({"openssl", "dgst", "-sha256", "-hmac", "xf-secret", "-binary"}, text);
  EXPECT_EQ(m[1].str(), FakeXunfei::base64(reinterpret_cast<const unsigned char*>(mac.data()), mac.size()));
  const std::string log = test::read_file(root() / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO xunfei query task not yet visible, retry"), std::string::npos);
  // The retry line above proves that the run was logged, so the absence of the secret and the
  // signature is not just an empty log.
  EXPECT_EQ(log.find("xf-secret"), std::string::npos);
  EXPECT_EQ(log.find("signature="), std::string::npos);
}

TEST_F(EnginesInvoke, XunfeiShortRecordingAndVendorRefusals) {
  start();
  // Three seconds make about 96 kB of converted audio, which goes up in one request and not
  // through the slice routes.
  const std::string file = new_file(3);
  auto r = run(file, xunfei_online());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(xunfei->count("/file/upload"), 1u);
  EXPECT_EQ(xunfei->count("/file/mpupload/init"), 0u);
  EXPECT_EQ(xunfei->requests_to("/file/upload").at(0).parts.at(0).filename, "xunfei_normalized.wav");
  const std::string saved = segments(file);
  // No query reply is scripted here, so this is the fake's default result. Unlike the scripted one
  // in the slice test, its second sentence ends with a full stop.
  EXPECT_EQ(saved, "0.0-1.5 第一句。\n1.6-3.0 第二句。");

  struct Case {
    const char* path;
    ScriptedReply reply;
    std::string error;
  };
  // Each case takes a different way to its message: a known error code gets its own text, a failed
  // task passes on the vendor's message, and a body that is not JSON is quoted behind error number
  // -1.
  const Case cases[] = {
      {"/v2/ost/pro_create", {401, R"({"code":11201,"message":"day limit"})"},
       "讯飞当日调用量已超限（错误码 11201），请次日重试或提升额度。"},
      {"/v2/ost/query", {200, R"({"code":0,"data":{"task_status":-1},"message":"音频格式不支持"})"}, "音频格式不支持"},
      {"/v2/ost/pro_create", {502, "upstream unavailable", "text/plain"}, "讯飞 OST 错误 -1：upstream unavailable"},
      // The secret only signs, yet a service that quotes it is masked.
      {"/v2/ost/pro_create", {502, "signed with xf-secret?", "text/plain"}, "讯飞 OST 错误 -1：signed with [REDACTED]?"},
  };
  for (const Case& c : cases) {
    xunfei->script(c.path, {c.reply});
    r = run(file, xunfei_online());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, Json(c.error).dump()) << c.path;
    // An empty script brings back the default reply. Without this, the 401 of the first case would
    // still answer pro_create and the second case would never get as far as its query.
    xunfei->script(c.path, {});
    EXPECT_FALSE(tmp_has_work_folder());
    EXPECT_EQ(segments(file), saved);  // a failed run leaves the segments as they were
  }
  // Refused before anything is made or sent.
  const auto before = xunfei->request_count();
  Json blank = xunfei_online();
  // A single space must count as missing, just like an empty value.
  blank["appKey"] = " ";
  EXPECT_EQ(run(file, blank).out, R"("讯飞 AppID 未配置")");
  EXPECT_EQ(xunfei->request_count(), before);
  EXPECT_FALSE(tmp_has_work_folder());
}

TEST_F(EnginesInvoke, XunfeiCancelWhilePollingAndDuringConversion) {
  // Status 2 leaves the task unfinished, so the run waits and would query again unless it is
  // cancelled.
  xunfei->script("/v2/ost/query", {{200, R"({"code":0,"data":{"task_status":2}})"}});
  start();
  const std::string file = new_file(20);
  {
    test::InvokeSession session(xdg.path(), env);
    // `requestId` names the run for the cancel command, while the outer `id` marks the reply line.
    // The cancel is sent without an `id`, so its own reply cannot be taken for that of the run.
    Json args = {{"fileId", file}, {"online", xunfei_online()}, {"requestId", "xf-run-1"}};
    session.send(Json{{"id", "run"}, {"cmd", "project_run_transcribe"}, {"args", args}}.dump());
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (xunfei->count("/v2/ost/query") == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(xunfei->count("/v2/ost/query"), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the 2 s wait
    // Seeing the folder now gives meaning to the later check that it is gone.
    EXPECT_TRUE(tmp_has_work_folder());
    session.send(R"({"cmd":"project_cancel_transcribe","args":{"requestId":"xf-run-1"}})");
    std::optional<std::string> reply;
    // Other lines, such as the reply to the cancel, are skipped. The loop also ends when no line
    // arrives within five seconds, and then `reply` stays empty and the assertion fails.
    while (auto line = session.read_line(std::chrono::seconds(5))) {
      if (line->find("\"id\":\"run\"") != std::string::npos) {
        reply = *line;
        break;
      }
    }
    ASSERT_TRUE(reply);
    // That the cancel breaks the wait itself is the sleep's own test
    // (TranscribeCancel.SleepChecksInSlices); here: the run ends cancelled.
    EXPECT_NE(reply->find("转写已取消"), std::string::npos) << *reply;
    EXPECT_EQ(xunfei->count("/v2/ost/query"), 1u);
    EXPECT_FALSE(tmp_has_work_folder());
    session.finish();
  }

  // An ffmpeg that converts in real time: cancelled while it runs.
  const fs::path slow = xdg.path() / "slow-ffmpeg";
  // With -re ffmpeg reads its input at playing speed, so the 20 s recording takes about 20 s to
  // convert and leaves time to cancel. exec keeps ffmpeg in the process that the program started,
  // with no shell left between them.
  test::write_file(slow, "#!/bin/sh\nexec ffmpeg -re \"$@\"\n");
  fs::permissions(slow, fs::perms::owner_all);
  test::InvokeSession session(xdg.path(), with({{"VELTO_FFMPEG", slow.string()}}));
  Json args = {{"fileId", file}, {"online", xunfei_online()}, {"requestId", "xf-run-2"}};
  session.send(Json{{"id", "run"}, {"cmd", "project_run_transcribe"}, {"args", args}}.dump());
  // The first half of this test has already uploaded once, so the check at the end compares with
  // this count and not with zero.
  const auto uploads = xunfei->count("/file/upload");
  // The path of the work folder appears in ffmpeg's arguments. As it lies in this test's own
  // temporary folder, an ffmpeg started by something else is not counted.
  const std::string marker = (tmp() / "xunfei_asr_").string();
  const auto until = Clock::now() + std::chrono::seconds(20);
  // The wrapper shell execs ffmpeg in place: wait for ffmpeg itself (its
  // "-re"), since a command line read during the exec can come back empty.
  while (processes_mentioning(marker, " -re ") == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(processes_mentioning(marker, " -re "), 1);
  session.send(R"({"cmd":"project_cancel_transcribe","args":{"requestId":"xf-run-2"}})");
  std::optional<std::string> reply;
  while (auto line = session.read_line(std::chrono::seconds(10))) {
    if (line->find("\"id\":\"run\"") != std::string::npos) {
      reply = *line;
      break;
    }
  }
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("转写已取消"), std::string::npos) << *reply;
  // Checked right after the reply: by the time the run reports the cancel, ffmpeg must have ended
  // and its folder must be gone.
  EXPECT_EQ(processes_mentioning(marker), 0);
  EXPECT_FALSE(tmp_has_work_folder());
  EXPECT_EQ(xunfei->count("/file/upload"), uploads);
  session.finish();
}

// The DashScope fake's routes for one successful task.
void script_dashscope(FakeSttVendor& f, const std::string& result_url = kResultUrl) {
  // Replies are scripted by method and path without the host, so one fake stands for the API, the
  // bucket and the result server.
  f.script("GET", "/api/v1/uploads",
           {{200, R"({"data":{"upload_host":")" + kBucket + R"(","upload_dir":"dashscope-instant/abc",
                     "oss_access_key_id":"AKID","signature":"c2ln","policy":"cG9saWN5",
                     "x_oss_object_acl":"private","x_oss_forbid_overwrite":"true"}})"}});
  f.script("POST", "/", {{200, ""}});
  f.script("POST", kSubmit, {{200, R"({"output":{"task_id":"task-9","task_status":"PENDING"}})"}});
  f.script("GET", "/api/v1/tasks/task-9",
           {{200, R"({"output":{"task_status":"SUCCEEDED","results":[{"transcription_url":")" + result_url + R"("}]}})"}});
  // One 25 s sentence of 26 words, a short one after it.
  Json words = Json::array();
  std::string text;
  // Word i lasts 900 ms and starts at i * 960, which leaves gaps of 60 ms. Word 12 runs from 11520
  // to 12420 and carries the full stop in the middle; word 25 ends at 24900, slightly before its
  // sentence does.
  for (int i = 0; i < 26; ++i) {
    const std::string w = i == 12 ? "中" : "字";
    const std::string punct = i == 12 || i == 25 ? "。" : "";
    words.push_back({{"begin_time", i * 960}, {"end_time", i * 960 + 900}, {"text", w}, {"punctuation", punct}});
    text += w + punct;
  }
  // Expected pieces in the vocabulary test: words 0 to 10 end at 10500 and give 0.0-10.5; words 11
  // and 12 end at the full stop and give 10.6-12.4; words 13 to 23 give 12.5-23.0; words 24 and 25
  // give 23.0-24.9. A piece cut where there is no punctuation gets a "，" that the vendor did not
  // send.
  Json long_sentence = {{"begin_time", 0}, {"end_time", 24960}, {"text", text}, {"words", words}};
  Json short_word = {{"begin_time", 26000}, {"end_time", 27000}, {"text", "好"}, {"punctuation", "。"}};
  Json short_sentence = {{"begin_time", 26000}, {"end_time", 27000}, {"text", "好。"}};
  // Json::array makes sure that a single element becomes a list of one; plain braces around one
  // value can be read as a copy of that value.
  short_sentence["words"] = Json::array({short_word});
  Json transcript;
  transcript["sentences"] = Json::array({long_sentence, short_sentence});
  Json result;
  result["properties"]["original_duration_in_milliseconds"] = 30000;
  result["transcripts"] = Json::array({transcript});
  f.script("GET", "/r/1.json", {{200, result.dump()}});
  // The same result is also served under the path used with the foreign host, so that a run which
  // did fetch it would succeed and be noticed.
  f.script("GET", "/elsewhere.json", {{200, result.dump()}});
}

// One line of an `invoke -` session: the reply.
Json session_run(test::InvokeSession& s, const std::string& file, const Json& online) {
  s.send(Json{{"cmd", "project_run_transcribe"}, {"args", {{"fileId", file}, {"online", online}}}}.dump());
  while (auto line = s.read_line(std::chrono::seconds(60))) {
    // The request carries no `id`, so the reply is recognised by its first key, and other lines of
    // the session are skipped.
    if (line->starts_with("{\"ok\"") || line->starts_with("{\"err\"")) return Json::parse(*line);
  }
  // When no reply comes, the null value has no "ok" key, so the caller's ASSERT_TRUE fails and
  // prints it.
  return nullptr;
}

TEST_F(EnginesInvoke, DashscopeRunVocabularyCacheAndAnotherAccount) {
  script_dashscope(*dashscope);
  // Four replies for three runs: the first run lists nothing and creates vocab-velto-1, the second
  // uses none, and the third lists vocab-velto-2 and updates it. An extra vocabulary request in
  // the second run would shift the replies for the third.
  dashscope->script("POST", kCustomization,
                    {{200, R"({"output":{"vocabulary_list":[]}})"},
                     {200, R"({"output":{"vocabulary_id":"vocab-velto-1"}})"},
                     {200, R"({"output":{"vocabulary_list":[{"status":"OK","vocabulary_id":"vocab-velto-2"}]}})"},
                     {200, R"({"output":{}})"}});
  start();
  const std::string file = new_file(30);
  seed_terms({"张三", "口述史"});
  test::InvokeSession session(xdg.path(), env);

  // The blanks and the prefix must be stripped before use: the header checked below is "Bearer
  // sk-one", and the bare key of the second run has to find the same cached vocabulary.
  const Json first = session_run(session, file, dashscope_online(" Bearer sk-one "));
  ASSERT_TRUE(first.contains("ok")) << first;
  EXPECT_EQ(first["ok"]["engine"], "dashscope:fun-asr:file");
  // The 25 s sentence was re-cut along its words: at its full stop and within the 10 s limit.
  EXPECT_EQ(segments(file), "0.0-10.5 字字字字字字字字字字字，\n10.6-12.4 字中。\n12.5-23.0 字字字字字字字字字字字，\n"
                            "23.0-24.9 字字。\n26.0-27.0 好。");

  const auto form = dashscope->requests_to("/").at(0);
  std::vector<std::string> names;
  for (const auto& p : form.parts) names.push_back(p.name);
  // The order matters as well as the names, since an OSS form upload requires `file` to be the
  // last field. The checks that follow address parts 5 (`key`) and 7 (`file`) by their position in
  // this list.
  EXPECT_EQ(names, (std::vector<std::string>{"OSSAccessKeyId", "Signature", "policy", "x-oss-object-acl",
                                             "x-oss-forbid-overwrite", "key", "success_action_status", "file"}));
  const std::string stored_name = stored(file).filename().string();
  EXPECT_EQ(form.parts[5].head, "dashscope-instant/abc/" + stored_name);
  // Equal sizes show that the stored recording is sent as it is, without the conversion that a
  // Xunfei run makes.
  EXPECT_EQ(form.parts[7].size, fs::file_size(stored(file)));
  EXPECT_EQ(form.parts[7].filename, stored_name);
  const auto submit = dashscope->requests_to(kSubmit).at(0);
  EXPECT_EQ(submit.header("X-DashScope-Async"), "enable");
  EXPECT_EQ(submit.header("X-DashScope-OssResourceResolve"), "enable");
  EXPECT_EQ(submit.header("Authorization"), "Bearer sk-one");
  EXPECT_EQ(Json::parse(submit.body),
            Json::parse(R"({"model":"fun-asr","input":{"file_urls":["oss://dashscope-instant/abc/)" + stored_name +
                        R"("]},"parameters":{"channel_id":[0],"language_hints":["zh"],"vocabulary_id":"vocab-velto-1"}})"));
  EXPECT_EQ(dashscope->requests_to("/r/1.json").at(0).header("Authorization"), "Bearer sk-one");
  EXPECT_EQ(dashscope->requests_to(kCustomization).size(), 2u);

  // The same terms again: no vocabulary request.
  const Json second = session_run(session, file, dashscope_online("sk-one"));
  ASSERT_TRUE(second.contains("ok")) << second;
  EXPECT_EQ(dashscope->requests_to(kCustomization).size(), 2u);
  EXPECT_EQ(Json::parse(dashscope->requests_to(kSubmit).at(1).body)["parameters"]["vocabulary_id"], "vocab-velto-1");
  // Another account: its own list request, then an update of what it lists.
  const Json third = session_run(session, file, dashscope_online("sk-two"));
  ASSERT_TRUE(third.contains("ok")) << third;
  const auto custom = dashscope->requests_to(kCustomization);
  // Fatal on purpose, because the lines below index entries 2 and 3.
  ASSERT_EQ(custom.size(), 4u);
  EXPECT_EQ(Json::parse(custom[2].body)["input"]["action"], "list_vocabulary");
  EXPECT_EQ(custom[2].header("Authorization"), "Bearer sk-two");
  EXPECT_EQ(Json::parse(custom[3].body)["input"]["vocabulary_id"], "vocab-velto-2");
  session.finish();
  const std::string log = test::read_file(root() / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO dashscope file_asr submit model=fun-asr vocabulary=vocab-velto-1"), std::string::npos);
  EXPECT_EQ(log.find("sk-one"), std::string::npos);
}

TEST_F(EnginesInvoke, DashscopeRefusesForeignHosts) {
  script_dashscope(*dashscope, "https://files.elsewhere.test/elsewhere.json");
  start();
  const std::string file = new_file(2);
  const std::string saved = segments(file);
  // Each address breaks one half of the rule: the first has an allowed domain but plain HTTP, the
  // second has HTTPS but a foreign domain.
  for (const std::string host : {"http://bucket.oss-cn-hangzhou.aliyuncs.test", "https://files.elsewhere.test"}) {
    dashscope->script("GET", "/api/v1/uploads",
                      {{200, R"({"data":{"upload_host":")" + host + R"(","upload_dir":"d"}})"}});
    const auto r = run(file, dashscope_online());
    EXPECT_EQ(r.out, R"("百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下")") << host;
  }
  EXPECT_EQ(dashscope->requests_to("/").size(), 0u);

  // Puts back a valid upload host, so that this run gets past the upload and is stopped only at
  // the result address.
  script_dashscope(*dashscope, "https://files.elsewhere.test/elsewhere.json");
  const auto r = run(file, dashscope_online());
  EXPECT_EQ(r.out, R"("百炼转写结果地址不在允许的 HTTPS 阿里云域名下")");
  EXPECT_EQ(dashscope->requests_to("/elsewhere.json").size(), 0u);
  EXPECT_EQ(segments(file), saved);
}

TEST_F(EnginesInvoke, DeadProxyMeansOneDirectRepeat) {
  script_dashscope(*dashscope);
  // The first reply has no `vocabulary_list` at all. It must be treated like an empty list and
  // lead to the create request.
  dashscope->script("POST", kCustomization,
                    {{200, R"({"output":{}})"}, {200, R"({"output":{"vocabulary_id":"v1"}})"}});
  start();
  const std::string file = new_file(2);
  seed_terms({"术语"});
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port());
  // Both spellings are set because start() blanks both, and with() replaces only the names it is
  // given.
  const Env proxy = {{"HTTPS_PROXY", dead}, {"https_proxy", dead}};

  auto r = run(file, dashscope_online(), proxy);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::map<std::string, int> per_route;
  for (const auto& q : dashscope->requests()) ++per_route[q.method + " " + q.path];
  // An attempt through the dead proxy never reaches the fake, so these counts are the direct
  // requests alone. One per step means that the fallback sent nothing twice; the map is sorted by
  // key and says nothing about order.
  EXPECT_EQ(per_route, (std::map<std::string, int>{{"GET /api/v1/uploads", 1},
                                                   {"POST /", 1},
                                                   {"POST " + kCustomization, 2},  // list, create
                                                   {"POST " + kSubmit, 1},
                                                   {"GET /api/v1/tasks/task-9", 1},
                                                   {"GET /r/1.json", 1}}));

  r = run(file, xunfei_online(), proxy);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(xunfei->request_count(), 3u);  // upload, task, query

  // A response is never repeated, whatever its status.
  dashscope->script("GET", "/api/v1/tasks/task-9", {{500, R"({"code":"InternalError"})"}});
  // The first run has already polled this route, so the check is for exactly one more request.
  const auto polls = dashscope->requests_to("/api/v1/tasks/task-9").size();
  r = run(file, dashscope_online(), proxy);
  EXPECT_EQ(r.out, Json(R"(百炼任务查询 HTTP 500 Internal Server Error: {"code":"InternalError"})").dump());
  EXPECT_EQ(dashscope->requests_to("/api/v1/tasks/task-9").size(), polls + 1);
}

TEST_F(EnginesInvoke, XunfeiCredentialProbe) {
  // Both replies answer the same credentials. "Task not exist" means that the service accepted the
  // signature and went on to look for the task, so it counts as available; the 403 is a refusal of
  // the credentials.
  xunfei->script("/v2/ost/query", {{200, R"({"code":10401,"message":"task not exist"})"},
                                   {403, R"({"message":"HMAC signature does not match"})"}});
  start();
  // The command exits with 0 even when the credentials are refused or blank, and the verdict is in
  // `state`. Only a malformed request, as at the end of this test, makes it fail.
  auto probe = [&](const Json& req) {
    const auto r = invoke("stt_probe_xunfei_credentials", Json{{"req", req}}.dump());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return Json::parse(r.out);
  };
  Json out = probe({{"appId", "app-1"}, {"apiKey", "xf-key"}, {"apiSecret", "xf-secret"}, {"timeoutMs", 5000}});
  EXPECT_EQ(out["state"], "available");
  EXPECT_EQ(out["status"], 200);
  EXPECT_TRUE(xunfei->requests().at(0).signature_ok);
  // The request may also be a list, read in the order appId, apiKey, apiSecret, timeoutMs.
  out = probe(Json::array({"app-1", "xf-key", "xf-secret", 5000}));
  EXPECT_EQ(out["state"], "unauthorized");
  EXPECT_EQ(out["status"], 403);
  EXPECT_EQ(out["message"], "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。");
  // A blank AppID is reported without asking the service: the reply has no `status`, and the
  // request count below stays at the two earlier probes.
  out = probe({{"appId", "  "}, {"apiKey", "xf-key"}, {"apiSecret", "xf-secret"}, {"timeoutMs", 0}});
  EXPECT_EQ(out, Json::parse(R"({"state":"unconfigured","available":false,
      "endpoint":"https://ost-api.xfyun.test/v2/ost/query","message":"请填写 AppID、APISecret、APIKey。"})"));
  EXPECT_EQ(xunfei->request_count(), 2u);
  // Three entries leave the timeout out, and the list form is then refused as a whole.
  const auto refused = invoke("stt_probe_xunfei_credentials", R"({"req":["a","b","c"]})");
  EXPECT_EQ(refused.exit_code, 1);
  const std::string log = test::read_file(root() / "logs" / "desktop.log");
  EXPECT_NE(log.find("WARN stt_probe_xunfei_done state=unauthorized status=403"), std::string::npos);
  EXPECT_EQ(log.find("xf-secret"), std::string::npos);
}

}  // namespace
}  // namespace velto

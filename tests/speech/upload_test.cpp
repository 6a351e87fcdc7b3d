/*
 * Sends real multipart uploads to a fake companion on loopback and checks both ends: what the
 * server received, and what the caller, the timeline and the desktop log are left with. The
 * fixture starts the server and writes a short tone before each test. args() then builds a request
 * aimed at that server. Tests script the route's reply first, make the call, then read back the
 * recorded requests. Cancelled and locally refused uploads must leave the timeline in progress,
 * while a bad reply marks it failed.
 */
#include "core/desktop_log.h"
#include "fakes/fake_companion.h"
#include "fakes/loopback_http.h"
#include "support/audio.h"
#include "support/temp_dir.h"
#include "speech/failure_codes.h"
#include "speech/upload.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace velto::speech {
namespace {

using testing::FakeCompanion;
using test::TempDir;

class UploadTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Port 0 lets the system pick a free port, so args() has to ask base_url() for the address once
  // SetUp has started the server.
  FakeCompanion fake{"127.0.0.1", 0};
  std::filesystem::path audio;

  void SetUp() override {
    ASSERT_TRUE(fake.start());
    // The name holds non-ASCII characters and a space, so the filename check covers both in the
    // multipart header.
    audio = dir / "录音 1.wav";
    test::make_tone(audio, 0.5);
  }

  MultipartTranscribeArgs args(TranscribeTimelineRecorder* t = nullptr) {
    MultipartTranscribeArgs a;
    a.url = fake.base_url() + "/v1/transcribe";
    a.audio_path = audio;
    a.time_limit = std::chrono::seconds(30);
    // The log is written below this root, which is where log_text() looks for it.
    a.data_root = dir.path();
    a.timeline = t;
    return a;
  }

  std::string log_text() { return test::read_file(dir / "logs" / "desktop.log"); }
};

// A file of `size` bytes that takes no disk space.
void make_sparse(const std::filesystem::path& p, std::uint64_t size) {
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file by length writes no data, so files around the 512 MiB limit stay
  // cheap. A failed ASSERT returns from this helper only, not from the test that called it.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

TEST_F(UploadTest, SendsTheFileAloneWithoutHotwordsAndLeavesTranscribeOpen) {
  ::setenv("VELTO_LOCAL_TOKEN", "velto-test", 1);  // not the companion's port: no header
  auto t = timeline_new("f", "local");
  auto a = args(&t);
  // Blank after trimming counts as absent: no authorization header may go out. The app key is
  // trimmed too, but sent.
  a.authorization = "   ";
  a.app_key = "  key-1 ";
  auto r = multipart_transcribe_request(a);
  ::unsetenv("VELTO_LOCAL_TOKEN");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["engine"], "funasr");

  const auto got = fake.requests();
  ASSERT_EQ(got.size(), 1u);
  const auto& req = got[0];
  ASSERT_EQ(req["parts"].size(), 1u);
  EXPECT_EQ(req["parts"][0]["name"], "file");
  EXPECT_EQ(req["parts"][0]["filename"], "录音 1.wav");
  EXPECT_EQ(req["parts"][0]["sha256"], test::sha256sum_of(audio));
  EXPECT_EQ(req["parts"][0]["size"], std::filesystem::file_size(audio));
  EXPECT_FALSE(req["headers"].contains("x-velto-local-token"));
  EXPECT_FALSE(req["headers"].contains("authorization"));
  EXPECT_EQ(req["headers"]["x-velto-stt-app-key"], "key-1");
  EXPECT_EQ(req["headers"]["user-agent"], "velto-desktop/1.0.0");

  // The call closes "upload" and opens "transcribe" but does not close it on success; that is the
  // caller's part.
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].stage, "upload");
  ASSERT_TRUE(t.open);
  EXPECT_EQ(t.open->name, "transcribe");
}

TEST_F(UploadTest, HotwordsGoAsATextPart) {
  auto a = args();
  a.hotwords = "甲 乙";
  a.authorization = " Bearer k ";
  ASSERT_TRUE(multipart_transcribe_request(a));
  const auto req = fake.requests()[0];
  ASSERT_EQ(req["parts"].size(), 2u);
  EXPECT_EQ(req["parts"][1]["name"], "hotwords");
  EXPECT_EQ(req["parts"][1]["text"], "甲 乙");
  EXPECT_EQ(req["headers"]["authorization"], "Bearer k");
}

TEST_F(UploadTest, ErrorStatusesAndBodies) {
  // 100 characters longer than the 500 that the error text and the log keep.
  const std::string long_body(600, 'x');
  struct Case {
    FakeCompanion::Json reply;
    // Left empty where the message ends in the JSON parser's own words; then just its prefix is
    // compared.
    std::string text;
    // The status alone does not decide the code: of the two 401 replies, the one with
    // INVALID_LOCAL_TOKEN gives sidecar_connect, the other asr_payload.
    const char* code;
  } cases[] = {
      {{{"status", 404}, {"json", {{"detail", "Not Found"}}}}, R"(ASR HTTP 404 Not Found: {"detail":"Not Found"})",
       "asr_payload"},
      {{{"status", 500}, {"body", long_body}}, "ASR HTTP 500 Internal Server Error: " + long_body.substr(0, 500),
       "asr_payload"},
      {{{"status", 401}, {"json", {{"detail", "unauthorized"}}}},
       R"(ASR HTTP 401 Unauthorized: {"detail":"unauthorized"})", "asr_payload"},
      {{{"status", 401}, {"json", {{"detail", "INVALID_LOCAL_TOKEN"}}}},
       *local_asr_http_error_text(401, "invalid_local_token"), "sidecar_connect"},
      {{{"status", 200}, {"body", ""}}, "", "asr_payload"},
  };
  for (const auto& c : cases) {
    fake.script({{"POST /v1/transcribe", c.reply}});
    auto t = timeline_new("f", "local");
    auto r = multipart_transcribe_request(args(&t));
    ASSERT_FALSE(r) << c.reply.dump();
    if (!c.text.empty()) {
      EXPECT_EQ(r.error(), c.text);
    } else {
      EXPECT_TRUE(r.error().starts_with("error decoding response body")) << r.error();
    }
    EXPECT_EQ(t.failed_stage, "transcribe");
    EXPECT_EQ(t.error_code, c.code) << r.error();
    EXPECT_EQ(t.entries.back().error_code, c.code);
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("ERROR transcribe http 404 Not Found {\"detail\":\"Not Found\"}"), std::string::npos) << log;
  // The newline straight after 500 characters proves that the log line was cut there.
  EXPECT_NE(log.find("ERROR transcribe http 500 Internal Server Error " + long_body.substr(0, 500) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("ERROR transcribe json error decoding response body"), std::string::npos);
}

TEST_F(UploadTest, NoReplyTexts) {
  auto t = timeline_new("f", "local");
  auto a = args(&t);
  a.url = "http://127.0.0.1:" + std::to_string(testing::dead_loopback_port()) + "/v1/transcribe";
  auto refused = multipart_transcribe_request(a);
  ASSERT_FALSE(refused);
  // The 30 is the time limit in seconds that args() sets.
  EXPECT_EQ(refused.error(), local_asr_send_error_text(false, true, "", 30));
  EXPECT_EQ(t.error_code, "sidecar_connect");
  EXPECT_NE(log_text().find("ERROR transcribe connect "), std::string::npos);

  fake.script({{"POST /v1/transcribe", {{"delay_ms", 5000}}}});
  auto slow = args();
  // The reply is held for 5 s, so a 1 s limit runs out first, and the message names that 1 s.
  slow.time_limit = std::chrono::seconds(1);
  auto timed_out = multipart_transcribe_request(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(),
            "本机 ASR 请求超时（已等待约 1 秒）。长音频请关闭占内存应用后重试；完整分段转写能力将在后续版本提供。");
}

TEST_F(UploadTest, SizeLimitAndUnreadableFilesAreRefusedBeforeConnecting) {
  auto t = timeline_new("f", "local");
  auto a = args(&t);
  a.audio_path = dir / "big.wav";
  // One byte over: 536870912 + 1 = 536870913, the figure in the message.
  make_sparse(a.audio_path, kMaxAudioUploadBytes + 1);
  auto big = multipart_transcribe_request(a);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "音频文件过大（536870913 bytes），超过 536870912 bytes 限制。");
  a.audio_path = dir / "missing.wav";
  auto missing = multipart_transcribe_request(a);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取音频元数据: ")) << missing.error();
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(timeline_outcome(t), "in_progress");  // left to the caller
  // Both refusals happen while the file is being examined, so the stage still open is "upload".
  ASSERT_TRUE(t.open);
  EXPECT_EQ(t.open->name, "upload");

  // Exactly the limit is sent, streamed.
  a.audio_path = dir / "limit.wav";
  make_sparse(a.audio_path, kMaxAudioUploadBytes);
  ASSERT_TRUE(multipart_transcribe_request(a));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0]["parts"][0]["size"], kMaxAudioUploadBytes);
}

TEST_F(UploadTest, CancelBeforeSendingAndWhileWaiting) {
  TranscribeCancelState state;
  auto a = args();
  // "gone" was not registered with this state and carries no token; such a pair counts as already
  // cancelled.
  a.cancel = CancelPair{&state, "gone", nullptr};
  auto before = multipart_transcribe_request(a);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "转写已取消");
  EXPECT_TRUE(fake.requests().empty());

  fake.script({{"POST /v1/transcribe", {{"hang", true}}}});
  RunCancelRegistration run(state, "r1");
  a.cancel = run.pair();
  // Waits until the server has seen the request, so the cancel lands during the wait for a reply
  // that does not come.
  std::thread canceller([&] {
    while (fake.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)project_cancel_transcribe(state, "r1");
  });
  auto t = timeline_new("f", "local");
  a.timeline = &t;
  auto during = multipart_transcribe_request(a);
  // Joined before the first ASSERT, because returning with a joinable thread would terminate the
  // process.
  canceller.join();
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), "转写已取消");
  EXPECT_EQ(timeline_outcome(t), "in_progress");
}

}  // namespace
}  // namespace velto::speech

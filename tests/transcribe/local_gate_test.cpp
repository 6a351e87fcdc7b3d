// The gate against the fake on the companion's own port.
#include "asr/asr_prefs.h"
#include "fakes/fake_companion.h"
#include "support/temp_dir.h"
#include "transcribe/local_gate.h"

#include <gtest/gtest.h>

namespace velto::transcribe {
namespace {

using testing::FakeCompanion;
using Json = FakeCompanion::Json;

// Holds the fake companion on the fixed port that the gate accepts. If another process has that
// port, SetUp fails and the test body is skipped.
class LocalGateTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  FakeCompanion fake;
  void SetUp() override { ASSERT_TRUE(fake.start()) << "port 8741 is taken"; }

  std::string gate(const std::string& base = "http://127.0.0.1:8741/") {
    auto r = local_transcribe_gate(base, dir.path());
    return r ? "pass" : r.error();
  }
};

// Each case changes one reply of a healthy companion and names the text the gate must answer with.
// A health reply without a transcription mode counts as the stub engine.
TEST_F(LocalGateTest, ProbesHealthThenRoutes) {
  const std::string too_old =
      "侧车版本过旧，不支持增量转写（缺少 POST /v1/transcribe/async）。请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 "
      "ASR」；仍失败请重新安装应用。";
  Json no_mode = FakeCompanion::default_health();
  no_mode.erase("transcription_mode");
  struct Case {
    Json script;
    std::string text;
  } cases[] = {
      {Json::object(), "pass"},
      {{{"GET /health", {{"json", no_mode}}}},
       "本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。"},
      {{{"GET /health", {{"body", "ok"}}}}, "本机 ASR /health 响应不是有效 JSON。"},
      {{{"GET /health", {{"status", 503}, {"json", Json::object()}}}}, "本机 ASR /health 返回 HTTP 503，无法开始转写。"},
      {{{"GET /", {{"status", 404}, {"body", "Not Found"}}}}, "本机 ASR GET / 返回 HTTP 404，无法确认增量转写能力。"},
      {{{"GET /", {{"body", "<html>"}}}}, "本机 ASR GET / 响应不是有效 JSON。"},
      {{{"GET /", {{"json", {{"transcribe_async", "POST /v1/transcribe/async"}}}}}}, "pass"},
      {{{"GET /", {{"json", {{"transcribe_async", true}}}}}}, too_old},
      {{{"GET /", {{"json", {{"transcribe_async", "/v1/transcribe"}}}}}}, too_old},
      {{{"GET /", {{"json", Json::array()}}}}, too_old},
  };
  const Json healthy = {{"GET /health", {{"json", FakeCompanion::default_health()}}},
                        {"GET /", {{"json", {{"transcribe_async", "/v1/transcribe/async"}}}}}};
  for (const auto& c : cases) {
    // The healthy replies are set again before each case, so a fault scripted by the previous one
    // does not carry over.
    fake.script(healthy);
    fake.script(c.script);
    EXPECT_EQ(gate(), c.text) << c.script.dump();
  }
  fake.script(healthy);
  // The probes carry no token and no User-Agent of ours.
  ::setenv("VELTO_LOCAL_TOKEN", "velto-t", 1);
  // Clears the requests of the cases above, so the count of two below belongs to this call alone.
  fake.clear_requests();
  // The name localhost and repeated trailing slashes are accepted, and the probes still go to the
  // plain paths.
  EXPECT_EQ(gate("http://localhost:8741///"), "pass");
  ::unsetenv("VELTO_LOCAL_TOKEN");
  const auto got = fake.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["path"], "/health");
  EXPECT_EQ(got[1]["path"], "/");
  // The token is set in the environment during the call, so its absence here shows that the gate
  // does not send it.
  EXPECT_FALSE(got[0]["headers"].contains("x-velto-local-token"));
  EXPECT_NE(got[0]["headers"].value("user-agent", ""), "velto-desktop/1.0.0");
}

TEST_F(LocalGateTest, PreferredModelMustMatchTheCompanions) {
  ASSERT_TRUE(asr::write_hub_model_pref(dir.path(), "iic/other"));
  EXPECT_TRUE(gate().starts_with("侧车当前模型（iic/speech_paraformer")) << gate();
  ASSERT_TRUE(asr::write_hub_model_pref(dir.path(), "iic/SenseVoiceSmall"));
  // The companion's health reply has not changed since the refusal above, so the pass comes from
  // the new preference alone.
  EXPECT_EQ(gate(), "pass");
}

TEST_F(LocalGateTest, RefusesOtherAddressesWithoutAskingAndReportsADeadCompanion) {
  // A second listener on another loopback address, so that a probe sent there by mistake would be
  // recorded.
  FakeCompanion elsewhere("127.0.0.2", 8741);
  ASSERT_TRUE(elsewhere.start());
  // Another host, another port, no port and an empty address are all refused with the same text.
  for (const char* base : {"http://127.0.0.2:8741", "http://127.0.0.1:8742", "http://127.0.0.1", ""}) {
    EXPECT_EQ(gate(base), "本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。") << base;
  }
  // Both logs are empty, so the refusal comes before any request.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(fake.requests().empty());

  fake.stop();
  EXPECT_EQ(gate(), "无法连接本机 ASR（8741）。请确认侧车已启动。");
}

}  // namespace
}  // namespace velto::transcribe

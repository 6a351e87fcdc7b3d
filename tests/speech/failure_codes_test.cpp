#include "speech/failure_codes.h"

#include <gtest/gtest.h>

namespace velto::speech {
namespace {

const std::string kRefused =
    "无法连接本机 ASR（127.0.0.1:8741 拒绝连接）。请在「环境 → 本机 ASR」执行一键准备，或确认侧车已启动。";

TEST(FailureCodes, Classifiers) {
  struct Case {
    std::string text;
    const char* code;
    const char* stage;
  } cases[] = {
      {"项目音频文件缺失", "audio_missing", "transcribe"},
      {"该文件没有关联音频，无法转写", "audio_missing", "transcribe"},
      {"无法连接本机 ASR（8741）。请确认侧车已启动。", "sidecar_connect", "transcribe"},
      {kRefused, "sidecar_connect", "transcribe"},
      {"port 8741 拒绝 x", "sidecar_connect", "transcribe"},
      {"Operation TimeOut", "sidecar_timeout", "transcribe"},
      {"ｔｉｍｅｏｕｔ", "transcribe_failed", "transcribe"},  // full-width letters are not lowered
      {"error sending request for url", "sidecar_crash", "transcribe"},
      {"本机 ASR 未就绪：8741 上的服务不是 velto-asr。", "preflight_not_ready", "preflight"},
      {"本机 ASR 仍为占位引擎（stub）", "preflight_not_ready", "preflight"},
      {"音频规范化失败（ffmpeg_failed）：x", "normalize_failed", "upload"},
      {"FunASR 推理失败（unknown）：out of memory", "asr_inference", "transcribe"},
      {"ASR HTTP 404 Not Found: {}", "asr_payload", "transcribe"},
      {"ASR 返回错误 (x): y", "asr_payload", "transcribe"},
      {"侧车版本过旧，不支持增量转写", "transcribe_failed", "preflight"},
      {"数据库写库失败", "transcribe_failed", "save"},
      {"保存失败", "transcribe_failed", "save"},
      {"", "transcribe_failed", "transcribe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_transcribe_error_code(c.text), c.code) << c.text;
    EXPECT_EQ(classify_failed_stage(c.text), c.stage) << c.text;
  }
}

TEST(FailureCodes, SendErrorTexts) {
  using net::http::Error;
  using net::http::ErrorKind;
  const std::string timeout = local_asr_send_error_text(Error{ErrorKind::kTimeout, "operation timed out"}, 1261);
  EXPECT_EQ(timeout,
            "本机 ASR 请求超时（已等待约 1261 秒）。长音频请关闭占内存应用后重试；完整分段转写能力将在后续版本提供。");
  EXPECT_EQ(classify_transcribe_error_code(timeout), "sidecar_timeout");
  EXPECT_EQ(local_asr_send_error_text(Error{ErrorKind::kConnect, "error trying to connect"}, 30), kRefused);
  EXPECT_EQ(local_asr_send_error_text(false, false, "tcp: Connection Refused", 30), kRefused);

  const std::string crash = local_asr_send_error_text(
      Error{ErrorKind::kTransport, "error sending request for url (x): Recv failure: Connection reset by peer"}, 30);
  EXPECT_TRUE(crash.starts_with("无法连接本机 ASR：侧车可能已崩溃或未响应")) << crash;
  EXPECT_EQ(classify_transcribe_error_code(crash), "sidecar_connect");  // row 2 before row 5
  EXPECT_EQ(local_asr_send_error_text(false, false, "write: Broken Pipe", 30), crash);
  EXPECT_EQ(local_asr_send_error_text(Error{ErrorKind::kInvalidRequest, "invalid or unsupported URL (x)"}, 30),
            "ASR 请求失败: invalid or unsupported URL (x)");
}

TEST(FailureCodes, LocalTokenRefusal) {
  const auto text = local_asr_http_error_text(401, R"({"detail":"INVALID_LOCAL_TOKEN"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "本机 ASR 拒绝了转写请求（本地安全令牌不匹配）。常见于 8741 上仍是上一次内置侧车、而桌面已重启。请到「环境 → "
            "本机 ASR」点「重试内置侧车」，或完全退出应用后重新打开；仍失败请重新安装应用。");
  EXPECT_EQ(classify_transcribe_error_code(*text), "sidecar_connect");
  EXPECT_FALSE(local_asr_http_error_text(403, R"({"detail":"invalid_local_token"})"));
  EXPECT_FALSE(local_asr_http_error_text(401, R"({"detail":"unauthorized"})"));
}

TEST(FailureCodes, ErrorReplyTexts) {
  const std::string norm = local_asr_error_reply_text("ffmpeg_failed", "bad header");
  EXPECT_EQ(norm, "音频规范化失败（ffmpeg_failed）：bad header。源文件过长或编码异常时可尝试先在外部转成较短片段。");
  EXPECT_EQ(classify_failed_stage(norm), "upload");
  EXPECT_EQ(classify_transcribe_error_code(norm), "normalize_failed");
  const std::string slow = local_asr_error_reply_text("FFMPEG_TIMEOUT", "x");
  EXPECT_EQ(classify_failed_stage(slow), "upload");
  EXPECT_EQ(classify_transcribe_error_code(slow), "sidecar_timeout");
  EXPECT_TRUE(local_asr_error_reply_text("e", "ffmpeg_timeout after 60s").starts_with("音频规范化失败（e）"));

  const std::string oom = local_asr_error_reply_text("unknown", "CUDA out of memory");
  EXPECT_EQ(oom, "FunASR 推理失败（unknown）：CUDA out of memory。长音频易占用大量内存，请关闭其他占内存应用后重试。");
  EXPECT_EQ(classify_transcribe_error_code(oom), "asr_inference");
  EXPECT_TRUE(local_asr_error_reply_text("funasr_x", "m").starts_with("FunASR 推理失败"));

  const std::string other = local_asr_error_reply_text("bad_input", "no audio stream");
  EXPECT_EQ(other, "ASR 返回错误 (bad_input): no audio stream");
  EXPECT_EQ(classify_transcribe_error_code(other), "asr_payload");
  EXPECT_EQ(local_asr_error_reply_text("", ""), "ASR 返回错误 (): ");
}

}  // namespace
}  // namespace velto::speech

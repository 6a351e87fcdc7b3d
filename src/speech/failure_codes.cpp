/*
 * Turns failed requests to the local companion into Chinese texts for the user, and failure texts
 * back into codes and stages. The two halves are tied by wording: the classifiers search for
 * phrases that the builders write, so rewording a message can change its code. Row order matters,
 * since a text can contain phrases from several rows.
 */
#include "speech/failure_codes.h"

#include "core/text.h"

#include <fmt/format.h>

#include <initializer_list>

namespace velto::speech {

namespace {

// Patterns must be given in lower case, since the text has been lowered; Chinese characters are
// unaffected, hence the "asr" beside them in the rows below.
bool has_any(const std::string& lowered, std::initializer_list<std::string_view> patterns) {
  for (auto p : patterns) {
    if (lowered.find(p) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string local_asr_send_error_text(bool timeout, bool connect, std::string_view display,
                                      std::uint64_t limit_secs) {
  const std::string lowered = text::ascii_lower(display);
  // The time-out is tested first, so a failure with both flags set gets the time-out text.
  // `display` reaches the user only through the last fallback.
  if (timeout) {
    return fmt::format(
        "本机 ASR 请求超时（已等待约 {} 秒）。长音频请关闭占内存应用后重试；完整分段转写能力将在后续版本提供。",
        limit_secs);
  }
  if (connect || has_any(lowered, {"connection refused"})) {
    return "无法连接本机 ASR（127.0.0.1:8741 拒绝连接）。请在「环境 → 本机 ASR」执行一键准备，或确认侧车已启动。";
  }
  if (has_any(lowered, {"error sending request", "connection reset", "broken pipe", "unexpected eof"})) {
    return "无法连接本机 ASR：侧车可能已崩溃或未响应（常见于 FunASR 内存不足被系统终止）。请回到「环境 → 本机 "
           "ASR」查看状态并重新一键准备。";
  }
  return "ASR 请求失败: " + std::string(display);
}

std::string local_asr_send_error_text(const net::http::Error& error, std::uint64_t limit_secs) {
  // The client words a failure after connecting (reset, early end, protocol
  // error) as "error sending request", so it meets the broken-companion row.
  return local_asr_send_error_text(error.is_timeout(), error.is_connect(), error.message, limit_secs);
}

std::optional<std::string> local_asr_http_error_text(std::uint32_t status, std::string_view body) {
  if (status != 401 || text::ascii_lower(body).find("invalid_local_token") == std::string::npos) return std::nullopt;
  return std::string(
             "本机 ASR 拒绝了转写请求（本地安全令牌不匹配）。常见于 8741 上仍是上一次内置侧车、而桌面已重启。请到「环境 → "
             "本机 ASR」点「重试内置侧车」，或完全退出应用后重新打开；") +
         "仍失败请重新安装应用。";
}

std::string local_asr_error_reply_text(std::string_view code, std::string_view message) {
  const std::string c = text::ascii_lower(code);
  const std::string m = text::ascii_lower(message);
  if (has_any(c, {"ffmpeg_timeout", "ffmpeg_failed"}) || has_any(m, {"ffmpeg_timeout"})) {
    return fmt::format("音频规范化失败（{}）：{}。源文件过长或编码异常时可尝试先在外部转成较短片段。", code, message);
  }
  if (has_any(m, {"funasr_generate_failed", "out of memory", "oom"}) || has_any(c, {"funasr"})) {
    return fmt::format("FunASR 推理失败（{}）：{}。长音频易占用大量内存，请关闭其他占内存应用后重试。", code, message);
  }
  return fmt::format("ASR 返回错误 ({}): {}", code, message);
}

std::string classify_transcribe_error_code(std::string_view text_in) {
  const std::string t = text::ascii_lower(text_in);
  if (has_any(t, {"音频文件缺失", "没有关联音频"})) return "audio_missing";
  // The refused-connection text also advises 一键准备, so this row must stay ahead of the preflight
  // row or that text would become preflight_not_ready.
  if (has_any(t, {"无法连接本机 asr"})) return "sidecar_connect";
  // Catches the local-token refusal, whose text names 8741 and 拒绝 but lacks the phrase above.
  if (has_any(t, {"8741"}) && has_any(t, {"拒绝"})) return "sidecar_connect";
  if (has_any(t, {"请求超时", "timeout"})) return "sidecar_timeout";
  if (has_any(t, {"侧车可能已崩溃", "error sending request"})) return "sidecar_crash";
  if (has_any(t, {"未就绪", "stub", "一键准备"})) return "preflight_not_ready";
  if (has_any(t, {"规范化失败", "ffmpeg"})) return "normalize_failed";
  if (has_any(t, {"funasr", "推理失败"})) return "asr_inference";
  if (has_any(t, {"asr 返回错误", "asr http"})) return "asr_payload";
  return "transcribe_failed";
}

std::string classify_failed_stage(std::string_view text_in) {
  // The returned names must equal the timeline's stage constants, because suggested_action_for
  // compares against them. Stage and code are derived separately: "保存失败" gives stage save but code
  // transcribe_failed.
  const std::string t = text::ascii_lower(text_in);
  if (has_any(t, {"未就绪", "stub", "ffmpeg_ok", "侧车版本过旧"})) return "preflight";
  if (has_any(t, {"规范化失败"})) return "upload";
  if (has_any(t, {"写库", "保存"})) return "save";
  return "transcribe";
}

}  // namespace velto::speech

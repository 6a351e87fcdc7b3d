/*
 * Decides from a /health document and a base address whether audio may be sent to the local
 * companion. The member helpers read absent and wrongly typed members alike, and
 * local_transcribe_readiness walks its rules in a fixed order and returns the text of the first
 * that fails. Nothing here does any network work; the caller supplies the document.
 */
#include "asr/readiness.h"

#include "asr/asr_prefs.h"
#include "asr/local_token.h"
#include "core/text.h"

#include <fmt/format.h>

namespace velto::asr {

namespace {

bool is_true(const Json& doc, const char* key) {
  if (!doc.is_object()) return false;
  auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// Not the opposite of is_true: for an absent member both return false, so a rule can react to an
// explicit false alone.
bool is_false(const Json& doc, const char* key) {
  if (!doc.is_object()) return false;
  auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && !it->get<bool>();
}

std::optional<std::string> text_member(const Json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// An absent member gives an empty optional, which compares unequal to any text.
bool is_velto_asr_health(const Json& health) {
  return text_member(health, "service") == "velto-asr" && text_member(health, "status") == "ok";
}

std::expected<void, std::string> local_asr_base_url_check(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  if (!is_loopback_sidecar_url(base_url)) return std::unexpected(std::string(kNotLoopbackText));
  return {};
}

std::expected<void, std::string> local_transcribe_readiness(const Json& health,
                                                            const std::optional<std::string>& preferred_model) {
  if (!is_velto_asr_health(health)) return std::unexpected("本机 ASR 未就绪：8741 上的服务不是 velto-asr。");
  if (text_member(health, "transcription_mode") != "funasr") {
    return std::unexpected("本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。");
  }
  if (!is_true(health, "ffmpeg_ok")) {
    return std::unexpected(
        "未检测到 FFmpeg，无法解码音频与生成波形。请在「环境 → 本机 ASR」点「重试内置侧车」或重新安装应用。");
  }
  const bool cached = is_true(health, "funasr_required_models_cached");
  const bool ready_for_transcribe = is_true(health, "ready_for_transcribe");
  // Either the selected model is ready, or the required models are cached and the companion
  // reports itself ready. With cached=false and ready_for_transcribe=true the first text below is
  // returned; with cached=true and ready_for_transcribe=false, the second.
  if (!is_true(health, "selected_model_ready") && !(cached && ready_for_transcribe)) {
    if (!cached && ready_for_transcribe) {
      return std::unexpected(
          "所选模型尚未完全就绪。请在「环境 → 本机 ASR」点「一键准备本机 ASR」，必要时「应用并重启侧车」。");
    }
    return std::unexpected(
        "本机 ASR 模型尚未就绪：请在「环境 → 本机 ASR」点「一键准备本机 ASR」，或重启应用以重新复制内置模型。");
  }
  const std::string loaded = text_member(health, "funasr_loaded_model_id").value_or("");
  // Refuses only on an explicit mismatch while some model is loaded; with no loaded id this rule
  // passes.
  if (is_false(health, "model_memory_matches_config") && !loaded.empty()) {
    return std::unexpected("侧车模型权重尚未加载到内存；请在环境页完成模型准备或等待侧车预热完成。");
  }
  const std::string current = text_member(health, "funasr_model_id").value_or("");
  if (preferred_model) {
    const std::string_view preferred = text::trim(*preferred_model);
    // A blank preference means no preference. Both ids are normalized before comparing, while the
    // message shows them as given.
    if (!preferred.empty() && normalize_hub_model_id(preferred) != normalize_hub_model_id(current)) {
      return std::unexpected(fmt::format(
          "侧车当前模型（{}）与所选模型（{}）不一致；请先在环境页「应用并重启侧车」。", current, preferred));
    }
  }
  // Compares the companion's own two ids exactly, without normalizing. If either is missing, the
  // rule is skipped.
  if (!loaded.empty() && !current.empty() && loaded != current) {
    return std::unexpected("侧车正在切换模型权重，请稍候或在环境页重新「应用并重启侧车」后再转写。");
  }
  return {};
}

}  // namespace velto::asr

/*
 * Pins the decision whether local transcription may start, made from a companion's health
 * document, and the check that accepts or refuses its base URL. The readiness cases begin with one
 * fully ready document, patch a few members and compare the outcome with the exact user-facing
 * sentence. Several patched documents break more than one condition, so the expected text also
 * fixes which condition is reported first. The preferred model is an extra input, compared after
 * normalisation with the model the document names.
 */
#include "asr/readiness.h"

#include <gtest/gtest.h>

namespace velto::asr {
namespace {

constexpr const char* kParaformer = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

Json ready() {
  return Json{{"service", "velto-asr"},          {"status", "ok"},
              {"transcription_mode", "funasr"},  {"ffmpeg_ok", true},
              {"selected_model_ready", true},    {"funasr_required_models_cached", true},
              {"ready_for_transcribe", true},    {"model_memory_matches_config", true},
              {"funasr_model_id", kParaformer},  {"funasr_loaded_model_id", kParaformer}};
}

// Folds the result into one string, "ready" on success and the refusal text otherwise, so a single
// string comparison covers both outcomes.
std::string verdict(const Json& doc, std::optional<std::string> pref = std::nullopt) {
  auto r = local_transcribe_readiness(doc, pref);
  return r ? "ready" : r.error();
}

// Works on its own copy of the document. A null in the patch erases the key, so
// {"transcription_mode": nullptr} tests a missing member, not one holding JSON null.
Json with(Json doc, const Json& patch) {
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it.value().is_null()) {
      doc.erase(it.key());
    } else {
      doc[it.key()] = it.value();
    }
  }
  return doc;
}

TEST(LocalTranscribeReadiness, RulesInOrder) {
  const std::string not_velto = "本机 ASR 未就绪：8741 上的服务不是 velto-asr。";
  const std::string stub = "本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。";
  const std::string no_ffmpeg =
      "未检测到 FFmpeg，无法解码音频与生成波形。请在「环境 → 本机 ASR」点「重试内置侧车」或重新安装应用。";
  const std::string partly =
      "所选模型尚未完全就绪。请在「环境 → 本机 ASR」点「一键准备本机 ASR」，必要时「应用并重启侧车」。";
  const std::string not_ready =
      "本机 ASR 模型尚未就绪：请在「环境 → 本机 ASR」点「一键准备本机 ASR」，或重启应用以重新复制内置模型。";
  const std::string unloaded = "侧车模型权重尚未加载到内存；请在环境页完成模型准备或等待侧车预热完成。";
  const std::string switching = "侧车正在切换模型权重，请稍候或在环境页重新「应用并重启侧车」后再转写。";
  struct Case {
    Json patch;
    std::string text;
  } cases[] = {
      {Json::object(), "ready"},
      {{{"service", "other"}}, not_velto},
      {{{"status", true}}, not_velto},
      {{{"transcription_mode", nullptr}}, stub},  // missing, every other member ready
      {{{"transcription_mode", "stub"}}, stub},
      {{{"ffmpeg_ok", "true"}}, no_ffmpeg},
      {{{"selected_model_ready", false}}, "ready"},  // cached and ready_for_transcribe
      {{{"selected_model_ready", nullptr}, {"funasr_required_models_cached", false}}, partly},
      {{{"selected_model_ready", false}, {"funasr_required_models_cached", false}, {"ready_for_transcribe", false}},
       not_ready},
      {{{"selected_model_ready", false}, {"ready_for_transcribe", false}}, not_ready},
      {{{"model_memory_matches_config", false}}, unloaded},
      // An empty loaded id never counts as loaded or switching.
      {{{"model_memory_matches_config", false}, {"funasr_loaded_model_id", ""}}, "ready"},
      {{{"funasr_loaded_model_id", "iic/other"}}, switching},
      {{{"funasr_model_id", nullptr}, {"funasr_loaded_model_id", "iic/other"}}, "ready"},
  };
  // The dumped patch is the only label a failing row has.
  for (const auto& c : cases) EXPECT_EQ(verdict(with(ready(), c.patch)), c.text) << c.patch.dump();
  EXPECT_EQ(verdict(Json::array()), not_velto);
}

// The preferred id is trimmed, and a blank one counts as no preference. SenseVoiceSmall passes
// although the document names kParaformer, so more than trimming separates this comparison from
// plain equality.
TEST(LocalTranscribeReadiness, PreferredModelComparedNormalised) {
  EXPECT_EQ(verdict(ready(), "  iic/SenseVoiceSmall  "), "ready");
  EXPECT_EQ(verdict(ready(), "   "), "ready");
  EXPECT_EQ(verdict(ready(), std::nullopt), "ready");
  EXPECT_EQ(verdict(ready(), " iic/other "),
            std::string("侧车当前模型（") + kParaformer + "）与所选模型（iic/other）不一致；请先在环境页「应用并重启侧车」。");
  // With both ids missing a preference is still refused, and the current model shows as empty
  // brackets.
  EXPECT_EQ(verdict(with(ready(), {{"funasr_model_id", nullptr}, {"funasr_loaded_model_id", nullptr}}), "iic/x"),
            "侧车当前模型（）与所选模型（iic/x）不一致；请先在环境页「应用并重启侧车」。");
}

TEST(LocalAsrBaseUrlCheck, TrailingSlashesThenLoopback) {
  EXPECT_TRUE(local_asr_base_url_check("http://localhost:8741///"));
  EXPECT_TRUE(local_asr_base_url_check("http://[::1]:8741/"));
  for (const char* refused : {"http://127.0.0.1:8742", "http://127.0.0.1", "http://192.168.1.5:8741", ""}) {
    auto r = local_asr_base_url_check(refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error(), kNotLoopbackText);
  }
}

}  // namespace
}  // namespace velto::asr

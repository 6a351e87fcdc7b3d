/*
 * Builds the model part of a child's environment on top of what its options already hold.
 * Everything goes through set_child_env, so a later value replaces an earlier one instead of
 * adding a second entry.
 */
#include "asr/sidecar_env.h"

#include "asr/asr_prefs.h"
#include "core/text.h"

namespace velto::asr {

namespace fs = std::filesystem;

void set_child_env(core::ProcessOptions& child, std::string_view key, std::string value) {
  // Names are compared exactly, including case, and the search ends at the first match.
  for (auto& [k, v] : child.env) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  child.env.emplace_back(std::string(key), std::move(value));
}

void sidecar_model_env(core::ProcessOptions& child, const fs::path& models_root,
                       const std::optional<std::string>& hub_model_id, std::string_view language) {
  // Reused by the three folder creations and not read, so a failure does not stop the variables
  // from being set.
  std::error_code ec;
  fs::create_directories(models_root, ec);
  set_child_env(child, "VELTO_MODELS_ROOT", models_root.string());
  const fs::path modelscope = models_root / "modelscope";
  const fs::path huggingface = models_root / "huggingface";
  fs::create_directories(modelscope, ec);
  fs::create_directories(huggingface, ec);
  set_child_env(child, "MODELSCOPE_CACHE", modelscope.string());
  set_child_env(child, "HF_HOME", huggingface.string());
  if (hub_model_id) {
    const std::string_view id = text::trim(*hub_model_id);
    // A blank id leaves a VELTO_FUNASR_MODEL already present in the options untouched.
    if (!id.empty()) set_child_env(child, "VELTO_FUNASR_MODEL", std::string(id));
  }
  set_child_env(child, "VELTO_FUNASR_LANGUAGE", normalize_recognition_language(std::string(language)));
}

std::string funasr_setup_hint() {
  return "当前版本仅在 macOS 支持从应用内一键安装；Linux 请按 companion/README.md 构建 velto-asr-sidecar 后在「环境 → "
         "本机 ASR」重试内置侧车。";
}

}  // namespace velto::asr

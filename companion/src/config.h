#pragma once
// The companion's start-up configuration, all from its environment.
#include <filesystem>
#include <optional>
#include <string>

namespace velto::companion {

inline constexpr const char* kPocketsphinxModelId = "velto/pocketsphinx-en-us";
inline constexpr const char* kParaformerModelId =
    "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";
inline constexpr const char* kDefaultHubUrl = "https://www.modelscope.cn";

struct CompanionConfig {
  std::string host = "127.0.0.1";             // ASR_HOST
  int port = 8741;                            // ASR_PORT
  std::optional<std::string> token;           // VELTO_LOCAL_TOKEN
  std::filesystem::path models_root;          // VELTO_MODELS_ROOT
  std::filesystem::path modelscope_cache;     // MODELSCOPE_CACHE
  std::filesystem::path hf_home;              // HF_HOME
  std::string model_id = kParaformerModelId;  // VELTO_FUNASR_MODEL
  bool model_from_env = false;
  std::string language = "zh";                // VELTO_FUNASR_LANGUAGE
  std::string hub_url = kDefaultHubUrl;       // VELTO_ASR_HUB_URL
  std::filesystem::path pocketsphinx_dir;     // VELTO_POCKETSPHINX_MODEL_DIR
  std::filesystem::path sherpa_library;       // VELTO_SHERPA_ONNX_LIB
  int threads = 2;                            // VELTO_ASR_THREADS

  static CompanionConfig from_env();
};

// 127.0.0.0/8, ::1 or localhost: the only addresses the companion serves on.
bool is_loopback_host(const std::string& host);

}  // namespace velto::companion

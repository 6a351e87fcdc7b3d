#pragma once
// The user's choices for the local companion, one line each under prefs/:
// the recognition language and the model-hub id it loads.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

inline constexpr std::string_view kDefaultRecognitionLanguage = "zh";
inline constexpr std::string_view kLegacySenseVoiceId = "iic/SenseVoiceSmall";
inline constexpr std::string_view kParaformerLongAudioId =
    "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

inline constexpr std::string_view kInvalidHubModelIdText = "hub_model_id 格式无效：应为「命名空间/名称」";

// "namespace/name": exactly one "/", each part of ASCII letters, digits, ".",
// "_" and "-" beginning with a letter or digit, and no "..".
bool is_valid_hub_model_id(std::string_view id);

std::filesystem::path recognition_language_pref_path(const std::filesystem::path& data_root);
std::filesystem::path hub_model_pref_path(const std::filesystem::path& data_root);

// One of "auto", "zh", "en", "yue", "ja", "ko" (trimmed, exact); else "zh".
std::string normalize_recognition_language(const std::optional<std::string>& value);
// Trimmed; the legacy SenseVoiceSmall id stands for the Paraformer long-audio model.
std::string normalize_hub_model_id(std::string_view id);

// Readers never fail: the language falls back to "zh", the model to none.
std::string get_local_asr_recognition_language_pref(const std::filesystem::path& data_root);
// A stored legacy id is answered normalised and the file rewritten (best effort).
std::optional<std::string> get_local_asr_hub_model_pref(const std::filesystem::path& data_root);

// Writers replace the file atomically; the old one stays when a write fails.
// A hub id that is not "namespace/name" is refused and nothing is written.
std::expected<void, std::string> write_recognition_language_pref(const std::filesystem::path& data_root,
                                                                  std::string_view language);
std::expected<void, std::string> write_hub_model_pref(const std::filesystem::path& data_root, std::string_view id);

}  // namespace velto::asr

#pragma once
// The two engines driven end to end with their own protocols (DashScope
// file transcription, iFlytek speed transcription). The dispatch hands each
// the same arguments and passes on its document or error text.
#include "core/json.h"
#include "stt/vocabulary.h"
#include "speech/cancel.h"
#include "speech/online_bridge.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::stt {

struct EngineJobArgs {
  std::chrono::seconds timeout{600};  // the dispatch's effective time-out
  std::filesystem::path audio_path;
  const speech::OnlineTranscribeBridge* settings = nullptr;
  const OnlineVocabulary* vocabulary = nullptr;
  std::filesystem::path data_root;
  std::optional<speech::CancelPair> cancel;
};

std::expected<Json, std::string> dashscope_file_asr_job(const EngineJobArgs& args);
std::expected<Json, std::string> xunfei_speed_asr_job(const EngineJobArgs& args);

}  // namespace velto::stt

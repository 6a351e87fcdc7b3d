#pragma once
// The engine step of an online transcription run: choose the adapter that
// `nativeAdapter` names, check the endpoint, send the recording, wait for
// the vendor and answer one transcript document or one error text. Records
// the "transcribe" stage and every failure in the run's timeline, writes its
// lines to the desktop log and honours the run's cancellation (the run's
// token aborts a transfer in flight at once).
#include "core/json.h"
#include "stt/vocabulary.h"
#include "speech/cancel.h"
#include "speech/online_bridge.h"
#include "speech/timeline.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::stt {

inline constexpr std::string_view kOnlineUrlEmptyText = "在线转写 URL 为空";
inline constexpr std::string_view kOnlineUrlRuleText = "在线转写 URL 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1";

// `timeoutSec` clamped to 30..600 s; 600 s when absent.
std::chrono::seconds online_effective_timeout(std::optional<std::uint64_t> timeout_sec);

std::expected<Json, std::string> online_transcribe_dispatch(const std::filesystem::path& data_root,
                                                           speech::TranscribeTimelineRecorder& timeline,
                                                           const std::filesystem::path& audio_path,
                                                           const OnlineVocabulary& vocabulary,
                                                           const speech::OnlineTranscribeBridge& settings,
                                                           const std::optional<speech::CancelPair>& cancel);

}  // namespace velto::stt

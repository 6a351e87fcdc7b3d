#pragma once
// The iFlytek speed-transcription job's own steps, for the job and its tests:
// the credential check and the conversion of the recording.
#include "core/cancel.h"
#include "stt/xunfei_sign.h"
#include "speech/online_bridge.h"

#include <expected>
#include <filesystem>
#include <string>

namespace velto::stt {

inline constexpr std::string_view kXunfeiEngineId = "iflytek:speed-transcription:file";

// appKey, authorization (a leading "Bearer " dropped), apiSecret: trimmed and
// non-empty, tested in that order.
std::expected<XunfeiCredentials, std::string> xunfei_credentials_check(const speech::OnlineTranscribeBridge& s);

// The recording as 16 kHz mono signed 16-bit WAV in `work_dir` (a ".pcm"
// recording as it is), converted by ffmpeg. A fired `cancel` kills and
// reaps ffmpeg and answers "转写已取消".
std::expected<std::filesystem::path, std::string> xunfei_audio_normalize(const std::filesystem::path& recording,
                                                                         const std::filesystem::path& work_dir,
                                                                         const core::CancelToken* cancel = nullptr);

}  // namespace velto::stt

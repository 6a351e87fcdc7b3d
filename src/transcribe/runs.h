#pragma once
// The transcription runs: the synchronous run (local companion or online
// engine), and the asynchronous local job's start and finalize. Each keeps a
// timeline, counts itself as a companion request in flight and ends by
// writing the timeline file.
#include "core/app_state.h"
#include "speech/cancel_state.h"
#include "speech/online_bridge.h"
#include "transcribe/run_payloads.h"
#include "speech/timeline.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::transcribe {

inline constexpr std::string_view kFileWithoutAudioText = "该文件没有关联音频，无法转写";
inline constexpr std::string_view kAudioMissingText = "项目音频文件缺失";

// min(7200, max(600, ceil(4 × duration) + 300)) seconds; 600 without a usable duration.
std::uint64_t local_transcribe_timeout_sec(std::optional<double> duration_sec);
// "None", or "Some(60.0)": an optional number as the log lines show it.
std::string debug_optional_seconds(std::optional<double> duration_sec);

struct RunTranscribeArgs {
  std::string file_id;
  std::optional<std::string> asr_base_url;
  std::optional<speech::OnlineTranscribeBridge> online;
  std::optional<std::string> request_id;
};

// project_run_transcribe: the run with its timeline, closed and written.
std::expected<RunTranscribeOutcome, std::string> project_run_transcribe(const core::AppState& state,
                                                                        speech::TranscribeCancelState& cancel_state,
                                                                        const RunTranscribeArgs& args);

// project_transcribe_async_start: preflight, gate and upload to the
// companion's asynchronous route; the job id. The timeline waits in the
// pending slot and the request stays counted until the finalize.
std::expected<TranscribeAsyncStartResult, std::string> project_transcribe_async_start(
    const core::AppState& state, std::string_view file_id, const std::optional<std::string>& asr_base_url);

// project_transcribe_async_finalize: the job's status read once more; a
// finished job's segments saved as the synchronous run saves them.
std::expected<RunTranscribeOutcome, std::string> finalize_async_transcribe(
    const core::AppState& state, std::string_view file_id, std::string_view job_id,
    const std::optional<std::string>& asr_base_url);

// The job id as it goes into the status URL: unreserved bytes kept, every
// other byte as %XX (upper-case hex).
std::string percent_encode_component(std::string_view s);

}  // namespace velto::transcribe

#pragma once
// The multipart upload of a recording with the run's hot words: to the
// companion's transcription routes and to a user-configured endpoint. The
// file is streamed from disk, never read whole.
#include "speech/cancel.h"
#include "speech/timeline.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::speech {

inline constexpr std::uint64_t kMaxAudioUploadBytes = 536'870'912;  // 512 MiB
// Replies carry whole transcripts; a long recording gives a few megabytes.
// A longer body is the client's too-large error.
inline constexpr std::size_t kMaxTranscribeReplyBytes = 64u << 20;
// A reply parsed whole as JSON (a user's own endpoint) may hold at most this
// many values: "error decoding response body: more than 4000000 values".
inline constexpr std::size_t kMaxTranscribeReplyValues = 4'000'000;
// Once the reply's head has arrived, a body that stops for this long ends the
// request with the companion-crashed text (transcription itself may take
// far longer before the head comes).
inline constexpr std::chrono::seconds kReplyIdleLimit{120};

// The decoder's text for a reply body that is not JSON.
std::string reply_decode_error_text(std::string_view body);

// The file's size, or a refusal: unreadable metadata, or more than 512 MiB.
std::expected<std::uint64_t, std::string> audio_file_size_check(const std::filesystem::path& audio);

struct MultipartTranscribeArgs {
  std::string url;
  std::filesystem::path audio_path;
  std::string hotwords;  // sent as the part "hotwords" only when not empty
  std::optional<std::string> authorization;
  std::optional<std::string> app_key;
  std::optional<CancelPair> cancel;  // checked before sending; its token aborts the transfer
  std::chrono::seconds time_limit{600};
  std::filesystem::path data_root;  // for the desktop log
  TranscribeTimelineRecorder* timeline = nullptr;
  // Test hook: the idle limit of the reply body.
  std::chrono::milliseconds reply_idle_limit = kReplyIdleLimit;
};

// POSTs the form and answers the reply's JSON. Opens "upload", then
// "transcribe" (left open on success); records its own failures at
// "transcribe". A cancel answers the cancel text and leaves the timeline.
std::expected<Json, std::string> multipart_transcribe_request(const MultipartTranscribeArgs& args);

// The exchange alone: the 2xx body, or the failure (logged, and recorded on
// the timeline). For callers that read the body their own way
// (transcribe/companion_reply.h), which report a body they cannot read
// with record_reply_failure.
std::expected<std::string, std::string> multipart_transcribe_body(const MultipartTranscribeArgs& args);
void record_reply_failure(const MultipartTranscribeArgs& args, const std::string& error_text);

}  // namespace velto::speech

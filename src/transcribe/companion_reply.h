#pragma once
// The companion's replies (a finished transcription, a started job, a job's
// status) read into typed records while they are parsed: no tree is built
// for the segments, and members nobody reads are passed over, so memory
// follows what the reply really carries and not how it spells it.
#include "core/json.h"
#include "projects/segment.h"
#include "speech/upload.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::transcribe {

// The limits of a reply, each with its refusal (a run answers the refusal
// and saves nothing):
// the body: the HTTP client's too-large error (speech::kMaxTranscribeReplyBytes)
// "error decoding response body: more than 200000 segments"
inline constexpr std::size_t kMaxReplySegments = 200'000;
// "error decoding response body: member `{name}` holds more than 100000 values"
// (every top-level member but the segments is small: texts, numbers, the error)
inline constexpr std::size_t kMaxReplyMemberValues = 100'000;

struct CompanionReply {
  // The top-level members the runs read ("error", "engine", "warnings",
  // "segmentation_mode", "job_id", "phase", "window_index", "window_count",
  // "message"), as JSON; null when the reply is not an object.
  Json head;
  // The "segments" array, read as parse_local_asr_segments reads it; nothing
  // when the reply has no such array.
  std::optional<std::vector<projects::SegmentDto>> segments;
  // The first item without a numeric time ("segment N start_sec"); the
  // segments are then incomplete and must not be used.
  std::optional<std::string> segments_error;
};

// The error is "error decoding response body: …" as the JSON decoder words it,
// or one of the refusals above.
std::expected<CompanionReply, std::string> read_companion_reply(std::string_view body);

// speech::multipart_transcribe_request for the companion's own routes, its reply
// read into a CompanionReply.
std::expected<CompanionReply, std::string> companion_transcribe_request(const speech::MultipartTranscribeArgs& args);

}  // namespace velto::transcribe

#pragma once
// Segment refinement: one chat request proposing merges, splits and text
// fixes for a run of segments, read out of the reply and checked against
// the input before anything reaches the front end. Nothing is stored.
#include "core/json_struct.h"
#include "postprocess/cancel_registry.h"
#include "postprocess/requests.h"
#include "postprocess/segment_ops.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

// Records below are written through their descriptor tables.
using core::jr::to_json;

extern const std::string_view kRefineSegmentsSystemPrompt;

struct RefineSegmentsReply {
  std::vector<SegmentRefineOp> ops;
  std::optional<std::string> rationale;
};

struct PostprocessRefineSegmentsResponse {
  std::vector<SegmentRefineOp> ops;
  std::optional<std::string> rationale;
  std::string provider;
  std::uint64_t latency_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<PostprocessRefineSegmentsResponse>) {
  using S = PostprocessRefineSegmentsResponse;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessRefineSegmentsResponse", jr::UnknownKeys::kIgnore, jr::required<&S::ops>("ops"),
                         jr::optional<&S::rationale>("rationale").omit_when_absent(),
                         jr::required<&S::provider>("provider"), jr::required<&S::latency_ms>("latencyMs"));
}

// The task text, then "- uid=… [start,end] text" per segment.
std::string build_refine_prompt(const std::vector<RefineSegmentItem>& segments);

// Unreadable operations are skipped; a rationale is kept only as a string.
std::expected<RefineSegmentsReply, std::string> parse_refine_reply(std::string_view content);

std::expected<PostprocessRefineSegmentsResponse, std::string> postprocess_refine_segments(
    const std::filesystem::path& app_data_root, PostprocessCancelRegistry& cancel_state,
    const PostprocessRefineSegmentsRequest& req);

}  // namespace velto::postprocess

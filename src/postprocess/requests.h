#pragma once
// Request structures of the post-processing commands.
#include "core/json_struct.h"
#include "postprocess/runtime_bridge.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

// One element of `segments` of the refine and stage-B requests.
struct RefineSegmentItem {
  std::string uid;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;
};
constexpr auto json_struct(core::jr::Tag<RefineSegmentItem>) {
  using S = RefineSegmentItem;
  namespace jr = core::jr;
  return jr::describe<S>("RefineSegmentItem", jr::UnknownKeys::kIgnore, jr::required<&S::uid>("uid"),
                         jr::required<&S::start_sec>("startSec"), jr::required<&S::end_sec>("endSec"),
                         jr::required<&S::text>("text"));
}

// The layout shared by the refine and stage-B requests. The request id is
// also read under `request_id` (what the front end sends for these two);
// `runtime` absent or null means the settings come from the environment.
struct PostprocessSegmentsRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::vector<RefineSegmentItem> segments;
  std::optional<PostprocessRuntimeBridge> runtime;
};
constexpr auto segments_request_spec(std::string_view name) {
  using S = PostprocessSegmentsRequest;
  namespace jr = core::jr;
  return jr::describe<S>(name, jr::UnknownKeys::kIgnore, jr::required<&S::task>("task"),
                         jr::optional<&S::request_id>("requestId", "request_id"),
                         jr::required<&S::segments>("segments"), jr::optional<&S::runtime>("runtime"));
}

// `req` of postprocess_refine_segments.
struct PostprocessRefineSegmentsRequest : PostprocessSegmentsRequest {};
constexpr auto json_struct(core::jr::Tag<PostprocessRefineSegmentsRequest>) {
  return segments_request_spec("PostprocessRefineSegmentsRequest");
}

// `req` of postprocess_stage_b_proofread.
struct PostprocessStageBProofreadRequest : PostprocessSegmentsRequest {};
constexpr auto json_struct(core::jr::Tag<PostprocessStageBProofreadRequest>) {
  return segments_request_spec("PostprocessStageBProofreadRequest");
}

// `req` of postprocess_export_polish; `runtime` is required and null refused.
struct PostprocessExportPolishRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::string body;
  std::optional<std::size_t> line_count;
  PostprocessRuntimeBridge runtime;
  std::optional<std::string> rule_hints;
  std::optional<std::string> glossary_hints;
};
constexpr auto json_struct(core::jr::Tag<PostprocessExportPolishRequest>) {
  using S = PostprocessExportPolishRequest;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessExportPolishRequest", jr::UnknownKeys::kIgnore, jr::required<&S::task>("task"),
                         jr::optional<&S::request_id>("requestId"), jr::required<&S::body>("body"),
                         jr::optional<&S::line_count, jr::Nullable<jr::Usize>>("lineCount"),
                         jr::required<&S::runtime>("runtime"), jr::optional<&S::rule_hints>("ruleHints"),
                         jr::optional<&S::glossary_hints>("glossaryHints"));
}

// A labelled neighbouring segment of automatic punctuation: "prev", "next",
// or any other role as its own label.
struct NeighborContextItem {
  std::string role;
  std::string text;
};
constexpr auto json_struct(core::jr::Tag<NeighborContextItem>) {
  using S = NeighborContextItem;
  namespace jr = core::jr;
  return jr::describe<S>("NeighborContextItem", jr::UnknownKeys::kIgnore, jr::required<&S::role>("role"),
                         jr::required<&S::text>("text"));
}

// `req` of postprocess_auto_punctuate; snake_case keys only. In the array
// form the first four values are required (request_id may be null).
struct PostprocessAutoPunctuateRequest {
  std::string task;
  std::optional<std::string> request_id;
  std::string segment_uid;
  std::string text;
  std::vector<std::string> neighbor_snippets;
  std::vector<NeighborContextItem> neighbor_context;
  std::optional<PostprocessRuntimeBridge> runtime;
};
constexpr auto json_struct(core::jr::Tag<PostprocessAutoPunctuateRequest>) {
  using S = PostprocessAutoPunctuateRequest;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessAutoPunctuateRequest", jr::UnknownKeys::kIgnore,
                         jr::required<&S::task>("task"), jr::optional<&S::request_id>("request_id"),
                         jr::required<&S::segment_uid>("segment_uid"), jr::required<&S::text>("text"),
                         jr::with_default<&S::neighbor_snippets>("neighbor_snippets"),
                         jr::with_default<&S::neighbor_context>("neighbor_context"),
                         jr::with_default<&S::runtime>("runtime"));
}

// `req` of the two cancel commands.
struct PostprocessCancelAutoPunctuateRequest {
  std::string request_id;
};
constexpr auto json_struct(core::jr::Tag<PostprocessCancelAutoPunctuateRequest>) {
  using S = PostprocessCancelAutoPunctuateRequest;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessCancelAutoPunctuateRequest", jr::UnknownKeys::kIgnore,
                         jr::required<&S::request_id>("request_id"));
}

// `req` of llm_probe_connection.
struct LlmProbeConnectionRequest {
  PostprocessRuntimeBridge runtime;
};
constexpr auto json_struct(core::jr::Tag<LlmProbeConnectionRequest>) {
  using S = LlmProbeConnectionRequest;
  namespace jr = core::jr;
  return jr::describe<S>("LlmProbeConnectionRequest", jr::UnknownKeys::kIgnore, jr::required<&S::runtime>("runtime"));
}

// `req` of ollama_detect_status; both members may be absent or null.
struct OllamaDetectRequest {
  std::optional<std::string> tags_url;
  std::optional<std::string> model;
};
constexpr auto json_struct(core::jr::Tag<OllamaDetectRequest>) {
  using S = OllamaDetectRequest;
  namespace jr = core::jr;
  return jr::describe<S>("OllamaDetectRequest", jr::UnknownKeys::kIgnore, jr::with_default<&S::tags_url>("tags_url"),
                         jr::with_default<&S::model>("model"));
}

}  // namespace velto::postprocess

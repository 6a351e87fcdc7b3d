#pragma once
// Stage-B proofreading ("智能改稿"): one chat request over the segments with
// the glossary and the stable correction rules, its proposals read and
// grounded, the survivors answered as text replacements with warnings and
// drop counts. Nothing is stored.
#include "core/app_state.h"
#include "core/json_struct.h"
#include "postprocess/cancel_registry.h"
#include "postprocess/payloads.h"
#include "postprocess/requests.h"
#include "postprocess/segment_ops.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr std::string_view kStageBTruncationWarning =
    "模型输出可能被截断（finish_reason=length），部分语段建议可能丢失。";

struct PostprocessStageBProofreadResponse {
  std::vector<SegmentRefineOp> ops;
  std::vector<GroundedLexiconOp> items;
  std::vector<std::string> warnings;
  std::uint64_t dropped_ops = 0;
  StageBLexiconDropStats drop_stats;
  std::optional<std::string> rationale;
  std::optional<LexiconPackMeta> pack_meta;
  std::string provider;
  std::uint64_t latency_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<PostprocessStageBProofreadResponse>) {
  using S = PostprocessStageBProofreadResponse;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessStageBProofreadResponse", jr::UnknownKeys::kIgnore, jr::required<&S::ops>("ops"),
                         jr::required<&S::items>("items"), jr::required<&S::warnings>("warnings"),
                         jr::required<&S::dropped_ops>("droppedOps"), jr::required<&S::drop_stats>("dropStats"),
                         jr::optional<&S::rationale>("rationale").omit_when_absent(),
                         jr::optional<&S::pack_meta>("packMeta").omit_when_absent(),
                         jr::required<&S::provider>("provider"), jr::required<&S::latency_ms>("latencyMs"));
}

std::expected<PostprocessStageBProofreadResponse, std::string> postprocess_stage_b_proofread(
    const core::AppState& state, PostprocessCancelRegistry& cancel_state, const PostprocessStageBProofreadRequest& req);

}  // namespace velto::postprocess

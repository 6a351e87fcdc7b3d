#pragma once
// Stage-B proofreading ("智能改稿"): one chat request over the segments with
// the glossary and the stable correction rules, its proposals read and
// grounded, the survivors answered as text replacements with warnings and
// drop counts. Nothing is stored.
#include "core/app_state.h"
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
OJson to_json(const PostprocessStageBProofreadResponse& r);

std::expected<PostprocessStageBProofreadResponse, std::string> postprocess_stage_b_proofread(
    const core::AppState& state, PostprocessCancelRegistry& cancel_state, const PostprocessStageBProofreadRequest& req);

}  // namespace velto::postprocess

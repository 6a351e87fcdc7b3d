#pragma once
// The gate between stage-B proposals and the user: a proposal is kept only
// when it touches nothing but punctuation, when its evidence (a correction
// pair, a glossary term, a term made consistent) backs the change, when a
// stable rule explains it, or, marked "llm_homophone" as a guess to
// confirm, when its length stays close to the segment's.
#include "postprocess/payloads.h"
#include "postprocess/requests.h"
#include "postprocess/stage_b_lexicon.h"
#include "postprocess/stage_b_reply.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::postprocess {

struct StageBGroundingResult {
  // One entry per uid, in the order of each uid's first accepted proposal;
  // a later acceptance replaces the entry in place.
  std::vector<GroundedLexiconOp> ops;
  std::vector<std::string> warnings;
  StageBLexiconDropStats drop_stats;
};

// The two texts are equal in their letters and digits.
bool same_alphanumeric(std::string_view a, std::string_view b);

// "错→对" (both sides non-empty and different) or "错->对" (any sides).
std::optional<std::pair<std::string, std::string>> parse_correction_pair(std::string_view ref);

// Replacing every wrong side in `old_text` by the right side gives `new_text`
// (or the same letters and digits); an empty wrong side inserts the right
// side at every character boundary.
bool pair_explains_edit(std::string_view old_text, std::string_view new_text, std::string_view ref);

// Type trimmed, lower-cased and mapped to its canonical name; ref trimmed.
LexiconEvidence normalize_evidence(const LexiconEvidence& evidence);

bool evidence_is_grounded(const StageBLexiconContext& lexicon, const LexiconEvidence& evidence);

// Fails only with validate_refine_ops's text about the segments.
std::expected<StageBGroundingResult, std::string> apply_stage_b_ops(const StageBLexiconContext& lexicon,
                                                                    const std::vector<RefineSegmentItem>& segments,
                                                                    const std::vector<StageBReplyOp>& proposals);

}  // namespace velto::postprocess

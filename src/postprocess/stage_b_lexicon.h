#pragma once
// What stage-B proofreading shows the model and later holds its proposals
// against: the glossary's terms and the stable correction rules (accepted,
// or seen at least three times), bounded so the prompt stays small, and the
// two prompt texts built from them.
#include "core/sqlite.h"
#include "postprocess/payloads.h"
#include "postprocess/requests.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velto::postprocess {

inline constexpr std::size_t kStageBMaxTerms = 200;
inline constexpr std::size_t kStageBMaxRules = 40;

struct StageBLexiconRule {
  std::string wrong;
  std::string right;
  std::string confidence;  // "high" for an accepted rule, else "medium"
};

struct StageBLexiconContext {
  std::vector<std::string> terms;
  std::vector<StageBLexiconRule> rules;
  LexiconPackMeta pack_meta;
};

// Reads only; a failure is the database's own text.
std::expected<StageBLexiconContext, std::string> build_stage_b_lexicon_context(db::Connection& c);

std::string stage_b_system_prompt(const std::optional<std::string>& override_text);

// Instructions, then the terms, the rules and the segments, one per line.
std::string build_stage_b_user_prompt(const std::vector<RefineSegmentItem>& segments,
                                      const StageBLexiconContext& context,
                                      const std::optional<std::string>& instructions_override);

}  // namespace velto::postprocess

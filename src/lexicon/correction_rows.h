#pragma once
// Rows of the correction-memory lists as the front end receives them.
#include "core/json.h"

#include <cstdint>
#include <string>

namespace velto::lexicon {

// A stable correction rule (correction_stable_rules_list).
struct CorrectionRuleRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
};
OJson to_json(const CorrectionRuleRow& r);

// One entry of the correction memory (correction_memory_list).
struct CorrectionMemoryEntryRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
  std::int64_t updated_at_ms = 0;
  bool is_stable = false;
};
OJson to_json(const CorrectionMemoryEntryRow& r);

// A glossary term proposed from corrections (learn prompts, mined candidates).
struct GlossaryLearnPromptRow {
  std::string after_text;
  std::int32_t hit_count = 0;
  std::string sample_before;
};
OJson to_json(const GlossaryLearnPromptRow& r);

}  // namespace velto::lexicon

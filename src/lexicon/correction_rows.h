#pragma once
// Rows of the correction-memory lists as the front end receives them.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <string>

namespace velto::lexicon {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// A stable correction rule (correction_stable_rules_list).
struct CorrectionRuleRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
};
constexpr auto json_struct(core::jr::Tag<CorrectionRuleRow>) {
  using S = CorrectionRuleRow;
  namespace jr = core::jr;
  return jr::describe<S>("CorrectionRuleRow", jr::UnknownKeys::kIgnore, jr::required<&S::wrong>("wrong"),
                         jr::required<&S::right>("right"), jr::required<&S::hit_count>("hitCount"),
                         jr::required<&S::accepted_as_rule>("acceptedAsRule"));
}

// One entry of the correction memory (correction_memory_list).
struct CorrectionMemoryEntryRow {
  std::string wrong;
  std::string right;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
  std::int64_t updated_at_ms = 0;
  bool is_stable = false;
};
constexpr auto json_struct(core::jr::Tag<CorrectionMemoryEntryRow>) {
  using S = CorrectionMemoryEntryRow;
  namespace jr = core::jr;
  return jr::describe<S>("CorrectionMemoryEntryRow", jr::UnknownKeys::kIgnore, jr::required<&S::wrong>("wrong"),
                         jr::required<&S::right>("right"), jr::required<&S::hit_count>("hitCount"),
                         jr::required<&S::accepted_as_rule>("acceptedAsRule"),
                         jr::required<&S::updated_at_ms>("updatedAtMs"), jr::required<&S::is_stable>("isStable"));
}

// A glossary term proposed from corrections (learn prompts, mined candidates).
struct GlossaryLearnPromptRow {
  std::string after_text;
  std::int32_t hit_count = 0;
  std::string sample_before;
};
constexpr auto json_struct(core::jr::Tag<GlossaryLearnPromptRow>) {
  using S = GlossaryLearnPromptRow;
  namespace jr = core::jr;
  return jr::describe<S>("GlossaryLearnPromptRow", jr::UnknownKeys::kIgnore, jr::required<&S::after_text>("afterText"),
                         jr::required<&S::hit_count>("hitCount"), jr::required<&S::sample_before>("sampleBefore"));
}

}  // namespace velto::lexicon

/*
 * Turns the correction list rows into JSON objects field by field, under the same camelCase keys
 * as the rows' descriptor tables, so a key renamed in one place has to be renamed in the other.
 */
#include "lexicon/correction_rows.h"

namespace velto::lexicon {

OJson to_json(const CorrectionRuleRow& r) {
  OJson j;
  j["wrong"] = r.wrong;
  j["right"] = r.right;
  j["hitCount"] = r.hit_count;
  j["acceptedAsRule"] = r.accepted_as_rule;
  return j;
}

OJson to_json(const CorrectionMemoryEntryRow& r) {
  OJson j;
  j["wrong"] = r.wrong;
  j["right"] = r.right;
  j["hitCount"] = r.hit_count;
  j["acceptedAsRule"] = r.accepted_as_rule;
  j["updatedAtMs"] = r.updated_at_ms;
  j["isStable"] = r.is_stable;
  return j;
}

OJson to_json(const GlossaryLearnPromptRow& r) {
  OJson j;
  j["afterText"] = r.after_text;
  j["hitCount"] = r.hit_count;
  j["sampleBefore"] = r.sample_before;
  return j;
}

}  // namespace velto::lexicon

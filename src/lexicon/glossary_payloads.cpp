/*
 * Builds JSON objects field by field from the glossary records, one to_json overload per record
 * type and with no state between calls.
 */
#include "lexicon/glossary_payloads.h"

namespace velto::lexicon {

// The keys and their sequence repeat the record's json_struct table in the header, so a renamed or
// added field has to be changed in both places.
OJson to_json(const GlossaryTermDto& t) {
  OJson j;
  j["id"] = t.id;
  j["term"] = t.term;
  j["aliases"] = t.aliases;
  j["domain"] = t.domain;
  j["note"] = t.note;
  j["createdAtMs"] = t.created_at_ms;
  j["updatedAtMs"] = t.updated_at_ms;
  j["hotwordEnabled"] = t.hotword_enabled;
  return j;
}

OJson to_json(const GlossaryBatchResult& r) {
  OJson j;
  j["requested"] = r.requested;
  j["affected"] = r.affected;
  return j;
}

OJson to_json(const GlossaryImportResult& r) {
  OJson j;
  j["parsed"] = r.parsed;
  j["added"] = r.added;
  j["skippedDup"] = r.skipped_dup;
  j["skippedWrongForm"] = r.skipped_wrong_form;
  return j;
}

// Copies the counts as they stand; build_glossary_hotwords has already worked them out and cut the
// preview text.
OJson to_json(const GlossaryHotwordsPreview& p) {
  OJson j;
  j["enabledEntryCount"] = p.enabled_entry_count;
  j["termCount"] = p.term_count;
  j["includedTermCount"] = p.included_term_count;
  j["droppedTermCount"] = p.dropped_term_count;
  j["joinedCharCount"] = p.joined_char_count;
  j["submittedCharCount"] = p.submitted_char_count;
  j["maxChars"] = p.max_chars;
  j["truncated"] = p.truncated;
  j["preview"] = p.preview;
  return j;
}

}  // namespace velto::lexicon

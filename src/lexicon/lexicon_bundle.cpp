#include "lexicon/lexicon_bundle.h"

namespace velto::lexicon {

OJson to_json(const LexiconBundleExportedBy& e) {
  OJson j;
  j["app"] = e.app;
  put_if_set(j, "optionalLabel", e.optional_label);
  return j;
}

OJson to_json(const LexiconBundleGlossaryTerm& t) {
  OJson j;
  j["term"] = t.term;
  j["aliases"] = t.aliases;
  j["domain"] = t.domain;
  j["note"] = t.note;
  j["hotword_enabled"] = t.hotword_enabled;
  return j;
}

OJson to_json(const LexiconBundleCorrectionRule& r) {
  OJson j;
  j["before_text"] = r.before_text;
  j["after_text"] = r.after_text;
  j["hit_count"] = r.hit_count;
  j["accepted_as_rule"] = r.accepted_as_rule;
  j["updated_at_ms"] = r.updated_at_ms;
  return j;
}

OJson to_json(const LexiconBundleDocument& d) {
  OJson j;
  j["kind"] = d.kind;
  j["version"] = d.version;
  j["exported_at_ms"] = d.exported_at_ms;
  j["exported_by"] = to_json(d.exported_by);
  OJson terms = OJson::array();
  for (const auto& t : d.glossary_terms) terms.push_back(to_json(t));
  j["glossary_terms"] = std::move(terms);
  OJson rules = OJson::array();
  for (const auto& r : d.correction_rules) rules.push_back(to_json(r));
  j["correction_rules"] = std::move(rules);
  return j;
}

OJson to_json(const LexiconBundleConflict& c) {
  OJson j;
  j["id"] = c.id;
  j["kind"] = c.kind;
  j["beforeText"] = value_or_null(c.before_text);
  j["localAfterText"] = value_or_null(c.local_after_text);
  j["bundleAfterText"] = value_or_null(c.bundle_after_text);
  j["term"] = value_or_null(c.term);
  j["localAliases"] = value_or_null(c.local_aliases);
  j["bundleAliases"] = value_or_null(c.bundle_aliases);
  j["message"] = c.message;
  return j;
}

OJson to_json(const LexiconBundleImportPreview& p) {
  OJson j;
  j["insertGlossary"] = p.insert_glossary;
  j["skipGlossary"] = p.skip_glossary;
  j["insertRules"] = p.insert_rules;
  j["skipRules"] = p.skip_rules;
  j["autoResolvedRules"] = p.auto_resolved_rules;
  OJson conflicts = OJson::array();
  for (const auto& c : p.conflicts) conflicts.push_back(to_json(c));
  j["conflicts"] = std::move(conflicts);
  return j;
}

OJson to_json(const LexiconBundleImportPreviewResult& r) {
  OJson j;
  j["preview"] = to_json(r.preview);
  j["bundleJson"] = r.bundle_json;
  return j;
}

OJson to_json(const LexiconBundleExportPreview& p) {
  OJson j;
  j["glossaryCount"] = p.glossary_count;
  j["rulesExportCount"] = p.rules_export_count;
  j["rulesAllDedupedCount"] = p.rules_all_deduped_count;
  j["excludedHit1Unaccepted"] = p.excluded_hit1_unaccepted;
  j["excludedLearningUnaccepted"] = p.excluded_learning_unaccepted;
  j["duplicateBeforeGroupCount"] = p.duplicate_before_group_count;
  j["duplicateBeforeSamples"] = p.duplicate_before_samples;
  return j;
}

OJson to_json(const LexiconBundleImportApplyResult& r) {
  OJson j;
  j["insertedGlossary"] = r.inserted_glossary;
  j["skippedGlossary"] = r.skipped_glossary;
  j["insertedRules"] = r.inserted_rules;
  j["mergedRules"] = r.merged_rules;
  j["replacedRules"] = r.replaced_rules;
  return j;
}

}  // namespace velto::lexicon

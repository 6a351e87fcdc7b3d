#pragma once
// The lexicon bundle document (glossary terms and correction rules carried
// between installations), its strict reader and its JSON form, and the
// payloads of the lexicon bundle import and export commands.
//
// Unknown keys are ignored at every level; null is accepted only for
// `optionalLabel`. A record may also be given as an array of its values in
// table order. Read a bundle file with parse_lexicon_bundle_json.
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr const char* kLexiconBundleKind = "velto_lexicon_bundle";
inline constexpr std::int32_t kLexiconBundleVersion = 1;
inline constexpr const char* kLexiconBundleApp = "velto-desktop";

// Limits of a bundle read from outside, with their refusals:
// "读取词表包失败: 文件超过读取上限" (a picked file; "…不是普通文件" for a FIFO or device)
inline constexpr std::uint64_t kLexiconBundleMaxBytes = 64ull << 20;
// "词表包 JSON 无法解析：JSON 值超过 4000000 个的上限" (each value costs memory however short)
inline constexpr std::uint64_t kLexiconBundleMaxValues = 4'000'000;
// and nesting: "词表包 JSON 无法解析：nesting deeper than 512 levels" (core::kMaxJsonDepth)

struct LexiconBundleExportedBy {
  std::string app;
  std::optional<std::string> optional_label;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleExportedBy>) {
  using S = LexiconBundleExportedBy;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleExportedBy", jr::UnknownKeys::kIgnore, jr::required<&S::app>("app"),
                         // In the array form the label must be there (null allowed).
                         jr::optional<&S::optional_label>("optionalLabel").omit_when_absent());
}

struct LexiconBundleGlossaryTerm {
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  bool hotword_enabled = true;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleGlossaryTerm>) {
  using S = LexiconBundleGlossaryTerm;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleGlossaryTerm", jr::UnknownKeys::kIgnore, jr::required<&S::term>("term"),
                         jr::with_default<&S::aliases>("aliases"), jr::with_default<&S::domain>("domain"),
                         jr::with_default<&S::note>("note"), jr::with_default<&S::hotword_enabled>("hotword_enabled"));
}

struct LexiconBundleCorrectionRule {
  std::string before_text;
  std::string after_text;
  std::int32_t hit_count = 0;
  bool accepted_as_rule = false;
  std::int64_t updated_at_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleCorrectionRule>) {
  using S = LexiconBundleCorrectionRule;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleCorrectionRule", jr::UnknownKeys::kIgnore,
                         jr::required<&S::before_text>("before_text"), jr::required<&S::after_text>("after_text"),
                         jr::required<&S::hit_count>("hit_count"),
                         jr::required<&S::accepted_as_rule>("accepted_as_rule"),
                         jr::required<&S::updated_at_ms>("updated_at_ms"));
}

struct LexiconBundleDocument {
  std::string kind;
  std::int32_t version = 0;
  std::int64_t exported_at_ms = 0;
  LexiconBundleExportedBy exported_by;
  std::vector<LexiconBundleGlossaryTerm> glossary_terms;
  std::vector<LexiconBundleCorrectionRule> correction_rules;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleDocument>) {
  using S = LexiconBundleDocument;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleDocument", jr::UnknownKeys::kIgnore, jr::required<&S::kind>("kind"),
                         jr::required<&S::version>("version"), jr::required<&S::exported_at_ms>("exported_at_ms"),
                         jr::required<&S::exported_by>("exported_by"),
                         jr::with_default<&S::glossary_terms>("glossary_terms"),
                         jr::with_default<&S::correction_rules>("correction_rules"));
}

// The file's bytes: exactly one JSON value (no byte-order mark), root keys
// free of segment and secret names, the records decoded strictly, then the
// kind and version checked. Every failure is the text shown to the user.
std::expected<LexiconBundleDocument, std::string> parse_lexicon_bundle_json(std::string_view bytes);

// The file's bytes: two-space indented JSON without a final line feed.
std::expected<std::string, std::string> write_lexicon_bundle_json(const LexiconBundleDocument& doc);

// Failures of the kind and version checks, shared with the import.
std::expected<void, std::string> check_lexicon_bundle_kind_version(const LexiconBundleDocument& doc);


// One element of `resolutions` of lexicon_bundle_import_apply; the meaning of
// `id` and the accepted `choice` words belong to the import.
struct LexiconBundleConflictResolution {
  std::string id;
  std::string choice;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleConflictResolution>) {
  using S = LexiconBundleConflictResolution;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleConflictResolution", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::choice>("choice"));
}

// One item of an import that needs the user's choice; all nine keys are
// always written, the ones that do not apply to the kind as null.
struct LexiconBundleConflict {
  std::string id;
  std::string kind;  // "glossary" or "rule"
  std::optional<std::string> before_text;
  std::optional<std::string> local_after_text;
  std::optional<std::string> bundle_after_text;
  std::optional<std::string> term;
  std::optional<std::string> local_aliases;
  std::optional<std::string> bundle_aliases;
  std::string message;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleConflict>) {
  using S = LexiconBundleConflict;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleConflict", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::kind>("kind"), jr::optional<&S::before_text>("beforeText"),
                         jr::optional<&S::local_after_text>("localAfterText"),
                         jr::optional<&S::bundle_after_text>("bundleAfterText"), jr::optional<&S::term>("term"),
                         jr::optional<&S::local_aliases>("localAliases"),
                         jr::optional<&S::bundle_aliases>("bundleAliases"), jr::required<&S::message>("message"));
}

struct LexiconBundleImportPreview {
  std::uint64_t insert_glossary = 0;
  std::uint64_t skip_glossary = 0;
  std::uint64_t insert_rules = 0;
  std::uint64_t skip_rules = 0;
  std::uint64_t auto_resolved_rules = 0;
  std::vector<LexiconBundleConflict> conflicts;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleImportPreview>) {
  using S = LexiconBundleImportPreview;
  namespace jr = core::jr;
  return jr::describe<S>(
      "LexiconBundleImportPreview", jr::UnknownKeys::kIgnore, jr::required<&S::insert_glossary>("insertGlossary"),
      jr::required<&S::skip_glossary>("skipGlossary"), jr::required<&S::insert_rules>("insertRules"),
      jr::required<&S::skip_rules>("skipRules"), jr::required<&S::auto_resolved_rules>("autoResolvedRules"),
      jr::required<&S::conflicts>("conflicts"));
}

struct LexiconBundleImportPreviewResult {
  LexiconBundleImportPreview preview;
  std::string bundle_json;  // the file as read, sent back unchanged on apply
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleImportPreviewResult>) {
  using S = LexiconBundleImportPreviewResult;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleImportPreviewResult", jr::UnknownKeys::kIgnore,
                         jr::required<&S::preview>("preview"), jr::required<&S::bundle_json>("bundleJson"));
}

struct LexiconBundleExportPreview {
  std::uint64_t glossary_count = 0;
  std::uint64_t rules_export_count = 0;
  std::uint64_t rules_all_deduped_count = 0;
  std::uint64_t excluded_hit1_unaccepted = 0;
  std::uint64_t excluded_learning_unaccepted = 0;
  std::uint64_t duplicate_before_group_count = 0;
  std::vector<std::string> duplicate_before_samples;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleExportPreview>) {
  using S = LexiconBundleExportPreview;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconBundleExportPreview", jr::UnknownKeys::kIgnore,
                         jr::required<&S::glossary_count>("glossaryCount"),
                         jr::required<&S::rules_export_count>("rulesExportCount"),
                         jr::required<&S::rules_all_deduped_count>("rulesAllDedupedCount"),
                         jr::required<&S::excluded_hit1_unaccepted>("excludedHit1Unaccepted"),
                         jr::required<&S::excluded_learning_unaccepted>("excludedLearningUnaccepted"),
                         jr::required<&S::duplicate_before_group_count>("duplicateBeforeGroupCount"),
                         jr::required<&S::duplicate_before_samples>("duplicateBeforeSamples"));
}

struct LexiconBundleImportApplyResult {
  std::uint64_t inserted_glossary = 0;
  std::uint64_t skipped_glossary = 0;
  std::uint64_t inserted_rules = 0;
  std::uint64_t merged_rules = 0;
  std::uint64_t replaced_rules = 0;
};
constexpr auto json_struct(core::jr::Tag<LexiconBundleImportApplyResult>) {
  using S = LexiconBundleImportApplyResult;
  namespace jr = core::jr;
  return jr::describe<S>(
      "LexiconBundleImportApplyResult", jr::UnknownKeys::kIgnore,
      jr::required<&S::inserted_glossary>("insertedGlossary"), jr::required<&S::skipped_glossary>("skippedGlossary"),
      jr::required<&S::inserted_rules>("insertedRules"), jr::required<&S::merged_rules>("mergedRules"),
      jr::required<&S::replaced_rules>("replacedRules"));
}

}  // namespace velto::lexicon

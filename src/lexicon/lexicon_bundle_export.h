#pragma once
// Building a lexicon bundle from the database: the loaders, the reduction of
// correction pairs to one rule per wrong form, the export preview and the
// export to a file the user picks. Nothing here writes to the database.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "lexicon/lexicon_bundle.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::lexicon {

// Every term whose text is not blank, texts as stored, in NOCASE order.
std::expected<std::vector<LexiconBundleGlossaryTerm>, std::string> load_all_glossary_terms(db::Connection& c);

// The stored pairs (only stable ones — accepted, or three hits and more — when
// asked), newest first, reduced by dedupe_correction_rules.
std::expected<std::vector<LexiconBundleCorrectionRule>, std::string> load_all_correction_rules(db::Connection& c,
                                                                                               bool stable_only);

// Precedence of two rules for one wrong form: more hits, then accepted, then
// the later update. False for a complete tie either way round.
bool correction_rule_precedes(const LexiconBundleCorrectionRule& a, const LexiconBundleCorrectionRule& b);

// One rule per trimmed wrong form (compared byte for byte): texts trimmed,
// blank or equal pairs dropped, negative hit counts raised to 0; the rule
// with most hits wins, then an accepted one, then the newer one, and on a
// complete tie the first given. Sorted by wrong form in byte order.
std::vector<LexiconBundleCorrectionRule> dedupe_correction_rules(std::vector<LexiconBundleCorrectionRule> rows);

struct WeakCorrectionCounts {
  std::uint64_t hit_once = 0;   // one hit, not accepted
  std::uint64_t hit_twice = 0;  // two hits, not accepted
};
std::expected<WeakCorrectionCounts, std::string> count_weak_correction_rules(db::Connection& c);

struct AmbiguousWrongForms {
  std::uint64_t group_count = 0;
  std::vector<std::string> samples;  // the first five, as stored, in NOCASE order
};
// Stored wrong forms with more than one distinct right form.
std::expected<AmbiguousWrongForms, std::string> list_ambiguous_wrong_forms(db::Connection& c);

// The whole document in memory. `optional_label` is trimmed; a blank one is
// left out. Project and library bundles pass stable_only true and their label.
std::expected<LexiconBundleDocument, std::string> build_lexicon_bundle(db::Connection& c, bool stable_only,
                                                                       const std::optional<std::string>& optional_label);

std::expected<LexiconBundleExportPreview, std::string> lexicon_bundle_export_preview(db::Connection& c,
                                                                                     bool stable_only);

inline constexpr const char* kLexiconBundleFileName = "velto-lexicon-bundle.json";

// Asks for the target once the document is built; nothing means cancelled.
using PickExportTarget = std::function<std::optional<std::filesystem::path>()>;

// Builds and writes the bundle to the picked file, never over an existing
// one and never half-written. Nothing when the user cancelled.
std::expected<std::optional<std::filesystem::path>, std::string> export_lexicon_bundle(
    const core::AppState& state, bool stable_only, const std::optional<std::string>& optional_label,
    const PickExportTarget& pick_target);

}  // namespace velto::lexicon

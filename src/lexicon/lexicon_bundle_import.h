#pragma once
// Bringing a lexicon bundle into the database: the preview that counts what
// would change and lists the conflicts, and the apply that writes everything
// in one transaction, following one choice per conflict.
//
// Conflict ids are "glossary:" + term key (trimmed, Unicode lower-cased) and
// "rule:" + trimmed wrong form. Choices, trimmed and lower-cased: "skip",
// "local", "keep_local"; "bundle", "use_bundle"; "merge_aliases" (terms only).
#include "core/app_state.h"
#include "core/sqlite.h"
#include "lexicon/lexicon_bundle.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// Reads only, without a transaction.
std::expected<LexiconBundleImportPreview, std::string> preview_lexicon_import(db::Connection& c,
                                                                              const LexiconBundleDocument& doc);

// Recomputes the preview on `c`; every conflict must have a choice, or
// nothing is written. On any failure the database is left as it was. Inside
// an open transaction of `c` the apply is a savepoint of it.
std::expected<LexiconBundleImportApplyResult, std::string> apply_lexicon_import(
    db::Connection& c, const LexiconBundleDocument& doc,
    const std::vector<LexiconBundleConflictResolution>& resolutions);

// One "skip" per conflict of the preview: keep everything local.
std::vector<LexiconBundleConflictResolution> skip_all_conflicts(const LexiconBundleImportPreview& preview);

// Local pieces, then new bundle pieces (cut at , ; ， ；, trimmed, repeats
// under Unicode lower-casing dropped), joined with "，".
std::string merge_glossary_aliases(std::string_view local_aliases, std::string_view bundle_aliases);

// Asks for the bundle file; nothing means cancelled.
using PickImportSource = std::function<std::optional<std::filesystem::path>()>;

// Reads, parses and previews the picked file; nothing when cancelled. The
// connection is taken before the dialog opens.
std::expected<std::optional<LexiconBundleImportPreviewResult>, std::string> pick_and_preview_lexicon_bundle(
    const core::AppState& state, const PickImportSource& pick_source);

// Parses the text the preview returned and applies it on a pooled connection.
std::expected<LexiconBundleImportApplyResult, std::string> lexicon_bundle_import_apply(
    const core::AppState& state, std::string_view bundle_json,
    const std::vector<LexiconBundleConflictResolution>& resolutions);

}  // namespace velto::lexicon

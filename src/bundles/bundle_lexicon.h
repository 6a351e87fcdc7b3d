#pragma once
// The lexicon a bundle carries: on export the glossary with the stable
// correction rules as a lexicon bundle document ("lexicon.json"), on import
// that document merged into the glossary and the correction memory with the
// local term or rule kept at every conflict.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "lexicon/lexicon_bundle.h"
#include "projects/project_error.h"

#include <expected>
#include <string>
#include <string_view>

namespace velto::bundles {

// The lexicon.json bytes; the label names the exporting kind of bundle
// ("project-bundle", "library-bundle"). Failures are plain texts.
std::expected<std::string, std::string> build_bundle_lexicon_json(const core::AppState& state,
                                                                  std::string_view label);

// The entry's bytes as a lexicon bundle document: import_project_bundle
// with the reason when they are not UTF-8 or no lexicon bundle.
std::expected<lexicon::LexiconBundleDocument, projects::ProjectError> parse_bundle_lexicon(std::string_view bytes);

// Merges a parsed document, every conflict resolved as "skip", on `c`
// (inside its open transaction when it has one).
std::expected<void, projects::ProjectError> apply_bundle_lexicon(db::Connection& c,
                                                                 const lexicon::LexiconBundleDocument& doc);

// parse_bundle_lexicon, then apply_bundle_lexicon.
std::expected<void, projects::ProjectError> merge_bundle_lexicon(const core::AppState& state, std::string_view bytes);

}  // namespace velto::bundles

/*
 * Carries the lexicon between the database and the bytes of lexicon.json. Export borrows a pooled
 * connection, builds the document and writes it as JSON. Import parses first and applies second;
 * the two steps are separate so that a caller can apply a parsed document on a connection it
 * already holds.
 */
#include "bundles/bundle_lexicon.h"

#include "core/text.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/lexicon_bundle_import.h"

namespace velto::bundles {

using projects::ProjectError;
using projects::ProjectErrorKind;

namespace {

ProjectError import_error(std::string text) {
  return ProjectError(ProjectErrorKind::ImportProjectBundle, {std::move(text)});
}

// Where the bytes stop being UTF-8, for the refusal's text.
std::string utf8_fault(std::string_view bytes) {
  // Everything before valid is known to be good. Each round tries lengths 1 to 4, the range of a
  // UTF-8 character, and moves past the first that validates. For the bytes 61 62 FF 63 it steps
  // over two letters, finds no length that fits at FF and reports index 2.
  std::size_t valid = 0;
  std::size_t step = 1;
  while (valid < bytes.size()) {
    for (step = 1; step <= 4 && valid + step <= bytes.size(); ++step) {
      if (text::is_valid_utf8(bytes.substr(valid, step))) break;
    }
    // True when no length fitted, including a character cut off by the end of the input.
    if (step > 4 || valid + step > bytes.size()) break;
    valid += step;
  }
  return "invalid utf-8 sequence from index " + std::to_string(valid);
}

}  // namespace

std::expected<std::string, std::string> build_bundle_lexicon_json(const core::AppState& state,
                                                                  std::string_view label) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto doc = lexicon::build_lexicon_bundle(**conn, true, std::string(label));
  if (!doc) return std::unexpected(doc.error());
  return lexicon::write_lexicon_bundle_json(*doc);
}

std::expected<lexicon::LexiconBundleDocument, ProjectError> parse_bundle_lexicon(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return std::unexpected(import_error("lexicon.json 不是合法 UTF-8：" + utf8_fault(bytes)));
  auto doc = lexicon::parse_lexicon_bundle_json(bytes);
  if (!doc) return std::unexpected(import_error(doc.error()));
  // The two expected types differ in their error, so the document is moved into a new one.
  return std::move(*doc);
}

// Neither begins nor ends a transaction: after an error, undoing partial changes is up to the
// caller that opened one.
std::expected<void, ProjectError> apply_bundle_lexicon(db::Connection& c, const lexicon::LexiconBundleDocument& doc) {
  auto preview = lexicon::preview_lexicon_import(c, doc);
  if (!preview) return std::unexpected(import_error(preview.error()));
  auto applied = lexicon::apply_lexicon_import(c, doc, lexicon::skip_all_conflicts(*preview));
  if (!applied) return std::unexpected(import_error(applied.error()));
  return {};
}

std::expected<void, ProjectError> merge_bundle_lexicon(const core::AppState& state, std::string_view bytes) {
  // Parsed before a connection is taken, so a bad document never occupies one.
  auto doc = parse_bundle_lexicon(bytes);
  if (!doc) return std::unexpected(doc.error());
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  return apply_bundle_lexicon(**conn, *doc);
}

}  // namespace velto::bundles

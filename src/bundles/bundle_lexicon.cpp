#include "bundles/bundle_lexicon.h"

#include "core/json_struct.h"
#include "core/text.h"
#include "core/time.h"

#include <fmt/format.h>

#include <set>

namespace velto::bundles {

using projects::ProjectError;
using projects::ProjectErrorKind;

namespace {

const std::string kTermsSql =
    "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY created_at_ms ASC, id ASC";
// Stable rules: accepted, or met at least three times; one per wrong text,
// the one with the most hits (then accepted, then newest).
const std::string kStableRulesSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory "
    "WHERE accepted_as_rule != 0 OR hit_count >= 3 "
    "ORDER BY before_text ASC, hit_count DESC, accepted_as_rule DESC, updated_at_ms DESC, id ASC";
const std::string kLocalTermsSql = "SELECT term FROM glossary_terms";
const std::string kLocalRuleExistsSql = "SELECT 1 FROM correction_memory WHERE before_text = ?1 LIMIT 1";
const std::string kInsertTermSql =
    "INSERT OR IGNORE INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";
const std::string kInsertRuleSql =
    "INSERT OR IGNORE INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

ProjectError import_error(std::string text) {
  return ProjectError(ProjectErrorKind::ImportProjectBundle, {std::move(text)});
}

// A term's identity in the glossary: trimmed, letters compared without case.
std::string term_key(std::string_view term) { return text::ascii_lower(text::trim(term)); }

}  // namespace

std::expected<std::string, std::string> build_bundle_lexicon_json(const core::AppState& state,
                                                                  std::string_view label) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  lexicon::LexiconBundleDocument doc;
  doc.kind = lexicon::kLexiconBundleKind;
  doc.version = 1;
  doc.exported_at_ms = now_ms();
  doc.exported_by.app = "velto-desktop";
  if (const auto l = text::trim(label); !l.empty()) doc.exported_by.optional_label = std::string(l);
  try {
    db::for_each_row(**conn, kTermsSql, [&](db::Statement& st) {
      doc.glossary_terms.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4) != 0});
    });
    std::string last_before;
    bool first = true;
    db::for_each_row(**conn, kStableRulesSql, [&](db::Statement& st) {
      std::string before = st.text(0);
      if (!first && before == last_before) return;
      first = false;
      last_before = before;
      doc.correction_rules.push_back({std::move(before), st.text(1), static_cast<std::int32_t>(st.integer(2)),
                                      st.integer(3) != 0, st.integer(4)});
    });
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  try {
    return to_indented(lexicon::to_json(doc));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("序列化词表包失败：") + e.what());
  }
}

std::expected<lexicon::LexiconBundleDocument, ProjectError> parse_bundle_lexicon(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) {
    return std::unexpected(import_error("lexicon.json 不是合法 UTF-8：invalid utf-8 sequence"));
  }
  lexicon::LexiconBundleDocument doc;
  try {
    doc = core::jr::read_document_located<lexicon::LexiconBundleDocument>(bytes);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(import_error(std::string("读取词表包失败: ") + e.what()));
  }
  if (doc.kind != lexicon::kLexiconBundleKind) {
    return std::unexpected(import_error(fmt::format("不支持的 kind（期望 velto_lexicon_bundle ，实际 {}）", doc.kind)));
  }
  if (doc.version != 1) {
    return std::unexpected(import_error(fmt::format("不支持的 version（期望 1 ，实际 {}）", doc.version)));
  }
  return doc;
}

std::expected<void, ProjectError> apply_bundle_lexicon(const core::AppState& state,
                                                       const lexicon::LexiconBundleDocument& doc) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  db::Connection& c = **conn;
  const std::int64_t now = now_ms();
  try {
    db::Transaction tx(c);
    std::set<std::string> local;
    db::for_each_row(c, kLocalTermsSql, [&](db::Statement& st) { local.insert(term_key(st.raw_bytes(0))); });
    for (const auto& t : doc.glossary_terms) {
      const std::string key = term_key(t.term);
      if (key.empty() || !local.insert(key).second) continue;  // the local term stays
      db::execute(c, kInsertTermSql, std::string(text::trim(t.term)), t.aliases, t.domain, t.note, t.hotword_enabled,
                  now);
    }
    for (const auto& r : doc.correction_rules) {
      auto st = c.cached(kLocalRuleExistsSql);
      st.bind_all(r.before_text);
      if (st.step()) continue;  // the local rule for this wrong text stays
      db::execute(c, kInsertRuleSql, r.before_text, r.after_text, static_cast<std::int64_t>(r.hit_count),
                  r.accepted_as_rule, now, r.updated_at_ms);
    }
    tx.commit();
  } catch (const std::exception& e) {
    return std::unexpected(import_error(e.what()));
  }
  return {};
}

std::expected<void, ProjectError> merge_bundle_lexicon(const core::AppState& state, std::string_view bytes) {
  auto doc = parse_bundle_lexicon(bytes);
  if (!doc) return std::unexpected(doc.error());
  return apply_bundle_lexicon(state, *doc);
}

}  // namespace velto::bundles

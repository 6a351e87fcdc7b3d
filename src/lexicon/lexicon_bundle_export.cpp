#include "lexicon/lexicon_bundle_export.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace velto::lexicon {

namespace {

const std::string kTermsSql =
    "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY term COLLATE NOCASE";
const std::string kAllRulesSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory ORDER BY "
    "updated_at_ms DESC";
const std::string kStableRulesSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory WHERE "
    "accepted_as_rule = 1 OR hit_count >= 3 ORDER BY updated_at_ms DESC";
const std::string kWeakOnceSql = "SELECT COUNT(*) FROM correction_memory WHERE hit_count = 1 AND accepted_as_rule = 0";
const std::string kWeakTwiceSql = "SELECT COUNT(*) FROM correction_memory WHERE hit_count = 2 AND accepted_as_rule = 0";
const std::string kAmbiguousSql =
    "SELECT before_text FROM correction_memory WHERE trim(before_text) != '' AND trim(after_text) != '' AND "
    "before_text != after_text GROUP BY before_text HAVING COUNT(DISTINCT after_text) > 1 ORDER BY before_text "
    "COLLATE NOCASE";

constexpr std::size_t kAmbiguousSamples = 5;

std::int32_t column_i32(const db::Statement& st, int i) {
  const std::int64_t v = st.integer(i);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    throw db::SqlError(0, "Integer " + std::to_string(v) + " out of range at index " + std::to_string(i));
  }
  return static_cast<std::int32_t>(v);
}

std::int64_t count_rows(db::Connection& c, const std::string& sql) {
  auto st = c.cached(sql);
  if (!st.step()) throw db::SqlError(0, "Query returned no rows");
  return st.integer(0);
}

constexpr const char* kTargetExistsText = "目标文件已存在，请另选文件名或先删除该文件。";

}  // namespace

bool correction_rule_precedes(const LexiconBundleCorrectionRule& a, const LexiconBundleCorrectionRule& b) {
  if (a.hit_count != b.hit_count) return a.hit_count > b.hit_count;
  if (a.accepted_as_rule != b.accepted_as_rule) return a.accepted_as_rule;
  return a.updated_at_ms > b.updated_at_ms;
}

std::expected<std::vector<LexiconBundleGlossaryTerm>, std::string> load_all_glossary_terms(db::Connection& c) {
  std::vector<LexiconBundleGlossaryTerm> out;
  try {
    auto st = c.cached(kTermsSql);
    while (st.step()) {
      const std::string_view term = st.text_view(0);
      if (text::trim(term).empty()) continue;
      out.push_back({std::string(term), st.text(1), st.text(2), st.text(3), st.integer(4) != 0});
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::vector<LexiconBundleCorrectionRule> dedupe_correction_rules(std::vector<LexiconBundleCorrectionRule> rows) {
  std::vector<LexiconBundleCorrectionRule> kept;
  std::unordered_map<std::string, std::size_t> by_before;
  kept.reserve(rows.size());
  by_before.reserve(rows.size());
  for (auto& row : rows) {
    const std::string_view before = text::trim(row.before_text);
    const std::string_view after = text::trim(row.after_text);
    if (before.empty() || after.empty() || before == after) continue;
    LexiconBundleCorrectionRule r{std::string(before), std::string(after), std::max(row.hit_count, 0),
                                  row.accepted_as_rule, row.updated_at_ms};
    auto [it, inserted] = by_before.try_emplace(r.before_text, kept.size());
    if (inserted) {
      kept.push_back(std::move(r));
    } else if (correction_rule_precedes(r, kept[it->second])) {
      kept[it->second] = std::move(r);
    }
  }
  // std::string compares as unsigned bytes: code-point order for UTF-8.
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.before_text < b.before_text; });
  return kept;
}

std::expected<std::vector<LexiconBundleCorrectionRule>, std::string> load_all_correction_rules(db::Connection& c,
                                                                                               bool stable_only) {
  std::vector<LexiconBundleCorrectionRule> rows;
  try {
    auto st = c.cached(stable_only ? kStableRulesSql : kAllRulesSql);
    while (st.step()) {
      rows.push_back({st.text(0), st.text(1), column_i32(st, 2), column_i32(st, 3) != 0, st.integer(4)});
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return dedupe_correction_rules(std::move(rows));
}

std::expected<WeakCorrectionCounts, std::string> count_weak_correction_rules(db::Connection& c) {
  try {
    WeakCorrectionCounts counts;
    counts.hit_once = static_cast<std::uint64_t>(count_rows(c, kWeakOnceSql));
    counts.hit_twice = static_cast<std::uint64_t>(count_rows(c, kWeakTwiceSql));
    return counts;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<AmbiguousWrongForms, std::string> list_ambiguous_wrong_forms(db::Connection& c) {
  AmbiguousWrongForms out;
  try {
    auto st = c.cached(kAmbiguousSql);
    while (st.step()) {
      ++out.group_count;
      if (out.samples.size() < kAmbiguousSamples) out.samples.push_back(st.text(0));
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::expected<LexiconBundleDocument, std::string> build_lexicon_bundle(db::Connection& c, bool stable_only,
                                                                       const std::optional<std::string>& optional_label) {
  auto terms = load_all_glossary_terms(c);
  if (!terms) return std::unexpected(terms.error());
  auto rules = load_all_correction_rules(c, stable_only);
  if (!rules) return std::unexpected(rules.error());
  LexiconBundleDocument doc;
  doc.kind = kLexiconBundleKind;
  doc.version = kLexiconBundleVersion;
  doc.exported_at_ms = now_ms();
  doc.exported_by.app = kLexiconBundleApp;
  if (optional_label) {
    const std::string_view label = text::trim(*optional_label);
    if (!label.empty()) doc.exported_by.optional_label = std::string(label);
  }
  doc.glossary_terms = std::move(*terms);
  doc.correction_rules = std::move(*rules);
  return doc;
}

std::expected<LexiconBundleExportPreview, std::string> lexicon_bundle_export_preview(db::Connection& c,
                                                                                     bool stable_only) {
  LexiconBundleExportPreview p;
  auto terms = load_all_glossary_terms(c);
  if (!terms) return std::unexpected(terms.error());
  p.glossary_count = terms->size();
  auto rules = load_all_correction_rules(c, stable_only);
  if (!rules) return std::unexpected(rules.error());
  p.rules_export_count = rules->size();
  if (stable_only) {
    auto all = load_all_correction_rules(c, false);
    if (!all) return std::unexpected(all.error());
    p.rules_all_deduped_count = all->size();
  } else {
    p.rules_all_deduped_count = p.rules_export_count;
  }
  auto weak = count_weak_correction_rules(c);
  if (!weak) return std::unexpected(weak.error());
  p.excluded_hit1_unaccepted = weak->hit_once;
  p.excluded_learning_unaccepted = weak->hit_twice;
  auto ambiguous = list_ambiguous_wrong_forms(c);
  if (!ambiguous) return std::unexpected(ambiguous.error());
  p.duplicate_before_group_count = ambiguous->group_count;
  p.duplicate_before_samples = std::move(ambiguous->samples);
  return p;
}

std::expected<std::optional<std::filesystem::path>, std::string> export_lexicon_bundle(
    const core::AppState& state, bool stable_only, const std::optional<std::string>& optional_label,
    const PickExportTarget& pick_target) {
  // The document is complete before the dialog opens; its connection goes
  // back first, so a dialog left open holds none.
  std::expected<LexiconBundleDocument, std::string> doc;
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    doc = build_lexicon_bundle(**conn, stable_only, optional_label);
  }
  if (!doc) return std::unexpected(doc.error());
  auto bytes = write_lexicon_bundle_json(*doc);
  if (!bytes) return std::unexpected(bytes.error());
  auto target = pick_target();
  if (!target) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::symlink_status(*target, ec).type() != std::filesystem::file_type::not_found && !ec) {
    return std::unexpected(std::string(kTargetExistsText));
  }
  // Written beside the target and moved in without replacing: a file that
  // appeared meanwhile is kept, and a failed write leaves nothing behind.
  if (auto written = core::write_file_new(*target, *bytes); !written) {
    if (written.error() == std::errc::file_exists) return std::unexpected(std::string(kTargetExistsText));
    return std::unexpected("写入词表包失败: " + core::io_error_text(written.error()));
  }
  return target;
}

}  // namespace velto::lexicon

#include "lexicon/lexicon_bundle_import.h"

#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"
#include "lexicon/glossary_terms.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/wrong_form.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

namespace velto::lexicon {

namespace {

// The id lets the apply address the very row it compared: SQLite's lower()
// and trim() know only ASCII, so a statement keyed on them misses "Äpfel".
const std::string kLocalTermsSql = "SELECT id, term, aliases, domain, note, hotword_enabled FROM glossary_terms";
const std::string kLocalRulesSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory";
const std::string kInsertTermSql =
    "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?6)";
const std::string kUpdateTermSql =
    "UPDATE glossary_terms SET aliases = ?1, domain = ?2, note = ?3, hotword_enabled = ?4, updated_at_ms = ?5 WHERE "
    "id = ?6";
const std::string kMergeAliasesSql = "UPDATE glossary_terms SET aliases = ?1, updated_at_ms = ?2 WHERE id = ?3";
const std::string kInsertRuleSql =
    "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5)";
const std::string kUpsertRuleSql =
    "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(before_text, after_text) DO UPDATE SET hit_count = "
    "MAX(hit_count, excluded.hit_count), accepted_as_rule = MAX(accepted_as_rule, excluded.accepted_as_rule), "
    "updated_at_ms = MAX(updated_at_ms, excluded.updated_at_ms)";
const std::string kDeleteRulesSql = "DELETE FROM correction_memory WHERE before_text = ?1";

constexpr std::string_view kGlossaryIdPrefix = "glossary:";
constexpr std::string_view kRuleIdPrefix = "rule:";

struct LocalTerm {
  std::int64_t id = 0;
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  bool hotword_enabled = true;
};
using LocalTerms = std::unordered_map<std::string, LocalTerm>;

// Every stored term by its key; a later row with the same key wins.
LocalTerms load_glossary_terms_by_key(db::Connection& c) {
  LocalTerms out;
  auto st = c.cached(kLocalTermsSql);
  while (st.step()) {
    std::string key = glossary_entry_key(st.text_view(1));
    if (key.empty()) continue;
    out.insert_or_assign(std::move(key),
                         LocalTerm{st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5) != 0});
  }
  return out;
}

std::int32_t column_i32(const db::Statement& st, int i) {
  const std::int64_t v = st.integer(i);
  if (v < INT32_MIN || v > INT32_MAX) {
    throw db::SqlError(0, "Integer " + std::to_string(v) + " out of range at index " + std::to_string(i));
  }
  return static_cast<std::int32_t>(v);
}

bool rule_rank_at_least(const LexiconBundleCorrectionRule& a, const LexiconBundleCorrectionRule& b) {
  return !correction_rule_precedes(b, a);
}

// The stored pairs with trimmed texts, grouped by wrong form: each group
// knows its right forms and its best pair (the last read among tied ones).
class LocalRules {
 public:
  struct Group {
    LexiconBundleCorrectionRule best;
    std::vector<std::string> after_texts;
  };

  static LocalRules load(db::Connection& c) {
    LocalRules out;
    auto st = c.cached(kLocalRulesSql);
    while (st.step()) {
      const std::string_view before = text::trim(st.text_view(0));
      const std::string_view after = text::trim(st.text_view(1));
      if (before.empty() || after.empty() || before == after) continue;
      LexiconBundleCorrectionRule r{std::string(before), std::string(after), column_i32(st, 2),
                                    column_i32(st, 3) != 0, st.integer(4)};
      auto [it, inserted] = out.groups_.try_emplace(r.before_text);
      Group& g = it->second;
      g.after_texts.push_back(r.after_text);
      if (inserted || rule_rank_at_least(r, g.best)) g.best = std::move(r);
    }
    return out;
  }

  const Group* find(const std::string& before) const {
    auto it = groups_.find(before);
    return it == groups_.end() ? nullptr : &it->second;
  }

  static bool has_after(const Group& g, std::string_view after) {
    for (const auto& a : g.after_texts) {
      if (a == after) return true;
    }
    return false;
  }

 private:
  std::unordered_map<std::string, Group> groups_;
};

bool glossary_fields_equal(const LocalTerm& local, const LexiconBundleGlossaryTerm& bundle) {
  return text::trim(local.aliases) == text::trim(bundle.aliases) &&
         text::trim(local.domain) == text::trim(bundle.domain) && text::trim(local.note) == text::trim(bundle.note) &&
         local.hotword_enabled == bundle.hotword_enabled;
}

// The correction memory's wrong forms, read once; when they cannot be read
// every term is refused, as a failing per-term check would refuse it.
struct WrongFormGuard {
  explicit WrongFormGuard(db::Connection& c) {
    auto loaded = load_correction_wrong_forms(c);
    if (loaded) {
      set = std::move(*loaded);
    } else {
      failed = true;
    }
  }
  bool refuses(std::string_view term, std::string_view aliases) const {
    return failed || glossary_has_wrong_form(set, term, aliases);
  }
  WrongFormSet set;
  bool failed = false;
};

void insert_glossary_term(db::Connection& c, std::string_view term, const LexiconBundleGlossaryTerm& t,
                          std::int64_t now) {
  auto st = c.cached(kInsertTermSql);
  st.bind_all(term, text::trim(t.aliases), text::trim(t.domain), text::trim(t.note), t.hotword_enabled, now);
  st.execute();
}

void update_glossary_term_by_key(db::Connection& c, std::int64_t id, const LexiconBundleGlossaryTerm& t,
                                 std::int64_t now) {
  auto st = c.cached(kUpdateTermSql);
  st.bind_all(text::trim(t.aliases), text::trim(t.domain), text::trim(t.note), t.hotword_enabled, now, id);
  st.execute();
}

void insert_correction_rule(db::Connection& c, const std::string& sql, const LexiconBundleCorrectionRule& r,
                            std::int64_t now) {
  auto st = c.cached(sql);
  st.bind_all(r.before_text, r.after_text, static_cast<std::int64_t>(std::max(r.hit_count, 1)), r.accepted_as_rule,
              now);
  st.execute();
}

void replace_rules_for_before_text(db::Connection& c, const LexiconBundleCorrectionRule& r, std::int64_t now) {
  db::execute(c, kDeleteRulesSql, r.before_text);
  insert_correction_rule(c, kInsertRuleSql, r, now);
}

enum class Choice { kKeepLocal, kUseBundle, kMergeAliases, kUnknown };

Choice parse_choice(std::string_view choice) {
  if (choice == "skip" || choice == "local" || choice == "keep_local") return Choice::kKeepLocal;
  if (choice == "bundle" || choice == "use_bundle") return Choice::kUseBundle;
  if (choice == "merge_aliases") return Choice::kMergeAliases;
  return Choice::kUnknown;
}

// Cut at , ; ， ； (not at line feeds or 、), trimmed, blanks dropped.
void append_alias_pieces(std::string_view s, std::vector<std::string_view>& out) {
  std::size_t start = 0;
  std::size_t i = 0;
  auto take = [&](std::size_t end) {
    const std::string_view piece = text::trim(s.substr(start, end - start));
    if (!piece.empty()) out.push_back(piece);
  };
  while (i < s.size()) {
    std::size_t len = 0;
    if (s[i] == ',' || s[i] == ';') {
      len = 1;
    } else if (s.substr(i).starts_with("\uFF0C") || s.substr(i).starts_with("\uFF1B")) {
      len = 3;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    take(i);
    i += len;
    start = i;
  }
  take(s.size());
}

}  // namespace

std::string merge_glossary_aliases(std::string_view local_aliases, std::string_view bundle_aliases) {
  std::vector<std::string_view> pieces;
  append_alias_pieces(local_aliases, pieces);
  append_alias_pieces(bundle_aliases, pieces);
  std::unordered_set<std::string> seen;
  std::string out;
  for (const auto piece : pieces) {
    if (!seen.insert(text::unicode_lower(piece)).second) continue;
    if (!out.empty()) out += "\uFF0C";
    out += piece;
  }
  return out;
}

std::expected<LexiconBundleImportPreview, std::string> preview_lexicon_import(db::Connection& c,
                                                                              const LexiconBundleDocument& doc) {
  if (auto checked = check_lexicon_bundle_kind_version(doc); !checked) return std::unexpected(checked.error());
  LexiconBundleImportPreview p;
  try {
    const LocalTerms local_terms = load_glossary_terms_by_key(c);
    const LocalRules local_rules = LocalRules::load(c);
    const auto rules = dedupe_correction_rules(doc.correction_rules);
    const WrongFormGuard guard(c);
    std::unordered_set<std::string> conflict_ids;

    for (const auto& t : doc.glossary_terms) {
      const std::string_view term = text::trim(t.term);
      if (term.empty()) continue;
      if (guard.refuses(term, text::trim(t.aliases))) {
        ++p.skip_glossary;
        continue;
      }
      std::string key = glossary_entry_key(term);
      auto local = local_terms.find(key);
      if (local == local_terms.end()) {
        ++p.insert_glossary;
        continue;
      }
      ++p.skip_glossary;
      if (glossary_fields_equal(local->second, t)) continue;
      std::string id = std::string(kGlossaryIdPrefix) + key;
      if (!conflict_ids.insert(id).second) continue;
      LexiconBundleConflict conflict;
      conflict.id = std::move(id);
      conflict.kind = "glossary";
      conflict.term = std::string(term);
      conflict.local_aliases = local->second.aliases;
      conflict.bundle_aliases = std::string(text::trim(t.aliases));
      conflict.message = fmt::format("术语「{}」已存在，但别名/领域/备注或热词开关不一致。", term);
      p.conflicts.push_back(std::move(conflict));
    }

    for (const auto& r : rules) {
      const LocalRules::Group* group = local_rules.find(r.before_text);
      if (group == nullptr) {
        ++p.insert_rules;
        continue;
      }
      if (LocalRules::has_after(*group, r.after_text) || correction_rule_precedes(group->best, r)) {
        ++p.skip_rules;
        continue;
      }
      if (correction_rule_precedes(r, group->best)) {
        ++p.auto_resolved_rules;
        continue;
      }
      ++p.skip_rules;
      std::string id = std::string(kRuleIdPrefix) + r.before_text;
      if (!conflict_ids.insert(id).second) continue;
      LexiconBundleConflict conflict;
      conflict.id = std::move(id);
      conflict.kind = "rule";
      conflict.before_text = r.before_text;
      conflict.local_after_text = group->best.after_text;
      conflict.bundle_after_text = r.after_text;
      conflict.message =
          fmt::format("纠错规则「{}」本地为「{}」，包内为「{}」，命中次数相同，需选择保留哪一侧。", r.before_text,
                      group->best.after_text, r.after_text);
      p.conflicts.push_back(std::move(conflict));
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return p;
}

// The apply's own transaction, or a savepoint when the caller's transaction
// is open (a bundle import merges its lexicon as part of its own unit). Its
// own takes the write lock first: it reads before it writes, and a read
// transaction that finds the lock taken when it comes to write fails at once.
class ApplyScope {
 public:
  explicit ApplyScope(db::Connection& c) : c_(c), nested_(!c.autocommit()) {
    c_.exec(nested_ ? "SAVEPOINT lexicon_apply" : "BEGIN IMMEDIATE");
  }
  ApplyScope(const ApplyScope&) = delete;
  ApplyScope& operator=(const ApplyScope&) = delete;
  ~ApplyScope() {
    if (done_) return;
    try {
      if (nested_) {
        c_.exec("ROLLBACK TO lexicon_apply");
        c_.exec("RELEASE lexicon_apply");
      } else if (!c_.autocommit()) {
        c_.exec("ROLLBACK");
      }
    } catch (...) {
    }
  }
  void commit() {
    c_.exec(nested_ ? "RELEASE lexicon_apply" : "COMMIT");
    done_ = true;
  }

 private:
  db::Connection& c_;
  bool nested_;
  bool done_ = false;
};

std::expected<LexiconBundleImportApplyResult, std::string> apply_lexicon_import(
    db::Connection& c, const LexiconBundleDocument& doc,
    const std::vector<LexiconBundleConflictResolution>& resolutions) {
  if (auto checked = check_lexicon_bundle_kind_version(doc); !checked) return std::unexpected(checked.error());
  auto preview = preview_lexicon_import(c, doc);
  if (!preview) return std::unexpected(preview.error());

  std::unordered_map<std::string, std::string> choices;
  for (const auto& r : resolutions) choices.insert_or_assign(r.id, text::unicode_lower(text::trim(r.choice)));
  std::size_t unresolved = 0;
  for (const auto& conflict : preview->conflicts) {
    if (!choices.contains(conflict.id)) ++unresolved;
  }
  if (unresolved > 0) {
    return std::unexpected(fmt::format("尚有 {} 项冲突未选择处理方式，请先完成预览确认。", unresolved));
  }
  auto choice_for = [&](const std::string& id) -> const std::string* {
    auto it = choices.find(id);
    return it == choices.end() ? nullptr : &it->second;
  };

  LexiconBundleImportApplyResult result;
  const std::int64_t now = now_ms();
  try {
    ApplyScope tx(c);
    const LocalTerms local_terms = load_glossary_terms_by_key(c);
    const WrongFormGuard guard(c);
    for (const auto& t : doc.glossary_terms) {
      const std::string_view term = text::trim(t.term);
      if (term.empty()) continue;
      if (guard.refuses(term, text::trim(t.aliases))) {
        ++result.skipped_glossary;
        continue;
      }
      const std::string key = glossary_entry_key(term);
      auto local = local_terms.find(key);
      const LocalTerm* local_term = local == local_terms.end() ? nullptr : &local->second;
      const std::string* choice = choice_for(std::string(kGlossaryIdPrefix) + key);
      if (choice == nullptr) {
        if (local_term != nullptr) {
          ++result.skipped_glossary;
        } else {
          insert_glossary_term(c, term, t, now);
          ++result.inserted_glossary;
        }
        continue;
      }
      switch (parse_choice(*choice)) {
        case Choice::kKeepLocal:
          ++result.skipped_glossary;
          break;
        case Choice::kUseBundle:
          // A term gone since the preview comes back as the bundle has it.
          if (local_term != nullptr) {
            update_glossary_term_by_key(c, local_term->id, t, now);
          } else {
            insert_glossary_term(c, term, t, now);
          }
          ++result.inserted_glossary;
          break;
        case Choice::kMergeAliases:
          if (local_term != nullptr) {
            auto st = c.cached(kMergeAliasesSql);
            st.bind_all(merge_glossary_aliases(local_term->aliases, text::trim(t.aliases)), now, local_term->id);
            st.execute();
            ++result.inserted_glossary;
          }
          break;
        case Choice::kUnknown:
          return std::unexpected("未知的术语冲突选项：" + *choice);
      }
    }

    const auto rules = dedupe_correction_rules(doc.correction_rules);
    const LocalRules local_rules = LocalRules::load(c);
    for (const auto& r : rules) {
      if (const std::string* choice = choice_for(std::string(kRuleIdPrefix) + r.before_text)) {
        switch (parse_choice(*choice)) {
          case Choice::kKeepLocal:
            break;
          case Choice::kUseBundle:
            replace_rules_for_before_text(c, r, now);
            ++result.replaced_rules;
            break;
          case Choice::kMergeAliases:
          case Choice::kUnknown:
            return std::unexpected("未知的规则冲突选项：" + *choice);
        }
        continue;
      }
      const LocalRules::Group* group = local_rules.find(r.before_text);
      if (group == nullptr) {
        insert_correction_rule(c, kInsertRuleSql, r, now);
        ++result.inserted_rules;
      } else if (LocalRules::has_after(*group, r.after_text)) {
        insert_correction_rule(c, kUpsertRuleSql, r, now);
        ++result.merged_rules;
      } else if (!rule_rank_at_least(group->best, r)) {
        replace_rules_for_before_text(c, r, now);
        ++result.replaced_rules;
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return result;
}

std::vector<LexiconBundleConflictResolution> skip_all_conflicts(const LexiconBundleImportPreview& preview) {
  std::vector<LexiconBundleConflictResolution> out;
  out.reserve(preview.conflicts.size());
  for (const auto& c : preview.conflicts) out.push_back({c.id, "skip"});
  return out;
}

std::expected<std::optional<LexiconBundleImportPreviewResult>, std::string> pick_and_preview_lexicon_bundle(
    const core::AppState& state, const PickImportSource& pick_source) {
  // The dialog may wait for minutes: the connection is taken only once the
  // user has chosen and the file is read, so waiting dialogs hold none.
  const auto path = pick_source();
  if (!path) return std::nullopt;
  auto bytes = core::read_regular_file(*path, kLexiconBundleMaxBytes);
  if (!bytes) return std::unexpected("读取词表包失败: " + core::io_error_text(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string("读取词表包失败: stream did not contain valid UTF-8"));
  auto doc = parse_lexicon_bundle_json(*bytes);
  if (!doc) return std::unexpected(doc.error());
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto preview = preview_lexicon_import(**conn, *doc);
  if (!preview) return std::unexpected(preview.error());
  return LexiconBundleImportPreviewResult{std::move(*preview), std::move(*bytes)};
}

std::expected<LexiconBundleImportApplyResult, std::string> lexicon_bundle_import_apply(
    const core::AppState& state, std::string_view bundle_json,
    const std::vector<LexiconBundleConflictResolution>& resolutions) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto doc = parse_lexicon_bundle_json(bundle_json);
  if (!doc) return std::unexpected(doc.error());
  return apply_lexicon_import(**conn, *doc, resolutions);
}

}  // namespace velto::lexicon

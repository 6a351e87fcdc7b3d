/*
 * Lists, saves and deletes the wrong/right pairs of the correction_memory table. The two list
 * functions read on the caller's connection, while saving and deleting trim and check their texts
 * first and then take a pooled one. A save runs its optional delete, the hit and the acceptance in
 * that order inside one transaction. Exceptions from the database work are caught and handed back
 * as the error text.
 */
#include "lexicon/correction_store.h"

#include "core/text.h"
#include "core/time.h"
#include "lexicon/correction_hints.h"
#include "lexicon/correction_learn.h"

#include <fmt/format.h>

namespace velto::lexicon {

namespace {

// The limit applies before blank and equal pairs are dropped in the loop, so fewer rows than the
// limit can come back even when the table holds more.
const std::string kListSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule, updated_at_ms FROM correction_memory ORDER BY "
    "updated_at_ms DESC LIMIT ?1";
// SQLite's length() counts characters of a text, not bytes: a five-letter Latin form sorts before
// a three-character Chinese one that takes nine bytes in UTF-8. When more than 80 rules qualify,
// the shortest wrong forms fall out first.
const std::string kStableSql =
    "SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory WHERE accepted_as_rule = 1 OR "
    "hit_count >= ?1 ORDER BY length(before_text) DESC, accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC "
    "LIMIT 80";
const std::string kDeleteSql = "DELETE FROM correction_memory WHERE before_text = ?1 AND after_text = ?2";

// SQLite integers have 64 bits. Throwing makes the whole list fail instead of showing a wrapped
// count: 2147483648 would otherwise turn into -2147483648.
std::int32_t int32_column(const db::Statement& st, int i) {
  const std::int64_t v = st.integer(i);
  if (v < INT32_MIN || v > INT32_MAX) {
    throw db::SqlError(0, fmt::format("Integral value out of range at index {}: {}", i, v));
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::expected<std::vector<CorrectionMemoryEntryRow>, std::string> correction_memory_list(db::Connection& c) {
  std::vector<CorrectionMemoryEntryRow> out;
  try {
    auto st = c.cached(kListSql);
    st.bind_all(std::int64_t{200});
    while (st.step()) {
      CorrectionMemoryEntryRow r;
      r.wrong = std::string(text::trim(st.text(0)));
      r.right = std::string(text::trim(st.text(1)));
      r.hit_count = int32_column(st, 2);
      const std::int32_t accepted = int32_column(st, 3);
      r.updated_at_ms = st.integer(4);
      // Tested after trimming, so a stored pair that differs only in outer spaces is dropped as
      // equal.
      if (r.wrong.empty() || r.right.empty() || r.wrong == r.right) continue;
      r.accepted_as_rule = accepted != 0;
      // Has to agree with the WHERE clause of kStableSql. With a threshold of 3, an accepted pair
      // with 1 hit is stable, and an unaccepted one becomes so at its third hit.
      r.is_stable = r.accepted_as_rule || r.hit_count >= kStableHitCount;
      out.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::expected<std::vector<CorrectionRuleRow>, std::string> correction_stable_rules_list(db::Connection& c) {
  std::vector<CorrectionRuleRow> out;
  try {
    auto st = c.cached(kStableSql);
    st.bind_all(kStableHitCount);
    while (st.step()) {
      CorrectionRuleRow r;
      r.wrong = std::string(text::trim(st.text(0)));
      r.right = std::string(text::trim(st.text(1)));
      r.hit_count = int32_column(st, 2);
      r.accepted_as_rule = int32_column(st, 3) != 0;
      if (r.wrong.empty() || r.right.empty() || r.wrong == r.right) continue;
      out.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::expected<void, std::string> save_correction_memory(const core::AppState& state,
                                                        const CorrectionMemorySavePayload& p) {
  const std::string_view wrong = text::trim(p.wrong);
  const std::string_view right = text::trim(p.right);
  if (wrong.empty() || right.empty() || wrong == right) {
    return std::unexpected(std::string("错词与正词均不能为空，且不能相同。"));
  }
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  try {
    db::Transaction tx(c, true);
    if (p.replace_wrong && p.replace_right) {
      const std::string_view old_wrong = text::trim(*p.replace_wrong);
      const std::string_view old_right = text::trim(*p.replace_right);
      // The old pair goes only when both its texts are filled and the pair really changed. Saving
      // an unchanged pair keeps its row, so 4 hits become 5 instead of starting again at 1.
      if (!old_wrong.empty() && !old_right.empty() && (old_wrong != wrong || old_right != right)) {
        db::execute(c, kDeleteSql, old_wrong, old_right);
      }
    }
    const std::int64_t now = now_ms();
    // The hit function uses its texts as given, which is why the trimmed views are passed and not
    // the payload's strings.
    if (auto r = record_correction_hit(c, wrong, right, now); !r) return r;
    // The ignored promotion may have met an error that ended the transaction.
    if (c.autocommit()) return std::unexpected(std::string("纠错记忆保存失败：数据库事务已中止。"));
    if (p.accepted_as_rule) {
      if (auto r = insert_accepted_rule(c, wrong, right, now); !r) return r;
    }
    // Every return above leaves without this commit, so a failed hit or acceptance also brings
    // back the replaced pair.
    tx.commit();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::expected<void, std::string> delete_correction_memory(const core::AppState& state, std::string_view raw_wrong,
                                                          std::string_view raw_right) {
  const std::string_view wrong = text::trim(raw_wrong);
  const std::string_view right = text::trim(raw_right);
  if (wrong.empty() || right.empty()) return std::unexpected(std::string("请选择要删除的纠错记忆。"));
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    db::execute(**conn, kDeleteSql, wrong, right);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // The count belongs to the connection that ran the delete, so it is read before that connection
  // is given up.
  if ((*conn)->changes() == 0) return std::unexpected(std::string("未找到该条纠错记忆。"));
  return {};
}

}  // namespace velto::lexicon

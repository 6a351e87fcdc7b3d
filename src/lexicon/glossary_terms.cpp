/*
 * Splits a term and its alias text into comparable entries, inserts rows in bulk and runs id-list
 * statements in chunks. The splitting functions work on text alone and share one notion of
 * equality, the trimmed and lower-cased key. The database functions turn exceptions into error
 * texts, so callers look at the returned expected instead of catching.
 */
#include "lexicon/glossary_terms.h"

#include "core/text.h"
#include "core/time.h"
#include "lexicon/wrong_form.h"

#include <fmt/format.h>

#include <algorithm>

namespace velto::lexicon {

namespace {

// Six values fill seven columns: ?6 is used twice, so a new row starts with equal creation and
// update times.
const std::string kInsertTermSql =
    "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?6)";

// SQLite limits the parameters of one statement, so a long id list is spread over several.
constexpr std::size_t kIdChunk = 500;

// Length of the alias separator at byte i (line feed , ; 、 ， ；), or 0.
std::size_t alias_separator_at(std::string_view s, std::size_t i) {
  const char b = s[i];
  if (b == '\n' || b == ',' || b == ';') return 1;
  const std::string_view rest = s.substr(i);
  // Each of these characters takes three bytes in UTF-8, hence the length 3 returned for the
  // caller to skip.
  if (rest.starts_with("\u3001") || rest.starts_with("\uFF0C") || rest.starts_with("\uFF1B")) return 3;
  return 0;
}

}  // namespace

std::string glossary_entry_key(std::string_view entry) { return text::unicode_lower(text::trim(entry)); }

std::vector<GlossaryEntry> split_glossary_entries(std::string_view term, std::string_view aliases) {
  std::vector<GlossaryEntry> out;
  const std::string_view t = text::trim(term);
  if (!t.empty()) out.push_back({std::string(t), text::unicode_lower(t)});
  // 1 when the term gave an entry, 0 when it was blank. Without it, take_piece would read front()
  // of an empty list or mistake the first alias for the term.
  const std::size_t first_alias = out.size();
  // Keys of the pieces met so far; an alias text holds few, so a scan serves.
  std::vector<std::string> seen;
  // With term "B" and aliases "A, b;a", the piece "A" is kept, "b" is dropped as the term itself
  // and "a" as a repeat of "A", leaving B and A.
  auto take_piece = [&](std::string_view raw) {
    const std::string_view piece = text::trim(raw);
    if (piece.empty()) return;
    std::string key = text::unicode_lower(piece);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    // Stored as a copy, because the key is still compared with the term's and then moved into the
    // entry.
    seen.push_back(key);
    if (first_alias > 0 && key == out.front().key) return;
    out.push_back({std::string(piece), std::move(key)});
  };
  // The separators are ASCII or three-byte sequences; in valid UTF-8 those
  // cannot start inside another character, so a byte scan finds them.
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < aliases.size()) {
    const std::size_t len = alias_separator_at(aliases, i);
    if (len > 0) {
      take_piece(aliases.substr(start, i - start));
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  // The last piece has no separator behind it. For an empty text or one ending in a separator this
  // piece is empty and take_piece drops it.
  take_piece(aliases.substr(start));
  return out;
}

std::vector<std::string> split_glossary_aliases(std::string_view term, std::string_view aliases) {
  std::vector<std::string> out;
  for (auto& e : split_glossary_entries(term, aliases)) out.push_back(std::move(e.text));
  return out;
}

std::expected<GlossaryImportResult, std::string> insert_glossary_rows(db::Connection& c,
                                                                      const std::vector<GlossaryImportRow>& rows) {
  GlossaryImportResult result;
  result.parsed = rows.size();
  const std::int64_t now = now_ms();
  try {
    db::Transaction tx(c, true);
    // One read of the wrong forms serves the whole batch: nothing else writes
    // the correction memory on this connection while the transaction runs.
    auto wrong_forms = load_correction_wrong_forms(c);
    for (const auto& row : rows) {
      const std::string_view term = text::trim(row.term);
      if (term.empty()) continue;
      const std::string_view aliases = text::trim(row.aliases);
      // The failed load is tested first, since dereferencing wrong_forms without a value would be
      // undefined.
      if (!wrong_forms || !check_glossary_wrong_form(c, *wrong_forms, term, aliases)) {
        ++result.skipped_wrong_form;
        continue;
      }
      // The inner try keeps a duplicate from ending the batch: SQLite undoes just the failing
      // INSERT and leaves the transaction open. Other errors are rethrown to the outer handler,
      // past the commit.
      try {
        db::execute(c, kInsertTermSql, term, aliases, text::trim(row.domain), text::trim(row.note),
                    row.hotword_enabled ? 1 : 0, now);
        ++result.added;
      } catch (const db::SqlError& e) {
        if (e.code() != kSqliteConstraintUnique) throw;
        ++result.skipped_dup;
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return result;
}

std::expected<std::uint64_t, std::string> glossary_delete_where_in(db::Connection& c, std::string_view head,
                                                                   std::span<const std::int64_t> leading,
                                                                   std::span<const std::int64_t> ids) {
  std::uint64_t total = 0;
  try {
    // 1200 ids run as chunks of 500, 500 and 200. With no ids the loop is skipped and the answer
    // is 0.
    for (std::size_t off = 0; off < ids.size(); off += kIdChunk) {
      const std::size_t n = std::min(kIdChunk, ids.size() - off);
      std::string sql(head);
      sql += " (";
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) sql += ',';
        sql += '?';
      }
      sql += ") ";
      auto st = c.prepare(sql);
      int index = 1;
      // A bare ? takes the number after the highest one used so far, so with ?1 and ?2 in head the
      // ids start at 3. The leading values must match the parameters in head for index to stay in
      // step.
      for (const auto v : leading) st.bind(index++, v);
      for (std::size_t k = 0; k < n; ++k) st.bind(index++, ids[off + k]);
      st.execute();
      total += static_cast<std::uint64_t>(c.changes());
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return total;
}

}  // namespace velto::lexicon

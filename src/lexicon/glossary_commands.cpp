/*
 * Carries out the glossary commands on the glossary_terms table, turning failures into returned
 * texts. Adding or updating a single term trims its fields and passes the wrong-form check before
 * anything is written. The two commands that take a list of ids share one helper that runs their
 * statement in a transaction, while bulk adding and file import both end in insert_glossary_rows.
 * A term that does not exist shows up as a change count of zero or a SELECT without a row.
 */
#include "lexicon/glossary_commands.h"

#include "core/text.h"
#include "core/time.h"
#include "lexicon/glossary_terms.h"
#include "lexicon/hotwords.h"
#include "lexicon/table_import.h"
#include "lexicon/wrong_form.h"

namespace velto::lexicon {

namespace {

constexpr std::string_view kTermEmpty = "术语不能为空";
constexpr std::string_view kTermExists = "该术语已存在（忽略大小写）";
constexpr std::string_view kTermNotFound = "未找到该术语";
constexpr std::string_view kNoTermsInFile = "文件中未识别到有效术语文本单元格";

// read_row picks columns by position, so this order and its indexes must change together. The
// trailing space lets a WHERE or ORDER BY clause be appended directly.
const std::string kListColumns =
    "SELECT id, term, aliases, created_at_ms, domain, note, updated_at_ms, hotword_enabled FROM glossary_terms ";
// ?6 fills both time columns, so a new term starts with equal creation and update times.
const std::string kInsertSql =
    "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?6)";
// Leaves created_at_ms alone, which is why glossary_update reads it back for its answer.
const std::string kUpdateSql =
    "UPDATE glossary_terms SET term = ?1, aliases = ?2, domain = ?3, note = ?4, hotword_enabled = ?5, updated_at_ms = "
    "?6 WHERE id = ?7";

struct Trimmed {
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
};

// A field that was not sent and a blank one both become an empty string. An update that leaves out
// the note therefore clears the stored one; the hot-word flag is the only field whose absence
// keeps the old value.
Trimmed trimmed(const GlossaryTermFields& f) {
  auto opt = [](const std::optional<std::string>& v) { return v ? std::string(text::trim(*v)) : std::string(); };
  return {std::string(text::trim(f.term)), opt(f.aliases), opt(f.domain), opt(f.note)};
}

GlossaryTermDto read_row(const db::Statement& st) {
  GlossaryTermDto t;
  t.id = st.integer(0);
  t.term = st.text(1);
  t.aliases = st.text(2);
  t.created_at_ms = st.integer(3);
  t.domain = st.text(4);
  t.note = st.text(5);
  // A row whose update time is NULL reports its creation time instead.
  t.updated_at_ms = st.opt_integer(6).value_or(t.created_at_ms);
  t.hotword_enabled = st.integer(7) != 0;
  return t;
}

// Only a violated UNIQUE constraint becomes the "already exists" text. Other SQL errors, and
// exceptions of other types, for which the cast gives null, keep their own message.
std::string write_error_text(const std::exception& e) {
  if (const auto* sql = dynamic_cast<const db::SqlError*>(&e); sql && sql->code() == kSqliteConstraintUnique) {
    return std::string(kTermExists);
  }
  return e.what();
}

}  // namespace

std::expected<std::vector<GlossaryTermDto>, std::string> glossary_list(const core::AppState& state,
                                                                       const std::optional<std::string>& search) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  std::vector<GlossaryTermDto> out;
  try {
    // A view into the caller's search string, so no copy is made until the pattern is built. A
    // search of nothing but white space counts as none and lists all terms.
    const std::string_view q = search ? text::trim(*search) : std::string_view();
    db::Statement st;
    if (!q.empty()) {
      // Every field the glossary screen offers to search.
      st = (*conn)->cached(kListColumns +
                           "WHERE term LIKE ?1 OR aliases LIKE ?1 OR domain LIKE ?1 OR note LIKE ?1 ORDER BY term "
                           "COLLATE NOCASE ASC");
      // One bound value serves all four comparisons. The outer percent signs let the text match
      // anywhere in a field: "ab" finds "xaby".
      st.bind_all("%" + std::string(q) + "%");
    } else {
      st = (*conn)->cached(kListColumns + "ORDER BY term COLLATE NOCASE ASC");
    }
    while (st.step()) out.push_back(read_row(st));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

std::expected<GlossaryTermDto, std::string> glossary_add(const core::AppState& state, const GlossaryTermFields& f) {
  const Trimmed t = trimmed(f);
  if (t.term.empty()) return std::unexpected(std::string(kTermEmpty));
  // A new term is a hot word unless the caller says otherwise.
  const bool enabled = f.hotword_enabled.value_or(true);
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  // Runs on the trimmed texts, before the insert, so a refused term leaves the table untouched.
  if (auto ok = check_glossary_wrong_form(c, t.term, t.aliases); !ok) return std::unexpected(ok.error());
  const std::int64_t now = now_ms();
  try {
    db::execute(c, kInsertSql, t.term, t.aliases, t.domain, t.note, enabled ? 1 : 0, now);
  } catch (const std::exception& e) {
    return std::unexpected(write_error_text(e));
  }
  // Built from the values just written instead of a second query. The row id is the connection's
  // latest insert, so no other insert may come between the two.
  return GlossaryTermDto{c.last_insert_rowid(), t.term, t.aliases, t.domain, t.note, now, now, enabled};
}

std::expected<GlossaryTermDto, std::string> glossary_update(const core::AppState& state, std::int64_t id,
                                                            const GlossaryTermFields& f) {
  const Trimmed t = trimmed(f);
  if (t.term.empty()) return std::unexpected(std::string(kTermEmpty));
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  if (auto ok = check_glossary_wrong_form(c, t.term, t.aliases); !ok) return std::unexpected(ok.error());
  const std::int64_t now = now_ms();
  bool enabled = false;
  try {
    // Without a flag in the request the stored one is read and written back unchanged; this lookup
    // also finds a missing id before the update runs.
    if (f.hotword_enabled) {
      enabled = *f.hotword_enabled;
    } else {
      auto st = c.cached("SELECT hotword_enabled FROM glossary_terms WHERE id = ?1");
      st.bind_all(id);
      if (!st.step()) return std::unexpected(std::string(kTermNotFound));
      enabled = st.integer(0) != 0;
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  try {
    db::execute(c, kUpdateSql, t.term, t.aliases, t.domain, t.note, enabled ? 1 : 0, now, id);
  } catch (const std::exception& e) {
    return std::unexpected(write_error_text(e));
  }
  // SQLite counts the rows an UPDATE matches even when the new values equal the old ones, so zero
  // means that no row has this id, not that nothing differed.
  if (c.changes() == 0) return std::unexpected(std::string(kTermNotFound));
  std::int64_t created = 0;
  try {
    auto st = c.cached("SELECT created_at_ms FROM glossary_terms WHERE id = ?1");
    st.bind_all(id);
    // The row can be gone by now if another connection deleted it after the update, since the two
    // statements share no transaction here.
    if (!st.step()) return std::unexpected(std::string(kTermNotFound));
    created = st.integer(0);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return GlossaryTermDto{id, t.term, t.aliases, t.domain, t.note, created, now, enabled};
}

// Deleting an id that does not exist is an error here, unlike in the batch form, which only
// reports totals.
std::expected<void, std::string> glossary_delete(const core::AppState& state, std::int64_t id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    db::execute(**conn, "DELETE FROM glossary_terms WHERE id = ?1", id);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if ((*conn)->changes() == 0) return std::unexpected(std::string(kTermNotFound));
  return {};
}

namespace {

// Runs the chunked statement inside one transaction: all chunks or none.
std::expected<GlossaryBatchResult, std::string> run_id_batch(const core::AppState& state, std::string_view head,
                                                             std::span<const std::int64_t> leading,
                                                             const std::vector<std::int64_t>& ids) {
  // An empty list answers with a default result and takes no connection.
  if (ids.empty()) return GlossaryBatchResult{};
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  try {
    db::Transaction tx(c, true);
    // Despite its name this runs whatever statement the head begins, including the hot-word
    // UPDATE. The leading values belong to the head's own parameters.
    auto total = glossary_delete_where_in(c, head, leading, ids);
    // Returning before the commit gives up the chunks that had already run.
    if (!total) return std::unexpected(total.error());
    tx.commit();
    // The first number is how many ids were passed, repeats included; the second is the total the
    // chunks reported.
    return GlossaryBatchResult{ids.size(), *total};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<GlossaryBatchResult, std::string> glossary_delete_batch(const core::AppState& state,
                                                                      const std::vector<std::int64_t>& ids) {
  // The head stops at IN because the id list is added for each chunk; it has no parameters of its
  // own, hence the empty leading values.
  return run_id_batch(state, "DELETE FROM glossary_terms WHERE id IN", {}, ids);
}

std::expected<GlossaryBatchResult, std::string> glossary_set_hotword_batch(const core::AppState& state,
                                                                           const std::vector<std::int64_t>& ids,
                                                                           bool enabled) {
  // The order must match ?1 and ?2 in the head. Taking the time once gives every row of the batch
  // the same update time, however many chunks it needs.
  const std::int64_t leading[] = {enabled ? 1 : 0, now_ms()};
  return run_id_batch(state, "UPDATE glossary_terms SET hotword_enabled = ?1, updated_at_ms = ?2 WHERE id IN",
                      leading, ids);
}

std::expected<GlossaryImportResult, std::string> glossary_add_batch(const core::AppState& state,
                                                                    const std::vector<std::string>& terms,
                                                                    std::optional<bool> hotword_enabled) {
  const bool enabled = hotword_enabled.value_or(true);
  std::vector<GlossaryImportRow> rows;
  rows.reserve(terms.size());
  // The terms go on as given, with the other text fields empty and one shared hot-word flag.
  for (const auto& t : terms) rows.push_back(GlossaryImportRow{t, "", "", "", enabled});
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return insert_glossary_rows(**conn, rows);
}

std::expected<GlossaryImportResult, std::string> glossary_import_file(const core::AppState& state,
                                                                      const std::filesystem::path& path,
                                                                      XlsReaderChild* xls_reader) {
  // The file is read before a connection is taken.
  auto rows = read_glossary_import_file(path, xls_reader);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected(std::string(kNoTermsInFile));
  // Taken only now, so a slow or failing file read does not keep a pooled connection busy.
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return insert_glossary_rows(**conn, *rows);
}

// Builds the complete hot-word set but returns only its counts.
std::expected<GlossaryHotwordsPreview, std::string> glossary_hotwords_preview(const core::AppState& state) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto hw = build_glossary_hotwords(**conn);
  if (!hw) return std::unexpected(hw.error());
  return hw->counts;
}

}  // namespace velto::lexicon

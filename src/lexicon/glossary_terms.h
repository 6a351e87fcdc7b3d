#pragma once
// Glossary table operations shared by the glossary commands, the table-file
// import, the correction memory's promotion and the lexicon bundles: how a
// term and its alias text become entries, the transactional bulk insert and
// the chunked id-list statements.
#include "core/sqlite.h"
#include "lexicon/glossary_payloads.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// One term to insert, as the bulk add and the table-file import build it.
struct GlossaryImportRow {
  std::string term;
  std::string aliases;
  std::string domain;
  std::string note;
  bool hotword_enabled = true;

  bool operator==(const GlossaryImportRow&) const = default;
};

// The trimmed term (when not blank) followed by the alias pieces cut at line
// feed , ; 、 ， ；, trimmed, without blanks, repeats or the term itself
// (compared after full Unicode lower-casing). Texts keep their case.
std::vector<std::string> split_glossary_aliases(std::string_view term, std::string_view aliases);

// An entry with the key under which it is compared.
struct GlossaryEntry {
  std::string text;
  std::string key;
};
// split_glossary_aliases with each entry's key.
std::vector<GlossaryEntry> split_glossary_entries(std::string_view term, std::string_view aliases);

// The key under which entries are compared: trimmed, then lower-cased.
std::string glossary_entry_key(std::string_view entry);

inline constexpr int kSqliteConstraintUnique = 2067;

// Inserts the rows in one transaction with one time stamp. Blank terms count
// only in `parsed`; a wrong form (or a failing wrong-form check) counts in
// `skippedWrongForm`, a unique violation in `skippedDup`; any other error
// rolls everything back and is returned. The wrong-form set is read once,
// inside the transaction.
std::expected<GlossaryImportResult, std::string> insert_glossary_rows(db::Connection& c,
                                                                      const std::vector<GlossaryImportRow>& rows);

// Runs `head` followed by " (?,?,…) " for the ids in chunks of at most 500,
// binding `leading` to ?1, ?2 first, and answers the total of changed rows.
// It opens no transaction of its own: callers that need all-or-nothing run it
// inside theirs. A failing chunk ends it with the database's text.
std::expected<std::uint64_t, std::string> glossary_delete_where_in(db::Connection& c, std::string_view head,
                                                                   std::span<const std::int64_t> leading,
                                                                   std::span<const std::int64_t> ids);

}  // namespace velto::lexicon

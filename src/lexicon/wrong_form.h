#pragma once
// The guard that keeps wrong forms known to the correction memory out of the
// glossary: the set of wrong forms, the test of one entry against it, and the
// check of a term with its aliases that names the refused entry and its best
// right form.
#include "core/sqlite.h"

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velto::lexicon {

// Trimmed, lower-cased, non-empty `before_text`s of the correction memory.
using WrongFormSet = std::unordered_set<std::string>;

// Read afresh on every call; a database failure gives its text.
std::expected<WrongFormSet, std::string> load_correction_wrong_forms(db::Connection& c);

// Whether the trimmed, lower-cased entry is in the set (never for an empty
// entry or an empty set).
bool is_correction_wrong_form(std::string_view entry, const WrongFormSet& set);

// Nothing when no entry of split_glossary_aliases(term, aliases) is a wrong
// form; otherwise the refusal text for the first one
// ("「x」是纠错记忆中的错形，不能写入转写词汇表。" and a hint), or a database
// error text.
std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, std::string_view term,
                                                           std::string_view aliases);
// The same check against a set the caller already loaded.
std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, const WrongFormSet& set,
                                                           std::string_view term, std::string_view aliases);

}  // namespace velto::lexicon

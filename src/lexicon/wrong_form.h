#pragma once
// The guard that keeps wrong forms known to the correction memory out of the
// glossary: the set of wrong forms, the test of one entry against it, and the
// check of a term with its aliases that names the refused entry and its best
// right form.
#include "core/sqlite.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// Trimmed, lower-cased, non-empty `before_text`s of the correction memory.
// The memory may hold tens of thousands of pairs and the set is built for
// every check, so the keys live in one buffer behind an open-addressing table.
class WrongFormSet {
 public:
  void insert(std::string_view key);
  bool contains(std::string_view key) const;
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // 0: free (keys are never empty)
  };
  std::string_view key_at(const Slot& s) const { return std::string_view(keys_).substr(s.offset, s.length); }
  void grow();
  std::string keys_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Read afresh on every call; a database failure gives its text.
std::expected<WrongFormSet, std::string> load_correction_wrong_forms(db::Connection& c);

// Whether the trimmed, lower-cased entry is in the set (never for an empty
// entry or an empty set).
bool is_correction_wrong_form(std::string_view entry, const WrongFormSet& set);

// Whether any entry of split_glossary_aliases(term, aliases) is in the set:
// the refusal of check_glossary_wrong_form without its text.
bool glossary_has_wrong_form(const WrongFormSet& set, std::string_view term, std::string_view aliases);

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

/*
 * Builds a set of normalised keys from the wrong forms in correction_memory and refuses glossary
 * terms or aliases that match one. Loading and lookup both pass text through the glossary key
 * functions, so the two sides compare in the same form. The set is an open-addressing hash table
 * whose slots point into one shared key string. A refusal goes back to the database once more for
 * the right form to suggest.
 */
#include "lexicon/wrong_form.h"

#include "core/text.h"
#include "lexicon/glossary_terms.h"

namespace velto::lexicon {

namespace {

// Repeats are folded by the set itself; a DISTINCT would cost a temporary
// b-tree over the whole memory for the same result.
const std::string kWrongFormsSql = "SELECT trim(before_text) FROM correction_memory WHERE trim(before_text) != ''";
// The highest hit_count wins, and the later updated_at_ms breaks a tie.
const std::string kBestRightSql =
    "SELECT after_text FROM correction_memory WHERE trim(before_text) = trim(?1) AND trim(after_text) != '' ORDER BY "
    "hit_count DESC, updated_at_ms DESC LIMIT 1";
constexpr std::string_view kFallbackHint = "请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。";

// Never throws a std::exception: a failed query, no matching row or a blank right form all end in
// the fallback text, so the refusal itself still reaches the caller.
std::string refusal_hint(db::Connection& c, std::string_view entry) {
  try {
    auto st = c.cached(kBestRightSql);
    st.bind_all(entry);
    if (st.step()) {
      std::string right = st.text(0);
      if (!text::trim(right).empty()) return "请使用正形「" + right + "」作为主术语。";
    }
  } catch (const std::exception&) {
    // The fallback hint stands in for a failed lookup.
  }
  return std::string(kFallbackHint);
}

}  // namespace

// The size starts at 1024 and doubles, staying a power of two as the mask requires. Stored hashes
// place the old slots again without touching the key text.
void WrongFormSet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const auto& s : old) {
    if (s.length == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void WrongFormSet::insert(std::string_view key) {
  if (key.empty()) return;
  // Keeps the table at most half full, so every probe loop meets an empty slot and ends. With 1024
  // slots, the 513th key gives 1026 > 1024 and doubles it.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t h = std::hash<std::string_view>{}(key);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].length != 0) {
    if (slots_[i].hash == h && key_at(slots_[i]) == key) return;
    i = (i + 1) & mask;
  }
  // The offset must be taken before the append: with 3 bytes stored, a 2-byte key gets offset 3,
  // length 2.
  slots_[i] = Slot{h, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size())};
  keys_.append(key);
  ++count_;
}

bool WrongFormSet::contains(std::string_view key) const {
  // Before the first insert there may be no slots, and the mask would wrap around.
  if (count_ == 0 || key.empty()) return false;
  const std::uint64_t h = std::hash<std::string_view>{}(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i].length != 0; i = (i + 1) & mask) {
    if (slots_[i].hash == h && key_at(slots_[i]) == key) return true;
  }
  return false;
}

std::expected<WrongFormSet, std::string> load_correction_wrong_forms(db::Connection& c) {
  WrongFormSet set;
  try {
    auto st = c.cached(kWrongFormsSql);
    while (st.step()) set.insert(glossary_entry_key(st.text_view(0)));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return set;
}

bool is_correction_wrong_form(std::string_view entry, const WrongFormSet& set) {
  if (set.empty()) return false;
  const std::string key = glossary_entry_key(entry);
  return !key.empty() && set.contains(key);
}

bool glossary_has_wrong_form(const WrongFormSet& set, std::string_view term, std::string_view aliases) {
  if (set.empty()) return false;
  for (const auto& entry : split_glossary_entries(term, aliases)) {
    if (set.contains(entry.key)) return true;
  }
  return false;
}

std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, const WrongFormSet& set,
                                                           std::string_view term, std::string_view aliases) {
  if (set.empty()) return {};
  for (const auto& entry : split_glossary_entries(term, aliases)) {
    // Only the first matching entry is reported.
    if (!set.contains(entry.key)) continue;
    return std::unexpected("「" + entry.text + "」是纠错记忆中的错形，不能写入转写词汇表。" +
                           refusal_hint(c, entry.text));
  }
  return {};
}

// Reads all wrong forms on each call; for many terms, load once and use the overload taking a set.
// An error here can also be a failed load.
std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, std::string_view term,
                                                           std::string_view aliases) {
  auto set = load_correction_wrong_forms(c);
  if (!set) return std::unexpected(set.error());
  return check_glossary_wrong_form(c, *set, term, aliases);
}

}  // namespace velto::lexicon

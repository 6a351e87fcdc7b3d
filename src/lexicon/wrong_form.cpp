#include "lexicon/wrong_form.h"

#include "core/text.h"
#include "lexicon/glossary_terms.h"

namespace velto::lexicon {

namespace {

const std::string kWrongFormsSql =
    "SELECT DISTINCT trim(before_text) FROM correction_memory WHERE trim(before_text) != ''";
const std::string kBestRightSql =
    "SELECT after_text FROM correction_memory WHERE trim(before_text) = trim(?1) AND trim(after_text) != '' ORDER BY "
    "hit_count DESC, updated_at_ms DESC LIMIT 1";
constexpr std::string_view kFallbackHint = "请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。";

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

std::expected<WrongFormSet, std::string> load_correction_wrong_forms(db::Connection& c) {
  WrongFormSet set;
  try {
    auto st = c.cached(kWrongFormsSql);
    while (st.step()) {
      std::string key = glossary_entry_key(st.text(0));
      if (!key.empty()) set.insert(std::move(key));
    }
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

std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, const WrongFormSet& set,
                                                           std::string_view term, std::string_view aliases) {
  if (set.empty()) return {};
  for (const auto& entry : split_glossary_aliases(term, aliases)) {
    if (!is_correction_wrong_form(entry, set)) continue;
    return std::unexpected("「" + entry + "」是纠错记忆中的错形，不能写入转写词汇表。" +
                           refusal_hint(c, text::trim(entry)));
  }
  return {};
}

std::expected<void, std::string> check_glossary_wrong_form(db::Connection& c, std::string_view term,
                                                           std::string_view aliases) {
  auto set = load_correction_wrong_forms(c);
  if (!set) return std::unexpected(set.error());
  return check_glossary_wrong_form(c, *set, term, aliases);
}

}  // namespace velto::lexicon

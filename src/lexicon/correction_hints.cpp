/*
 * Turns rows of the correction memory into glossary suggestions, new glossary terms and
 * transcription hints. Suggestions and promotion both pass through the same membership test, which
 * leaves out text the glossary already holds as a term or alias. Hints skip that test and compare
 * stored pairs with the current segment texts instead. SQL does the thresholds and ordering, and
 * the finer filtering happens row by row in C++. Exceptions from the database are caught and
 * returned as error text.
 */
#include "lexicon/correction_hints.h"

#include "core/text.h"
#include "lexicon/hotwords.h"
#include "lexicon/wrong_form.h"

#include <fmt/format.h>

namespace velto::lexicon {

namespace {

const std::string kMembershipSql = "SELECT term, aliases FROM glossary_terms WHERE trim(term) != ''";
// An accepted rule qualifies with any hit count, other pairs only from ?1 hits. Up to 40 rows are
// fetched for at most kMaxHints results, because many will not match the segments at hand.
const std::string kHintsSql =
    "SELECT before_text, after_text FROM correction_memory WHERE accepted_as_rule = 1 OR hit_count >= ?1 ORDER BY "
    "accepted_as_rule DESC, hit_count DESC, updated_at_ms DESC LIMIT 40";
// Grouping merges different wrong forms of one right form into a single row. MIN(before_text)
// merely picks one of them as a sample, not necessarily the one with the most hits; after_text
// breaks ties so the order is repeatable.
const std::string kLearnPromptsSql =
    "SELECT after_text, MAX(hit_count) AS max_hit, MIN(before_text) AS sample_before FROM correction_memory WHERE "
    "hit_count >= ?1 AND trim(after_text) != '' GROUP BY after_text ORDER BY max_hit DESC, after_text ASC LIMIT 8";
// Unlike the query above, this also admits accepted rules with few hits, and MAX(accepted_as_rule)
// ranks a group first if one of its pairs was accepted.
const std::string kMineSql =
    "SELECT after_text, MAX(hit_count) AS max_hit, MIN(before_text) AS sample_before FROM correction_memory WHERE "
    "trim(after_text) != '' AND (accepted_as_rule = 1 OR hit_count >= ?1) GROUP BY after_text ORDER BY "
    "MAX(accepted_as_rule) DESC, max_hit DESC, after_text ASC LIMIT 20";
const std::string kPromoteSql =
    "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
    "(?1, ?2, '', ?3, 1, ?4, ?4)";

constexpr std::size_t kMaxHints = 5;

// Splits at , ; ， ； only (not 、 and not line breaks, unlike the glossary's
// own entry split) and tests each trimmed piece.
bool alias_text_holds(std::string_view aliases, std::string_view wanted) {
  // With "foo, bar；baz" the pieces tested are "foo", "bar" and "baz". Blank pieces, as between two
  // commas, match nothing.
  std::size_t start = 0;
  std::size_t i = 0;
  auto piece_matches = [&](std::size_t end) {
    const auto piece = text::trim(aliases.substr(start, end - start));
    return !piece.empty() && piece == wanted;
  };
  while (i < aliases.size()) {
    std::size_t len = 0;
    if (aliases[i] == ',' || aliases[i] == ';') {
      len = 1;
    } else if (aliases.substr(i).starts_with("\uFF0C") || aliases.substr(i).starts_with("\uFF1B")) {
      // Both full-width separators take three bytes in UTF-8, and all three must be skipped so the
      // next piece starts on a whole character.
      len = 3;
    }
    if (len == 0) {
      // Moving on by one byte is enough: bytes inside a multi-byte character cannot be mistaken
      // for "," or ";" or for the start of another character.
      ++i;
      continue;
    }
    if (piece_matches(i)) return true;
    i += len;
    start = i;
  }
  // The last piece has no separator after it, so the loop has not tested it yet.
  return piece_matches(aliases.size());
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> prompt_rows(db::Connection& c,
                                                                             const std::string& sql) {
  std::vector<GlossaryLearnPromptRow> out;
  try {
    auto st = c.cached(sql);
    st.bind_all(kStableHitCount);
    while (st.step()) {
      // Kept in a named string because `right` is a view into it and is used until the row is
      // stored.
      const std::string after = st.text(0);
      const std::string_view right = text::trim(after);
      if (right.empty()) continue;
      auto known = glossary_has_term_or_alias(c, right);
      if (!known) return std::unexpected(known.error());
      // This filter runs after the query's LIMIT, so fewer rows than the limit may come out.
      if (*known) continue;
      const std::int64_t max_hit = st.integer(1);
      // The row type holds 32 bits, so a larger count is returned as an error and not silently
      // cut. INT32_MAX itself still passes.
      if (max_hit < INT32_MIN || max_hit > INT32_MAX) {
        return std::unexpected(fmt::format("Integral value out of range at index 1: {}", max_hit));
      }
      out.push_back(GlossaryLearnPromptRow{std::string(right), static_cast<std::int32_t>(max_hit),
                                           std::string(text::trim(st.text(2)))});
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return out;
}

}  // namespace

std::expected<bool, std::string> glossary_has_term_or_alias(db::Connection& c, std::string_view raw) {
  const std::string_view wanted = text::trim(raw);
  if (wanted.empty()) return true;
  try {
    auto st = c.cached(kMembershipSql);
    while (st.step()) {
      if (text::trim(st.text(0)) == wanted) return true;
      if (alias_text_holds(st.text(1), wanted)) return true;
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return false;
}

std::expected<bool, std::string> promote_correction_to_glossary(db::Connection& c, std::string_view raw_right,
                                                                std::int32_t hit_count, std::int64_t now) {
  if (hit_count < kStableHitCount) return false;
  const std::string_view right = text::trim(raw_right);
  if (right.empty()) return false;
  auto known = glossary_has_term_or_alias(c, right);
  if (!known) return std::unexpected(known.error());
  if (*known) return false;
  // Runs last of the checks, once the form is known to be frequent, non-empty and new to the
  // glossary; a refusal is returned as an error, unlike the plain false above.
  if (auto ok = check_glossary_wrong_form(c, right, ""); !ok) return std::unexpected(ok.error());
  const std::string note = fmt::format("纠错记忆 {} 次命中后自动加入", hit_count);
  try {
    db::execute(c, kPromoteSql, right, "", note, now);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return c.changes() > 0;
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_learn_prompts(db::Connection& c) {
  return prompt_rows(c, kLearnPromptsSql);
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_mine_candidates(
    db::Connection& c) {
  return prompt_rows(c, kMineSql);
}

std::expected<std::vector<std::string>, std::string> load_correction_hints(
    db::Connection& c, const std::vector<std::string>& segment_texts) {
  std::vector<std::string> hints;
  try {
    auto st = c.cached(kHintsSql);
    st.bind_all(kStableHitCount);
    while (st.step()) {
      const std::string before = st.text(0);
      const std::string after = st.text(1);
      if (text::trim(before).empty() || text::trim(after).empty()) continue;
      bool still_wrong = false;
      for (const auto& seg : segment_texts) {
        // The segment must hold the wrong form and lack the right one. For the pair "foo" ->
        // "food", a text with "food" contains both, so it gives no hint.
        if (seg.find(before) != std::string::npos && seg.find(after) == std::string::npos) {
          still_wrong = true;
          break;
        }
      }
      if (!still_wrong) continue;
      hints.push_back("correction_rule_hint:" + before + "->" + after);
      // Rows arrive in priority order, so the first five matches are the ones to keep.
      if (hints.size() == kMaxHints) break;
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return hints;
}

}  // namespace velto::lexicon

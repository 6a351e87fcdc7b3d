/*
 * Records corrections in the correction memory and counts how often each pair recurs. Explicit
 * pairs are normalized, filtered and then counted; edited segments are compared with their
 * baseline to find stored pairs that were applied again. Both paths end in record_correction_hit,
 * which raises the count and then tries to promote the right form into the glossary. Accepting a
 * rule is a separate path that sets a flag and leaves an existing count alone.
 */
#include "lexicon/correction_learn.h"

#include "core/text.h"
#include "core/time.h"
#include "lexicon/correction_hints.h"

#include <algorithm>
#include <set>

namespace velto::lexicon {

namespace {

// A new pair starts at one hit and a known pair gains one; its accepted flag and creation time
// stay as they were. SQLite needs a unique constraint on (before_text, after_text) for this ON
// CONFLICT clause.
const std::string kHitSql =
    "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms)VALUES (?1, ?2, 1, 0, ?3, ?3)ON CONFLICT(before_text, after_text)DO UPDATE SET hit_count = "
    "hit_count + 1, updated_at_ms = excluded.updated_at_ms";
const std::string kHitCountSql =
    "SELECT hit_count FROM correction_memory WHERE before_text = ?1 AND after_text = ?2";
// Accepting a known pair keeps its hit count and only sets the flag and the update time. A pair
// not seen before is inserted with one hit.
const std::string kAcceptSql =
    "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
    "updated_at_ms)VALUES (?1, ?2, 1, 1, ?3, ?3)ON CONFLICT(before_text, after_text)DO UPDATE SET accepted_as_rule = "
    "1, updated_at_ms = excluded.updated_at_ms";
// Neither acceptance nor a minimum hit count is asked for, so a pair seen once can gain further
// hits. The 200 most recently updated pairs bound the work per save.
const std::string kCandidatesSql =
    "SELECT before_text, after_text FROM correction_memory WHERE trim(before_text) != '' AND trim(after_text) != '' "
    "ORDER BY updated_at_ms DESC LIMIT 200";

constexpr std::size_t kMaxPairChars = 32;

bool only_ascii_letters(std::string_view s) {
  // One digit or non-Latin character is enough to fail, so "abc1" gives false. An empty text would
  // give true, but normalize_correction_pair has already refused those.
  for (const char ch : s) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  }
  return true;
}

bool is_cjk_ideograph(char32_t c) {
  // Covers the main CJK Unified Ideographs block and Extensions A and B. Kana and characters from
  // other blocks do not count.
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF);
}

bool single_ideograph(std::string_view s) {
  const auto chars = text::decode_utf8(s);
  return chars.size() == 1 && is_cjk_ideograph(chars[0]);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> normalize_correction_pair(std::string_view before,
                                                                              std::string_view after) {
  std::string b = text::strip_spaces_and_punctuation(text::trim(before));
  std::string a = text::strip_spaces_and_punctuation(text::trim(after));
  // Compared after stripping, so an edit that changed only surrounding blanks or stripped
  // punctuation leaves two equal texts and is no pair.
  if (b.empty() || a.empty() || b == a) return std::nullopt;
  return std::pair{std::move(b), std::move(a)};
}

std::expected<void, std::string> record_correction_hit(db::Connection& c, std::string_view before,
                                                       std::string_view after, std::int64_t now) {
  std::int64_t hits = 0;
  try {
    db::execute(c, kHitSql, before, after, now);
    // The upsert does not hand back the new count, so it is read again. Promotion needs it: with a
    // threshold of 3, the first two hits are declined and the third is the first that can add a
    // term.
    auto st = c.cached(kHitCountSql);
    st.bind_all(before, after);
    if (!st.step()) return std::unexpected(std::string("Query returned no rows"));
    hits = st.integer(0);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // A pair that cannot be promoted still counts as a hit.
  (void)promote_correction_to_glossary(c, after, static_cast<std::int32_t>(hits), now);
  return {};
}

std::expected<void, std::string> insert_accepted_rule(db::Connection& c, std::string_view before,
                                                      std::string_view after, std::int64_t now) {
  // Only trimmed, not stripped of punctuation as explicit pairs are, so a rule may contain
  // punctuation.
  const std::string_view b = text::trim(before);
  const std::string_view a = text::trim(after);
  if (b.empty() || a.empty() || b == a) return std::unexpected(std::string("纠错规则前后文本无效。"));
  try {
    db::execute(c, kAcceptSql, b, a, now);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::expected<void, std::string> correction_accept_rule(const core::AppState& state, std::string_view before,
                                                        std::string_view after) {
  const std::string_view b = text::trim(before);
  const std::string_view a = text::trim(after);
  // insert_accepted_rule checks the same, but testing here refuses a bad pair before a pooled
  // connection is taken.
  if (b.empty() || a.empty() || b == a) return std::unexpected(std::string("纠错规则前后文本无效。"));
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return insert_accepted_rule(**conn, b, a, now_ms());
}

std::expected<std::pair<std::string, std::string>, CorrectionPairRefusal> keep_explicit_pair(std::string_view before,
                                                                                            std::string_view after) {
  // Normalizing comes first because the later checks rely on two non-empty, different texts. The
  // first check that fails decides the reason returned.
  auto pair = normalize_correction_pair(before, after);
  if (!pair) return std::unexpected(CorrectionPairRefusal::kNoPair);
  const auto& [wrong, right] = *pair;
  // Case-only or spelling variants of plain words are not corrections.
  if (only_ascii_letters(wrong) || only_ascii_letters(right)) return std::unexpected(CorrectionPairRefusal::kLatinLettersOnly);
  // Either side alone can refuse the pair; 32 characters pass and 33 do not.
  if (text::char_count(wrong) > kMaxPairChars || text::char_count(right) > kMaxPairChars) {
    return std::unexpected(CorrectionPairRefusal::kTooLong);
  }
  // One ideograph for another is too often a homophone slip of the moment.
  if (single_ideograph(wrong) && single_ideograph(right)) return std::unexpected(CorrectionPairRefusal::kSingleIdeographs);
  // `wrong` and `right` refer into the pair, so it may be moved out only after the last check that
  // uses them.
  return std::move(*pair);
}

std::vector<std::pair<std::string, std::string>> learnable_explicit_pairs(
    std::span<const std::pair<std::string, std::string>> pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [before, after] : pairs) {
    // Refused pairs are dropped without a report. Order and duplicates are kept, so the same pair
    // listed twice counts as two hits.
    if (auto kept = keep_explicit_pair(before, after)) out.push_back(std::move(*kept));
  }
  return out;
}

std::expected<void, std::string> learn_from_explicit_pairs(db::Connection& c,
                                                           std::span<const std::pair<std::string, std::string>> pairs,
                                                           std::int64_t now) {
  for (const auto& [wrong, right] : learnable_explicit_pairs(pairs)) {
    // The first failure stops the loop. No transaction is opened here, so undoing the hits already
    // recorded is up to the caller.
    if (auto r = record_correction_hit(c, wrong, right, now); !r) return r;
  }
  return {};
}

std::expected<void, std::string> count_rule_hits_in_edits(db::Connection& c,
                                                          const std::unordered_map<std::string, std::string>& baseline,
                                                          std::span<const EditedSegment> saved,
                                                          std::span<const std::pair<std::string, std::string>> counted,
                                                          std::int64_t now) {
  // Candidates are collected first so that reading is finished before record_correction_hit writes
  // to the same table.
  std::vector<std::pair<std::string, std::string>> candidates;
  try {
    auto st = c.cached(kCandidatesSql);
    while (st.step()) {
      std::string before(text::trim(st.text(0)));
      std::string after(text::trim(st.text(1)));
      if (before.empty() || after.empty() || before == after) continue;
      candidates.emplace_back(std::move(before), std::move(after));
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (candidates.empty()) return {};

  // A set, so a pair found in several segments counts as one hit per call.
  std::set<std::pair<std::string, std::string>> found;
  for (const auto& seg : saved) {
    const std::string_view uid = text::trim(seg.uid);
    if (uid.empty()) continue;
    const auto it = baseline.find(std::string(uid));
    // A segment missing from the baseline is compared with an empty text. No candidate's wrong
    // form is found in that, so new segments add no hits.
    const std::string_view before_text = it == baseline.end() ? std::string_view() : std::string_view(it->second);
    if (before_text == seg.text) continue;
    for (const auto& cand : candidates) {
      // The wrong form was there before, and now the right form is present and the wrong one gone.
      // For "foo" -> "bar", changing "foo ran" to "bar ran" counts, while "foo bar ran" does not,
      // as "foo" remains.
      if (before_text.find(cand.first) != std::string_view::npos &&
          seg.text.find(cand.second) != std::string_view::npos &&
          seg.text.find(cand.first) == std::string_view::npos) {
        found.insert(cand);
      }
    }
  }
  for (const auto& [before, after] : found) {
    // Pairs the caller lists as already counted are skipped, so one correction does not score
    // twice. The match is exact on both texts.
    if (std::find(counted.begin(), counted.end(), std::pair{before, after}) != counted.end()) continue;
    if (auto r = record_correction_hit(c, before, after, now); !r) return r;
  }
  return {};
}

}  // namespace velto::lexicon

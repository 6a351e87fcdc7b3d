#pragma once
// How the correction memory learns: one hit for a wrong/right pair (offered
// to the glossary afterwards), acceptance as a rule, the explicit pairs of an
// editor's save and the known pairs that a save's edits applied.
#include "core/app_state.h"
#include "core/sqlite.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto::lexicon {

// Both texts trimmed and stripped of white space and , . : ; ? ! (ASCII and
// full width) 、 。; nothing when either is empty or both are equal.
std::optional<std::pair<std::string, std::string>> normalize_correction_pair(std::string_view before,
                                                                              std::string_view after);

// Adds one hit (a new pair starts at 1, not accepted), then offers the right
// form to the glossary, ignoring that outcome. Texts are used as given.
std::expected<void, std::string> record_correction_hit(db::Connection& c, std::string_view before,
                                                       std::string_view after, std::int64_t now_ms);

// Marks the trimmed pair accepted (a new pair starts with one hit);
// "纠错规则前后文本无效。" for an empty side or equal sides.
std::expected<void, std::string> insert_accepted_rule(db::Connection& c, std::string_view before,
                                                      std::string_view after, std::int64_t now_ms);

// The correction_accept_rule command: its own pooled connection.
std::expected<void, std::string> correction_accept_rule(const core::AppState& state, std::string_view before,
                                                        std::string_view after);

// Why the memory does not keep an explicit pair (after normalising it).
enum class CorrectionPairRefusal {
  kNoPair,           // a side empty, or both equal, without spaces and punctuation
  kLatinLettersOnly, // a side made only of ASCII letters
  kTooLong,          // a side longer than 32 characters
  kSingleIdeographs, // one CJK ideograph for another
};

// The pair the memory keeps for (before, after), or why it keeps none.
std::expected<std::pair<std::string, std::string>, CorrectionPairRefusal> keep_explicit_pair(std::string_view before,
                                                                                            std::string_view after);

// The explicit pairs the memory keeps, in its own form, in the order given
// (a pair given twice stays twice).
std::vector<std::pair<std::string, std::string>> learnable_explicit_pairs(
    std::span<const std::pair<std::string, std::string>> pairs);

// One hit per pair that `learnable_explicit_pairs` keeps, in order; the first
// failure stops and is returned, hits before it stay.
std::expected<void, std::string> learn_from_explicit_pairs(db::Connection& c,
                                                           std::span<const std::pair<std::string, std::string>> pairs,
                                                           std::int64_t now_ms);

// A saved segment as the hit counting reads it (uid untrimmed, as saved).
struct EditedSegment {
  std::string_view uid;
  std::string_view text;
};

// One hit per distinct stored pair (of the 200 most recently updated) whose
// wrong form the baseline text of a segment held and whose right form its
// saved text holds instead, except the pairs in `counted`: the same save
// already counted them as explicit pairs, and one edit counts once.
std::expected<void, std::string> count_rule_hits_in_edits(db::Connection& c,
                                                          const std::unordered_map<std::string, std::string>& baseline,
                                                          std::span<const EditedSegment> saved,
                                                          std::span<const std::pair<std::string, std::string>> counted,
                                                          std::int64_t now_ms);

}  // namespace velto::lexicon

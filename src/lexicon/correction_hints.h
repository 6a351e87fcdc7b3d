#pragma once
// What is drawn from the correction memory: glossary suggestions (learn
// prompts, mined candidates), the promotion of a frequent right form into
// the glossary, and the membership test they share. The transcription hints
// (load_correction_hints) are declared with the hot words.
#include "core/sqlite.h"
#include "lexicon/correction_rows.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

inline constexpr std::int32_t kStableHitCount = 3;

// Whether the trimmed text equals (byte for byte) a stored term or one of its
// aliases cut at , ; ， ；. An empty text counts as known.
std::expected<bool, std::string> glossary_has_term_or_alias(db::Connection& c, std::string_view text);

// From 3 hits on, inserts a right form that is neither a term nor an alias
// and passes the wrong-form guard as a hot-word term noted
// "纠错记忆 {n} 次命中后自动加入". True when a term was inserted.
std::expected<bool, std::string> promote_correction_to_glossary(db::Connection& c, std::string_view right,
                                                                std::int32_t hit_count, std::int64_t now_ms);

// Right forms with at least 3 hits that the glossary lacks (at most 8).
std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_learn_prompts(db::Connection& c);
// Right forms of stable pairs that the glossary lacks, accepted first (at most 20).
std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_mine_candidates(
    db::Connection& c);

}  // namespace velto::lexicon

#pragma once
// What transcription runs take from the glossary and the correction memory:
// the hot-word text sent to the engines, and the hints a finished run
// appends to its warnings.
#include "core/sqlite.h"
#include "lexicon/glossary_payloads.h"

#include <expected>
#include <string>
#include <vector>

namespace velto::lexicon {

struct GlossaryHotwords {
  std::string text;  // included entries joined by single spaces, at most 12000 characters
  GlossaryHotwordsPreview counts;
};

// The hot words of the enabled glossary terms; a database failure gives its text.
std::expected<GlossaryHotwords, std::string> build_glossary_hotwords(db::Connection& c);

// At most five "correction_rule_hint:<wrong>-><right>" texts for the strongest
// stable corrections whose wrong form still occurs in a segment text that
// lacks the right form.
std::expected<std::vector<std::string>, std::string> load_correction_hints(
    db::Connection& c, const std::vector<std::string>& segment_texts);

}  // namespace velto::lexicon

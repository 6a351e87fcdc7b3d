/*
 * Pairs plain records with constexpr descriptor tables that tie each member to its camelCase key.
 * A json_struct overload is picked by its Tag argument, so the generic to_json brought in below
 * can find the table for a record type at compile time. The glossary inserts and the hot-word
 * builder fill the result records.
 */
#pragma once
// Glossary rows and the results of bulk glossary operations as the front end
// receives them. Every key is always written; empty texts stay "".
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <string>

namespace velto::lexicon {

// Records below are written through their descriptor tables.
using core::jr::to_json;

struct GlossaryTermDto {
  std::int64_t id = 0;
  std::string term;
  std::string aliases;  // as stored, one text
  std::string domain;
  std::string note;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  bool hotword_enabled = false;
};
// The table is the wire contract: changing a string here changes the key the front end sees, while
// renaming a member only needs its pointer updated.
constexpr auto json_struct(core::jr::Tag<GlossaryTermDto>) {
  using S = GlossaryTermDto;
  namespace jr = core::jr;
  return jr::describe<S>("GlossaryTermDto", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::term>("term"), jr::required<&S::aliases>("aliases"),
                         jr::required<&S::domain>("domain"), jr::required<&S::note>("note"),
                         jr::required<&S::created_at_ms>("createdAtMs"), jr::required<&S::updated_at_ms>("updatedAtMs"),
                         jr::required<&S::hotword_enabled>("hotwordEnabled"));
}

struct GlossaryBatchResult {
  std::uint64_t requested = 0;
  std::uint64_t affected = 0;
};
constexpr auto json_struct(core::jr::Tag<GlossaryBatchResult>) {
  using S = GlossaryBatchResult;
  namespace jr = core::jr;
  return jr::describe<S>("GlossaryBatchResult", jr::UnknownKeys::kIgnore, jr::required<&S::requested>("requested"),
                         jr::required<&S::affected>("affected"));
}

// The last three counts need not add up to parsed. Five rows with one blank term, one duplicate
// and one wrong form give parsed 5, added 2, skipped_dup 1 and skipped_wrong_form 1.
struct GlossaryImportResult {
  std::uint64_t parsed = 0;
  std::uint64_t added = 0;
  std::uint64_t skipped_dup = 0;
  std::uint64_t skipped_wrong_form = 0;
};
constexpr auto json_struct(core::jr::Tag<GlossaryImportResult>) {
  using S = GlossaryImportResult;
  namespace jr = core::jr;
  return jr::describe<S>("GlossaryImportResult", jr::UnknownKeys::kIgnore, jr::required<&S::parsed>("parsed"),
                         jr::required<&S::added>("added"), jr::required<&S::skipped_dup>("skippedDup"),
                         jr::required<&S::skipped_wrong_form>("skippedWrongForm"));
}

// Entries are counted after splitting and filtering, so term_count can exceed enabled_entry_count,
// which counts table rows. term_count is included plus dropped.
struct GlossaryHotwordsPreview {
  std::uint64_t enabled_entry_count = 0;
  std::uint64_t term_count = 0;
  std::uint64_t included_term_count = 0;
  std::uint64_t dropped_term_count = 0;
  // Length of all entries joined by single spaces, including those that did not fit.
  std::uint64_t joined_char_count = 0;
  std::uint64_t submitted_char_count = 0;
  // The same number as kMaxChars in hotwords.cpp, which overwrites this default; change both
  // together.
  std::uint64_t max_chars = 12000;
  // Can be true with nothing dropped: a single entry of 13000 characters is cut, giving joined
  // 13000, included 1 and dropped 0.
  bool truncated = false;
  std::string preview;
};
constexpr auto json_struct(core::jr::Tag<GlossaryHotwordsPreview>) {
  using S = GlossaryHotwordsPreview;
  namespace jr = core::jr;
  return jr::describe<S>(
      "GlossaryHotwordsPreview", jr::UnknownKeys::kIgnore, jr::required<&S::enabled_entry_count>("enabledEntryCount"),
      jr::required<&S::term_count>("termCount"), jr::required<&S::included_term_count>("includedTermCount"),
      jr::required<&S::dropped_term_count>("droppedTermCount"), jr::required<&S::joined_char_count>("joinedCharCount"),
      jr::required<&S::submitted_char_count>("submittedCharCount"), jr::required<&S::max_chars>("maxChars"),
      jr::required<&S::truncated>("truncated"), jr::required<&S::preview>("preview"));
}

}  // namespace velto::lexicon

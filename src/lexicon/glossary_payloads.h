#pragma once
// Glossary rows and the results of bulk glossary operations as the front end
// receives them. Every key is always written; empty texts stay "".
#include "core/json.h"

#include <cstdint>
#include <string>

namespace velto::lexicon {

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
OJson to_json(const GlossaryTermDto& t);

struct GlossaryBatchResult {
  std::uint64_t requested = 0;
  std::uint64_t affected = 0;
};
OJson to_json(const GlossaryBatchResult& r);

struct GlossaryImportResult {
  std::uint64_t parsed = 0;
  std::uint64_t added = 0;
  std::uint64_t skipped_dup = 0;
  std::uint64_t skipped_wrong_form = 0;
};
OJson to_json(const GlossaryImportResult& r);

struct GlossaryHotwordsPreview {
  std::uint64_t enabled_entry_count = 0;
  std::uint64_t term_count = 0;
  std::uint64_t included_term_count = 0;
  std::uint64_t dropped_term_count = 0;
  std::uint64_t joined_char_count = 0;
  std::uint64_t submitted_char_count = 0;
  std::uint64_t max_chars = 12000;
  bool truncated = false;
  std::string preview;
};
OJson to_json(const GlossaryHotwordsPreview& p);

}  // namespace velto::lexicon

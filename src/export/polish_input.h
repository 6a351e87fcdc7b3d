#pragma once
// The polish as the Word body writes it, worked out once per document from
// the export's arguments: the transcript's lines it was made from, its
// corrected lines and paragraphs, and whether its changes go in as tracked
// revisions.
#include "export/docx_requests.h"

#include <string>
#include <string_view>
#include <vector>

namespace velto::exporter {

struct PolishInput {
  // The transcript's lines, one per corrected line: `polishBeforeLines` when
  // sent, else the lines `polishBeforeJoined` was joined from. Trimmed.
  std::vector<std::string> before;
  std::vector<std::string> corrected;
  std::vector<std::string> paragraphs;
  bool has_text = false;  // some paragraph is not blank
  bool tracked = false;   // the body shows the changes as revisions
};

// Every text loses the characters a Word body cannot hold first, so that a
// line's own control characters never count as a change or a line break. A
// corrected line left empty where the transcript's line is not gives that
// line back (no polish for it), and the paragraphs take it at its place.
PolishInput resolve_polish_input(const DocxExportRequest& request);

// `s` (valid UTF-8, as every text of the export's arguments is) without the
// characters a Word body cannot hold; a copy as it is when it holds none,
// the common case.
std::string drop_word_invalid_chars(std::string_view s);
// Whether anything is left of `s` once those characters and the white space
// around it are gone.
bool has_line_text(std::string_view s);

}  // namespace velto::exporter

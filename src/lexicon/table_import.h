#pragma once
// Glossary rows read from a table file the user picked: spreadsheets (first
// worksheet) and UTF-8 text tables. A header row with a "term" cell makes the
// file a table with optional aliases/domain/note/hotword_enabled columns;
// without one, every distinct text is a term. Nothing is written here.
#include "lexicon/glossary_terms.h"
#include "lexicon/workbook.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

std::expected<std::vector<GlossaryImportRow>, std::string> read_glossary_import_file(const std::filesystem::path& path);

// The rows of a text table, or nothing when its first non-blank line holds no
// term cell. Comma-separated text is read by RFC 4180 records: a quoted cell
// may span line breaks.
std::optional<std::vector<GlossaryImportRow>> split_glossary_rows(std::string_view text);

// Distinct terms (first spelling wins) of a header-less text.
std::vector<std::string> parse_glossary_term_list(std::string_view text);

// The cells of one comma-separated line, untrimmed.
std::vector<std::string> parse_csv_line(std::string_view line);

bool header_has_term_cell(std::span<const std::string> cells);
std::string glossary_cell_text(const WorkbookCell& cell);
// Off only for 0 n no off false 否 移出 (trimmed, ASCII case ignored).
bool parse_hotword_flag_cell(std::string_view cell);

}  // namespace velto::lexicon

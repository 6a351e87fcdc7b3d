#pragma once
// Glossary rows read from a table file the user picked: spreadsheets (first
// worksheet) and UTF-8 text tables. A header row with a "term" cell (or 术语,
// 词条) makes the file a table with optional aliases/domain/note/
// hotword_enabled columns (or 别名, 领域, 备注, 热词/启用热词); without one,
// every distinct text is a term. A header cell may follow its name with a
// colon or a bracketed remark (术语：, 热词（是/否）). Nothing is written here.
#include "lexicon/glossary_terms.h"
#include "lexicon/workbook.h"
#include "lexicon/xls_reader.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::lexicon {

// Limits of the text tables, each with its refusal (workbooks have theirs in
// lexicon/workbook.h):
// "无法读取文件：文件超过 128 MiB 的上限"
inline constexpr std::uint64_t kMaxTableTextBytes = 128ull << 20;
// "无法读取文件：超过 1048576 行的上限" (rows or distinct terms)
inline constexpr std::size_t kMaxTableRows = 1'048'576;
// A text table that is not UTF-8.
inline constexpr std::string_view kNotUtf8Text = "无法读取文件：文件不是 UTF-8 编码（GBK 等编码的表格请先另存为 UTF-8 再导入）";

// Only a regular file is read (a FIFO or device is refused at once). A
// legacy .xls is read by `xls_reader` when given (started ahead), else by a
// new reader child.
std::expected<std::vector<GlossaryImportRow>, std::string> read_glossary_import_file(
    const std::filesystem::path& path, XlsReaderChild* xls_reader = nullptr);

// The rows of a text table, or nothing when its first non-blank line holds no
// term cell. That line decides the separator: tabs, or full-width commas, when
// it holds no comma; else commas, read by RFC 4180 records (a quoted cell may
// span line breaks).
// Lines and records are walked one at a time; at most `max_rows` + 1 rows are
// collected (the caller refuses the rest).
std::optional<std::vector<GlossaryImportRow>> split_glossary_rows(std::string_view text,
                                                                  std::size_t max_rows = SIZE_MAX - 1);

// Distinct terms (first spelling wins) of a header-less text.
// At most `max_terms` + 1 terms are collected.
std::vector<std::string> parse_glossary_term_list(std::string_view text, std::size_t max_terms = SIZE_MAX - 1);

// The cells of one comma-separated line, untrimmed.
std::vector<std::string> parse_csv_line(std::string_view line);

// Some cell, trimmed, names the term column: "term" in any ASCII case, 术语 or 词条
// (a colon or a bracketed remark after the name is left out).
bool header_has_term_cell(std::span<const std::string> cells);
std::string glossary_cell_text(const WorkbookCell& cell);
// Off only for 0 n no off false 否 移出 (trimmed, ASCII case ignored).
bool parse_hotword_flag_cell(std::string_view cell);

}  // namespace velto::lexicon

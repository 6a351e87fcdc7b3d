#include "lexicon/table_import.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <unordered_set>

namespace velto::lexicon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view drop_leading_boms(std::string_view s) {
  while (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  return s;
}

// Column positions found in a header.
struct Columns {
  std::size_t term = 0;
  std::optional<std::size_t> aliases, domain, note, hotword;
};

// The names a header cell may give each column, in the order of `Columns`:
// the English ones (ASCII case ignored) and the Chinese ones users write.
constexpr std::array<std::array<std::string_view, 3>, 5> kColumnNames = {{
    {"term", "术语", "词条"},
    {"aliases", "别名", ""},
    {"domain", "领域", ""},
    {"note", "备注", ""},
    {"hotword_enabled", "热词", "启用热词"},
}};

// A header cell without what users add after a column's name: a colon
// ("术语：") or a remark in brackets ("热词（是/否）", "别名 (可选)").
std::string_view header_name(std::string_view trimmed) {
  std::string_view t = trimmed;
  for (const std::string_view colon : {std::string_view(":"), std::string_view("\uFF1A")}) {
    if (t.ends_with(colon)) t = text::trim(t.substr(0, t.size() - colon.size()));
  }
  for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"(", ")"}, {"\uFF08", "\uFF09"}}) {
    if (!t.ends_with(close)) continue;
    const auto at = t.rfind(open);
    if (at != std::string_view::npos && at > 0) t = text::trim(t.substr(0, at));
    break;
  }
  return t;
}

bool names_column(std::string_view trimmed, std::size_t column) {
  const std::string_view t = header_name(trimmed);
  for (const auto name : kColumnNames[column]) {
    if (!name.empty() && text::ascii_iequals(t, name)) return true;
  }
  return false;
}

// The header's named columns, found cell by cell (the first cell of each
// column counts), so a header of millions of cells costs no list of them.
class HeaderScan {
 public:
  void see(std::size_t col, std::string_view cell) {
    const std::string_view t = text::trim(cell);
    for (std::size_t i = 0; i < kColumnNames.size(); ++i) {
      if (!found_[i] && names_column(t, i)) found_[i] = col;
    }
  }
  std::optional<Columns> columns() const {
    if (!found_[0]) return std::nullopt;
    return Columns{*found_[0], found_[1], found_[2], found_[3], found_[4]};
  }

 private:
  std::array<std::optional<std::size_t>, 5> found_{};
};

std::optional<Columns> header_columns(std::span<const std::string> header) {
  HeaderScan scan;
  for (std::size_t i = 0; i < header.size(); ++i) scan.see(i, header[i]);
  return scan.columns();
}

// The cells of one data record that the header named, kept as they pass;
// every other cell is dropped at once.
class RowCells {
 public:
  explicit RowCells(const Columns& cols) : cols_{cols.term, cols.aliases, cols.domain, cols.note, cols.hotword} {}
  void clear() {
    for (auto& v : values_) v.reset();
  }
  void see(std::size_t col, std::string_view cell) {
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i] == col) values_[i] = std::string(cell);
    }
  }
  // A named column the record did not reach reads as nothing.
  std::optional<std::string> at(std::size_t col) const {
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i] == col) return values_[i];
    }
    return std::nullopt;
  }

 private:
  std::array<std::optional<std::size_t>, 5> cols_;
  std::array<std::optional<std::string>, 5> values_;
};

// A row from cell texts; nothing when the term cell is missing or blank.
template <typename CellAt>
std::optional<GlossaryImportRow> build_row(const Columns& cols, CellAt cell_at) {
  const auto term = cell_at(cols.term);
  if (!term) return std::nullopt;
  const std::string_view t = text::trim(*term);
  if (t.empty()) return std::nullopt;
  auto trimmed_at = [&](const std::optional<std::size_t>& col) -> std::string {
    if (!col) return {};
    const auto v = cell_at(*col);
    return v ? std::string(text::trim(*v)) : std::string();
  };
  GlossaryImportRow row;
  row.term = std::string(t);
  row.aliases = trimmed_at(cols.aliases);
  row.domain = trimmed_at(cols.domain);
  row.note = trimmed_at(cols.note);
  if (cols.hotword) {
    const auto v = cell_at(*cols.hotword);
    row.hotword_enabled = v ? parse_hotword_flag_cell(*v) : true;
  }
  return row;
}

// Physical lines split at line feeds, a carriage return at the end removed,
// one at a time (a file of line feeds alone must not cost a slot per line).
// `fn` returns false to stop.
template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::size_t start = 0;
  for (;;) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!fn(line)) return;
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
}

// The cells of one line split at `sep` (a tab, or a full-width comma), trimmed,
// handed to `cell(col, text)`; quote marks are ordinary characters.
template <typename Cell>
void for_each_split_cell(std::string_view line, std::string_view sep, Cell cell) {
  std::size_t start = 0;
  for (std::size_t col = 0;; ++col) {
    const auto at = line.find(sep, start);
    cell(col, text::trim(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) return;
    start = at + sep.size();
  }
}

// Comma-separated records: `cell(col, text)` for each cell as it ends (its
// text unquoted, untrimmed, valid only during the call), then `end(raw)`
// with the record's text without its line end; `end` returns false to stop.
// No list of cells is built, so a record of millions of empty cells costs
// one buffer. A line feed inside quotes belongs to the cell, so a quoted
// cell may span lines. A quote opens quoting wherever it stands; a doubled
// quote inside quotes is one quote; quotes left open at the end of the text
// close silently.
template <typename Cell, typename End>
void for_each_csv_record(std::string_view text, Cell cell, End end) {
  std::string buf;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t col = 0;
    buf.clear();
    bool quoted = false;
    bool cr_outside = false;  // the last character taken was a CR outside quotes
    std::size_t i = pos;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n' && !quoted) break;
      cr_outside = false;
      if (c == '"') {
        if (!quoted) {
          quoted = true;
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          buf += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == ',' && !quoted) {
        cell(col++, std::string_view(buf));
        buf.clear();
      } else {
        buf += c;
        cr_outside = c == '\r' && !quoted;
      }
    }
    if (cr_outside) buf.pop_back();
    cell(col, std::string_view(buf));
    std::string_view raw = text.substr(pos, i - pos);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (!end(raw)) return;
    if (i >= text.size()) return;
    pos = i + 1;
  }
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

std::vector<GlossaryImportRow> rows_from_terms(const std::vector<std::string>& terms) {
  std::vector<GlossaryImportRow> rows;
  rows.reserve(terms.size());
  for (const auto& t : terms) rows.push_back(GlossaryImportRow{t, "", "", "", true});
  return rows;
}

std::string extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return {};
  return text::ascii_lower(ext);
}

std::string too_many_rows_text() { return fmt::format("无法读取文件：超过 {} 行的上限", kMaxTableRows); }

std::expected<std::vector<GlossaryImportRow>, std::string> read_text_table(const fs::path& path) {
  auto bytes = core::read_regular_file(path, kMaxTableTextBytes);
  if (!bytes) {
    if (bytes.error() == core::FileReadErrc::kTooLarge) {
      return std::unexpected(fmt::format("无法读取文件：文件超过 {} MiB 的上限", kMaxTableTextBytes >> 20));
    }
    return std::unexpected("无法读取文件：" + core::io_error_text(bytes.error()));
  }
  // Spreadsheet programs on Chinese systems save CSV as GBK by default: say so
  // in the user's words rather than the decoder's.
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8Text));
  const std::string_view body = drop_leading_boms(*bytes);
  if (auto rows = split_glossary_rows(body, kMaxTableRows)) {
    if (rows->size() > kMaxTableRows) return std::unexpected(too_many_rows_text());
    return std::move(*rows);
  }
  auto terms = parse_glossary_term_list(body, kMaxTableRows);
  if (terms.size() > kMaxTableRows) return std::unexpected(too_many_rows_text());
  return rows_from_terms(terms);
}

std::expected<std::vector<GlossaryImportRow>, std::string> read_workbook_table(const fs::path& path,
                                                                               WorkbookFormat format,
                                                                               XlsReaderChild* xls_reader) {
  auto sheet = format == WorkbookFormat::kXls ? read_xls_in_child(path, {}, xls_reader) : read_first_worksheet(path, format);
  if (!sheet) {
    const auto& f = sheet.error();
    switch (f.kind) {
      case WorkbookFailure::Kind::kOpen: return std::unexpected("无法打开表格文件：" + f.reason);
      case WorkbookFailure::Kind::kNoSheet: return std::unexpected(std::string("表格中没有工作表"));
      case WorkbookFailure::Kind::kSheet: return std::unexpected("无法读取工作表「" + f.sheet + "」：" + f.reason);
    }
  }
  std::vector<GlossaryImportRow> rows;
  if (sheet->rows.empty()) return rows;

  // The header row's texts by absolute column (kept sparse: a far-off cell
  // must not cost a column for each position before it).
  std::vector<std::uint32_t> header_columns_at;
  std::vector<std::string> header;
  for (const auto& [col, cell] : sheet->rows.front().cells) {
    header_columns_at.push_back(col);
    header.push_back(glossary_cell_text(cell));
  }

  if (!header_has_term_cell(header)) {
    std::unordered_set<std::string> seen;
    for (const auto& row : sheet->rows) {
      for (const auto& [col, cell] : row.cells) {
        if (cell.kind != WorkbookCell::Kind::kText) continue;
        const std::string_view t = text::trim(cell.text);
        if (t.empty()) continue;
        if (!seen.insert(text::unicode_lower(t)).second) continue;
        rows.push_back(GlossaryImportRow{std::string(t), "", "", "", true});
      }
    }
    return rows;
  }

  // Positions in `header` turned into the sheet's own columns.
  Columns cols = *header_columns(header);
  auto absolute = [&header_columns_at](std::optional<std::size_t>& c) {
    if (c) c = header_columns_at[*c];
  };
  cols.term = header_columns_at[cols.term];
  absolute(cols.aliases);
  absolute(cols.domain);
  absolute(cols.note);
  absolute(cols.hotword);
  for (std::size_t r = 1; r < sheet->rows.size(); ++r) {
    const auto& row = sheet->rows[r];
    auto cell_at = [&row](std::size_t col) -> std::optional<std::string> {
      const auto* cell = row.at(static_cast<std::uint32_t>(col));
      return cell != nullptr ? glossary_cell_text(*cell) : std::string();
    };
    if (auto built = build_row(cols, cell_at)) rows.push_back(std::move(*built));
  }
  return rows;
}

}  // namespace

std::vector<std::string> parse_csv_line(std::string_view line) {
  std::vector<std::string> cells;
  for_each_csv_record(
      line, [&](std::size_t, std::string_view cell) { cells.emplace_back(cell); }, [](std::string_view) { return false; });
  return cells;
}

bool header_has_term_cell(std::span<const std::string> cells) {
  for (const auto& c : cells) {
    if (names_column(text::trim(c), 0)) return true;
  }
  return false;
}

bool parse_hotword_flag_cell(std::string_view cell) {
  const std::string v = text::ascii_lower(text::trim(cell));
  if (v.empty()) return true;
  static constexpr std::array<std::string_view, 7> kOff = {"0", "n", "no", "off", "false", "否", "移出"};
  for (const auto off : kOff) {
    if (v == off) return false;
  }
  return true;
}

std::string glossary_cell_text(const WorkbookCell& cell) {
  switch (cell.kind) {
    case WorkbookCell::Kind::kInt: return std::to_string(cell.integer);
    case WorkbookCell::Kind::kFloat: return format_float(cell.number);
    case WorkbookCell::Kind::kText: return std::string(text::trim(cell.text));
    case WorkbookCell::Kind::kBool: return cell.flag ? "true" : "false";
    default: return {};
  }
}

std::optional<std::vector<GlossaryImportRow>> split_glossary_rows(std::string_view text, std::size_t max_rows) {
  std::optional<std::string_view> header_text;
  for_each_line(text, [&](std::string_view line) {
    if (text::trim(line).empty()) return true;
    header_text = line;
    return false;
  });
  if (!header_text) return std::nullopt;
  // A header of tabs and no comma makes the file tab-separated, one of
  // full-width commas and no comma (typed with a Chinese input method)
  // separated by those; any other is comma-separated.
  const std::string_view sep = [&]() -> std::string_view {
    if (header_text->find(',') != std::string_view::npos) return {};
    for (const std::string_view s : {std::string_view("\t"), std::string_view("\uFF0C")}) {
      if (header_text->find(s) != std::string_view::npos) return s;
    }
    return {};
  }();
  // The header line and everything after it.
  const std::string_view from_header = text.substr(static_cast<std::size_t>(header_text->data() - text.data()));

  std::vector<GlossaryImportRow> rows;
  if (!sep.empty()) {
    HeaderScan scan;
    for_each_split_cell(*header_text, sep, [&](std::size_t col, std::string_view cell) { scan.see(col, cell); });
    const auto cols = scan.columns();
    if (!cols) return std::nullopt;
    RowCells cells(*cols);
    auto cell_at = [&cells](std::size_t col) { return cells.at(col); };
    bool header_seen = false;
    for_each_line(from_header, [&](std::string_view line) {
      if (!header_seen) {
        header_seen = true;
        return true;
      }
      if (text::trim(line).empty()) return true;
      cells.clear();
      for_each_split_cell(line, sep, [&](std::size_t col, std::string_view cell) { cells.see(col, cell); });
      if (auto row = build_row(*cols, cell_at)) rows.push_back(std::move(*row));
      return rows.size() <= max_rows;
    });
    return rows;
  }

  // Comma-separated: records from the header line on, quotes spanning lines.
  HeaderScan scan;
  std::optional<Columns> cols;
  std::optional<RowCells> cells;
  bool header_seen = false;
  for_each_csv_record(
      from_header,
      [&](std::size_t col, std::string_view cell) {
        if (!header_seen) {
          scan.see(col, cell);
        } else {
          cells->see(col, cell);
        }
      },
      [&](std::string_view raw) {
        if (!header_seen) {
          header_seen = true;
          cols = scan.columns();
          if (cols) cells.emplace(*cols);
          return cols.has_value();
        }
        if (!text::trim(raw).empty()) {
          if (auto row = build_row(*cols, [&](std::size_t col) { return cells->at(col); })) {
            rows.push_back(std::move(*row));
          }
        }
        cells->clear();
        return rows.size() <= max_rows;
      });
  if (!cols) return std::nullopt;
  return rows;
}

std::vector<std::string> parse_glossary_term_list(std::string_view raw, std::size_t max_terms) {
  const std::string_view text = drop_leading_boms(raw);
  // CR to LF and no-break space to space, before anything is split.
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized += '\n';
    } else if (text.compare(i, 2, "\xC2\xA0") == 0) {
      normalized += ' ';
      ++i;
    } else {
      normalized += text[i];
    }
  }
  if (normalized.empty()) return {};

  // Candidates are cleaned and taken as they are found; false once full.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto take = [&](std::string_view cand) {
    std::string_view t = text::trim(cand);
    if (t.empty()) return true;
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
      t = text::trim(t.substr(1, t.size() - 2));
      if (t.empty()) return true;
    }
    if (seen.insert(text::unicode_lower(t)).second) out.emplace_back(t);
    return out.size() <= max_terms;
  };

  const bool has_tab = normalized.find('\t') != std::string::npos;
  if (has_tab || normalized.find('\n') != std::string::npos) {
    for_each_line(normalized, [&](std::string_view line) {
      const std::string_view t = text::trim(line);
      if (t.empty()) return true;
      if (!has_tab) return take(t);
      std::size_t start = 0;
      for (;;) {
        const auto tab = t.find('\t', start);
        if (!take(t.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start))) return false;
        if (tab == std::string_view::npos) return true;
        start = tab + 1;
      }
    });
    return out;
  }
  // One line: split at , ， ; ； 、 when any is there.
  static constexpr std::array<std::string_view, 5> kSeparators = {",", "\uFF0C", ";", "\uFF1B", "\u3001"};
  const std::string_view line = normalized;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t len = 0;
    for (const auto sep : kSeparators) {
      if (line.substr(i).starts_with(sep)) {
        len = sep.size();
        break;
      }
    }
    if (len == 0) {
      ++i;
      continue;
    }
    if (!take(line.substr(start, i - start))) return out;
    i += len;
    start = i;
  }
  take(line.substr(start));
  return out;
}

std::expected<std::vector<GlossaryImportRow>, std::string> read_glossary_import_file(const fs::path& path,
                                                                                     XlsReaderChild* xls_reader) {
  const std::string ext = extension_of(path);
  if (ext == "csv" || ext == "tsv" || ext == "txt") return read_text_table(path);
  if (ext == "xlsx" || ext == "xlsm") return read_workbook_table(path, WorkbookFormat::kXlsx, nullptr);
  if (ext == "xls") return read_workbook_table(path, WorkbookFormat::kXls, xls_reader);
  if (ext == "ods") return read_workbook_table(path, WorkbookFormat::kOds, nullptr);
  return std::unexpected("不支持的文件类型 ." + ext + "，请使用 .xlsx、.xls、.csv 或 .tsv");
}

}  // namespace velto::lexicon

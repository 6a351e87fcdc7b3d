#pragma once
// Reading the first worksheet of a user's workbook: Office Open XML (xlsx,
// xlsm) and OpenDocument (ods) on libzip + pugixml, Excel 97-2003 (xls)
// through FreeXL in a child process (lexicon/xls_reader.h). Workbooks are
// untrusted: only a regular file is opened, every decompressed part is
// capped in size and in compression ratio, documents with a DTD or nested
// too deep are refused, and what the sheet holds is capped by what it really
// contains (repeats of empty cells cost nothing, repeats of a value count
// each time).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velto::lexicon {

struct WorkbookCell {
  enum class Kind : std::uint8_t { kEmpty, kInt, kFloat, kText, kBool, kDateTime, kDuration, kError };
  Kind kind = Kind::kEmpty;
  std::int64_t integer = 0;
  double number = 0;
  bool flag = false;
  std::string text;
};

// One used row: its cells that hold a value, by absolute column, ascending.
struct WorksheetRow {
  std::vector<std::pair<std::uint32_t, WorkbookCell>> cells;
  const WorkbookCell* at(std::uint32_t column) const;
};

struct Worksheet {
  std::string name;
  std::vector<WorksheetRow> rows;  // used rows only, top to bottom
};

enum class WorkbookFormat : std::uint8_t { kXlsx, kXls, kOds };

struct WorkbookFailure {
  enum class Kind : std::uint8_t {
    kOpen,     // the workbook cannot be opened, or a cap was exceeded
    kNoSheet,  // it holds no worksheet
    kSheet,    // the first worksheet cannot be read
  };
  Kind kind = Kind::kOpen;
  std::string sheet;   // kSheet: the worksheet's name
  std::string reason;  // the reader's own text
};

// Every limit of the readers, with the refusal it gives (all of them are
// kOpen failures, shown as "无法打开表格文件：{}"):
struct WorkbookLimits {
  // "{part} 解压后超过 256 MiB 的上限，可能是压缩炸弹"
  std::uint64_t max_part_bytes = 256ull << 20;  // any one decompressed part
  // "{part} 的压缩比超过 200:1 的上限，可能是压缩炸弹"
  std::uint64_t max_ratio = 200;  // decompressed : compressed, checked past ratio_floor
  std::uint64_t ratio_floor = 8ull << 20;
  // "有值的单元格超过 2000000 个的上限"
  std::uint64_t max_cells = 2'000'000;  // cells that hold a value, each repeat counted
  // "单元格文字合计超过 256 MiB 的上限"
  std::uint64_t max_text_bytes = 256ull << 20;  // the text of those cells, each repeat counted
  // "有值的行超过 1048576 行的上限"
  std::uint64_t max_rows = 1'048'576;  // rows that hold a value, each repeat counted
  // "{part} 的元素嵌套超过 512 层"
  std::uint64_t max_xml_depth = 512;
  // "{part} 的元素超过 4000000 个的上限" (each element costs memory however short)
  std::uint64_t max_xml_elements = 4'000'000;
};

std::expected<Worksheet, WorkbookFailure> read_first_worksheet(const std::filesystem::path& path,
                                                               WorkbookFormat format,
                                                               const WorkbookLimits& limits = {});

// FreeXL inside this process. Only the reader child runs it (a broken file
// can crash FreeXL); everything else calls read_first_worksheet. The rows
// are handed on one at a time, as they are read (after the sheet's name).
std::expected<void, WorkbookFailure> read_xls_rows(const std::filesystem::path& path, const WorkbookLimits& limits,
                                                   const std::function<void(const std::string&)>& on_sheet,
                                                   const std::function<void(WorksheetRow&)>& on_row);
std::expected<Worksheet, WorkbookFailure> read_xls_in_process(const std::filesystem::path& path,
                                                              const WorkbookLimits& limits = {});

}  // namespace velto::lexicon

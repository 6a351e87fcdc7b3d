#pragma once
// Reading the first worksheet of a user's workbook: Office Open XML (xlsx,
// xlsm) and OpenDocument (ods) on libzip + pugixml, Excel 97-2003 (xls)
// through FreeXL. Workbooks are untrusted: every decompressed part is capped
// in size and in compression ratio, documents with a DTD are refused, and
// only cells that hold a value are kept (repeats of empty cells cost nothing).
#include <cstdint>
#include <expected>
#include <filesystem>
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

struct WorkbookLimits {
  std::uint64_t max_part_bytes = 256ull << 20;  // any one decompressed part
  std::uint64_t max_ratio = 200;                // decompressed : compressed, checked past ratio_floor
  std::uint64_t ratio_floor = 8ull << 20;
  std::uint64_t max_cells = 2'000'000;          // cells that hold a value
};

std::expected<Worksheet, WorkbookFailure> read_first_worksheet(const std::filesystem::path& path,
                                                               WorkbookFormat format,
                                                               const WorkbookLimits& limits = {});

}  // namespace velto::lexicon

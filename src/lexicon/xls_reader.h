#pragma once
// Excel 97-2003 workbooks are read by FreeXL, which is not safe on crafted
// files (it can overrun a buffer, or size a cell table from a claim in the
// file). So FreeXL runs only in a child process: this same executable
// started in its reader mode, limited in address space and time, handing
// the worksheet back on a pipe. A crash or a limit is a refusal like any
// other, and the application goes on.
#include "lexicon/workbook.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velto::lexicon {

// argv[1] of the reader mode: `<exe> --velto-xls-reader <path>`.
inline constexpr std::string_view kXlsReaderFlag = "--velto-xls-reader";

// The child's limits, with the refusal each gives (shown after
// "无法打开表格文件："):
// address space beyond what the program maps at start:
//   FreeXL's own "工作簿所需内存超过读取器的上限", or a crash as below
inline constexpr std::uint64_t kXlsReaderMemoryBytes = 512ull << 20;
// "读取超时（超过 60 秒）"
inline constexpr std::chrono::seconds kXlsReaderTimeLimit{60};
// a crash: "读取器异常终止（信号 N），文件可能已损坏"
// a reply that cannot be decoded: "读取器返回的数据无效"

// Runs the reader mode when argv asks for it and answers its exit code;
// nothing otherwise. Every main that may read a workbook calls it first.
std::optional<int> run_xls_reader_if_asked(int argc, char** argv);

// The first worksheet as read by the reader child, which must be this very
// executable (/proc/self/exe) with run_xls_reader_if_asked in its main.
std::expected<Worksheet, WorkbookFailure> read_xls_in_child(const std::filesystem::path& path,
                                                            const WorkbookLimits& limits = {});

}  // namespace velto::lexicon

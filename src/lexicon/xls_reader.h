#pragma once
// Excel 97-2003 workbooks are read by FreeXL, which is not safe on crafted
// files (it can overrun a buffer, or size a cell table from a claim in the
// file). So FreeXL runs only in a child process: this same executable
// started in its reader mode, limited in address space and time, handing
// the worksheet back on a pipe. A crash or a limit is a refusal like any
// other, and the application goes on.
#include "core/fs_util.h"
#include "core/process.h"
#include "lexicon/workbook.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velto::lexicon {

// argv[1] of the reader mode: `<exe> --velto-xls-reader`; the file to read
// and the sheet limits come on standard input, the sheet goes out on
// standard output as it is read.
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

// A reader child started ahead of need, waiting for its one file: loading
// the application's libraries takes longer than reading most workbooks, so
// the glossary import starts one before it shows the file dialog. Dropping
// it unused ends it.
class XlsReaderChild {
 public:
  static std::expected<XlsReaderChild, std::string> start();
  XlsReaderChild(XlsReaderChild&&) noexcept = default;
  XlsReaderChild& operator=(XlsReaderChild&&) noexcept = default;
  ~XlsReaderChild();

 private:
  friend std::expected<Worksheet, WorkbookFailure> read_xls_in_child(const std::filesystem::path&,
                                                                     const WorkbookLimits&, XlsReaderChild*);
  XlsReaderChild(core::ChildProcess process, core::FileDescriptor request, core::FileDescriptor reply)
      : process_(std::move(process)), request_(std::move(request)), reply_(std::move(reply)) {}
  core::ChildProcess process_;
  core::FileDescriptor request_;  // its standard input
  core::FileDescriptor reply_;    // its standard output
};

// The first worksheet as read by a reader child: `started` when given (it is
// used up), else a new one. The child must be this very executable
// (/proc/self/exe) with run_xls_reader_if_asked in its main.
std::expected<Worksheet, WorkbookFailure> read_xls_in_child(const std::filesystem::path& path,
                                                            const WorkbookLimits& limits = {},
                                                            XlsReaderChild* started = nullptr);

}  // namespace velto::lexicon

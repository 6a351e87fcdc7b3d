#include "lexicon/xls_reader.h"

#include "core/process.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace velto::lexicon {

namespace fs = std::filesystem;

namespace {

using Kind = WorkbookCell::Kind;

// ---- the wire form: a tag, then the sheet or the failure ------------------
// Numbers in this machine's own byte order: both ends are this executable.

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}
  template <typename T>
  void pod(T v) {
    std::fwrite(&v, sizeof v, 1, out_);
  }
  void text(std::string_view s) {
    pod(static_cast<std::uint32_t>(s.size()));
    std::fwrite(s.data(), 1, s.size(), out_);
  }

 private:
  std::FILE* out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <typename T>
  bool pod(T& v) {
    if (in_.size() < sizeof v) return false;
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return true;
  }
  bool text(std::string& s) {
    std::uint32_t n = 0;
    if (!pod(n) || in_.size() < n) return false;
    s.assign(in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

constexpr char kSheetTag = 'S';
constexpr char kFailureTag = 'F';

void write_sheet(Writer& w, const Worksheet& sheet) {
  w.pod(kSheetTag);
  w.text(sheet.name);
  w.pod(static_cast<std::uint64_t>(sheet.rows.size()));
  for (const auto& row : sheet.rows) {
    w.pod(static_cast<std::uint32_t>(row.cells.size()));
    for (const auto& [col, cell] : row.cells) {
      w.pod(col);
      w.pod(static_cast<std::uint8_t>(cell.kind));
      switch (cell.kind) {
        case Kind::kInt: w.pod(cell.integer); break;
        case Kind::kFloat: w.pod(cell.number); break;
        case Kind::kBool: w.pod(static_cast<std::uint8_t>(cell.flag)); break;
        case Kind::kText:
        case Kind::kError: w.text(cell.text); break;
        default: break;
      }
    }
  }
}

void write_failure(Writer& w, const WorkbookFailure& f) {
  w.pod(kFailureTag);
  w.pod(static_cast<std::uint8_t>(f.kind));
  w.text(f.sheet);
  w.text(f.reason);
}

std::optional<std::expected<Worksheet, WorkbookFailure>> decode(std::string_view bytes) {
  Reader r(bytes);
  char tag = 0;
  if (!r.pod(tag)) return std::nullopt;
  if (tag == kFailureTag) {
    std::uint8_t kind = 0;
    WorkbookFailure f;
    if (!r.pod(kind) || kind > static_cast<std::uint8_t>(WorkbookFailure::Kind::kSheet) || !r.text(f.sheet) ||
        !r.text(f.reason) || !r.done()) {
      return std::nullopt;
    }
    f.kind = static_cast<WorkbookFailure::Kind>(kind);
    return std::unexpected(std::move(f));
  }
  if (tag != kSheetTag) return std::nullopt;
  Worksheet sheet;
  std::uint64_t rows = 0;
  if (!r.text(sheet.name) || !r.pod(rows)) return std::nullopt;
  for (std::uint64_t i = 0; i < rows; ++i) {
    std::uint32_t cells = 0;
    if (!r.pod(cells)) return std::nullopt;
    WorksheetRow row;
    for (std::uint32_t k = 0; k < cells; ++k) {
      std::uint32_t col = 0;
      std::uint8_t kind = 0;
      if (!r.pod(col) || !r.pod(kind) || kind > static_cast<std::uint8_t>(Kind::kError)) return std::nullopt;
      WorkbookCell cell;
      cell.kind = static_cast<Kind>(kind);
      bool ok = true;
      switch (cell.kind) {
        case Kind::kInt: ok = r.pod(cell.integer); break;
        case Kind::kFloat: ok = r.pod(cell.number); break;
        case Kind::kBool: {
          std::uint8_t flag = 0;
          ok = r.pod(flag);
          cell.flag = flag != 0;
          break;
        }
        case Kind::kText:
        case Kind::kError: ok = r.text(cell.text); break;
        default: break;
      }
      if (!ok) return std::nullopt;
      row.cells.emplace_back(col, std::move(cell));
    }
    sheet.rows.push_back(std::move(row));
  }
  if (!r.done()) return std::nullopt;
  return sheet;
}

// ---- the child -------------------------------------------------------------

// What the process maps before it reads anything (libraries, stacks): the
// address-space limit is that plus the reader's own allowance.
std::uint64_t mapped_bytes_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void limit_self() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const rlim_t cpu = static_cast<rlim_t>(kXlsReaderTimeLimit.count());
  const rlimit cpu_limit{cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &cpu_limit);
  const rlim_t as = static_cast<rlim_t>(mapped_bytes_now() + kXlsReaderMemoryBytes);
  const rlimit as_limit{as, as};
  ::setrlimit(RLIMIT_AS, &as_limit);
}

std::uint64_t number_arg(const char* text, std::uint64_t fallback) {
  std::uint64_t v = 0;
  const std::string_view s(text);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : fallback;
}

int run_reader(int argc, char** argv) {
  limit_self();
  if (argc < 3) return 2;
  WorkbookLimits limits;
  if (argc >= 6) {
    limits.max_cells = number_arg(argv[3], limits.max_cells);
    limits.max_text_bytes = number_arg(argv[4], limits.max_text_bytes);
    limits.max_rows = number_arg(argv[5], limits.max_rows);
  }
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  Writer w(stdout);
  try {
    auto sheet = read_xls_in_process(argv[2], limits);
    if (sheet) {
      write_sheet(w, *sheet);
    } else {
      write_failure(w, sheet.error());
    }
  } catch (const std::bad_alloc&) {
    write_failure(w, WorkbookFailure{WorkbookFailure::Kind::kOpen, "", "工作簿所需内存超过读取器的上限"});
  }
  return std::fflush(stdout) == 0 ? 0 : 3;
}

WorkbookFailure open_failure(std::string reason) {
  return WorkbookFailure{WorkbookFailure::Kind::kOpen, "", std::move(reason)};
}

}  // namespace

std::optional<int> run_xls_reader_if_asked(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != kXlsReaderFlag) return std::nullopt;
  return run_reader(argc, argv);
}

std::expected<Worksheet, WorkbookFailure> read_xls_in_child(const fs::path& path, const WorkbookLimits& limits) {
  core::ProcessOptions o;
  o.argv = {"/proc/self/exe", std::string(kXlsReaderFlag), path.string(), std::to_string(limits.max_cells),
            std::to_string(limits.max_text_bytes), std::to_string(limits.max_rows)};
  // The CPU limit ends a busy child; the deadline one that waits.
  o.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kXlsReaderTimeLimit) + std::chrono::seconds(5);
  // Every cell costs at most its column, kind and text length beside its text.
  o.max_output_bytes = static_cast<std::size_t>(limits.max_text_bytes + limits.max_cells * 16 +
                                                limits.max_rows * 4 + (1u << 20));
  auto run = core::run_process(o);
  if (!run) return std::unexpected(open_failure("无法启动读取器：" + run.error()));
  const auto timeout_text = fmt::format("读取超时（超过 {} 秒）", kXlsReaderTimeLimit.count());
  if (run->timed_out || run->term_signal == SIGXCPU) return std::unexpected(open_failure(timeout_text));
  if (run->term_signal != 0) {
    return std::unexpected(open_failure(fmt::format("读取器异常终止（信号 {}），文件可能已损坏", run->term_signal)));
  }
  if (run->exit_code != 0) {
    return std::unexpected(open_failure(fmt::format("读取器异常终止（退出码 {}）", run->exit_code)));
  }
  auto decoded = decode(run->out);
  if (!decoded) return std::unexpected(open_failure("读取器返回的数据无效"));
  return std::move(*decoded);
}

}  // namespace velto::lexicon

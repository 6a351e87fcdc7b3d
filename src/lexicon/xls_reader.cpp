/*
 * Reads a worksheet through a child process and turns what goes wrong there into a
 * WorkbookFailure. The parent starts the child, writes one request, closes that pipe and feeds the
 * reply to StreamDecoder until end of file. The child, entered through run_xls_reader_if_asked,
 * limits itself before it reads the request, then sends what read_xls_rows hands to its callbacks
 * through Writer. The writing and reading functions share one layout without a version number, so
 * a change to a record must be made on both sides.
 */
#include "lexicon/xls_reader.h"

#include "core/process.h"

#include "core/fs_util.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// ---- the wire form: records, streamed as the child reads ------------------
// 'N' the sheet's name, then 'R' one row each, then 'E' (done) or 'F' (a
// failure, possibly after rows). Numbers in this machine's own byte order:
// both ends are this executable.

constexpr char kNameTag = 'N';
constexpr char kRowTag = 'R';
constexpr char kEndTag = 'E';
constexpr char kFailureTag = 'F';

// Records gathered and written to standard output in large writes.
class Writer {
 public:
  ~Writer() { flush(); }
  // Copies the value's bytes as they lie in memory. The reader must ask for the same type: a
  // 4-byte number read back as 8 bytes would shift everything after it.
  template <typename T>
  void pod(T v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view s) {
    pod(static_cast<std::uint32_t>(s.size()));
    buf_.append(s);
  }
  void record_done() {
    if (buf_.size() >= (256u << 10)) flush();
  }
  bool flush() {
    std::size_t off = 0;
    while (off < buf_.size()) {
      const ssize_t n = ::write(1, buf_.data() + off, buf_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A failed write is remembered: later flushes still return false, and run_reader turns
        // that into exit code 3.
        ok_ = false;
        break;
      }
      off += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return ok_;
  }

 private:
  std::string buf_;
  bool ok_ = true;
};

// Takes values off the front of a view it does not own. A failed read may already have consumed a
// part, such as a text's length, so the caller must start again from the record's tag with a new
// Reader.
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
  std::size_t left() const { return in_.size(); }

 private:
  std::string_view in_;
};

void write_row(Writer& w, const WorksheetRow& row) {
  w.pod(kRowTag);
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
  w.record_done();
}

void write_failure(Writer& w, const WorkbookFailure& f) {
  w.pod(kFailureTag);
  w.pod(static_cast<std::uint8_t>(f.kind));
  w.text(f.sheet);
  w.text(f.reason);
}

// One row record after its tag; false when incomplete or malformed.
bool read_row(Reader& r, WorksheetRow& row, bool& malformed) {
  std::uint32_t cells = 0;
  if (!r.pod(cells)) return false;
  // The count is only a claim in the stream; capping the reservation at 1024 keeps a huge one from
  // allocating ahead of the cells that really arrive.
  row.cells.reserve(std::min<std::uint32_t>(cells, 1024));
  for (std::uint32_t k = 0; k < cells; ++k) {
    std::uint32_t col = 0;
    std::uint8_t kind = 0;
    if (!r.pod(col) || !r.pod(kind)) return false;
    // Sets apart a kind that no further bytes can make valid from a record that is merely
    // incomplete.
    if (kind > static_cast<std::uint8_t>(Kind::kError)) {
      malformed = true;
      return false;
    }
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
    if (!ok) return false;
    row.cells.emplace_back(col, std::move(cell));
  }
  return true;
}

// Builds the worksheet from the child's records as they arrive, so the
// parent's work overlaps the child's reading.
class StreamDecoder {
 public:
  // Decodes as many whole records as the buffer holds. pos_ moves only past a complete record; one
  // cut off by the end of the data is parsed again from its tag on the next call. With 'N', the
  // length 5 and 3 bytes of text present, text() fails, pos_ stays at the 'N', and the name is
  // read once the other 2 bytes come.
  void feed(std::string_view data) {
    buf_.append(data);
    while (!done() && !malformed_) {
      Reader r(std::string_view(buf_).substr(pos_));
      char tag = 0;
      if (!r.pod(tag)) break;
      bool complete = false;
      if (tag == kNameTag) {
        complete = r.text(sheet_.name);
      } else if (tag == kRowTag) {
        WorksheetRow row;
        complete = read_row(r, row, malformed_);
        if (complete) sheet_.rows.push_back(std::move(row));
      } else if (tag == kEndTag) {
        complete = ended_ = true;
      } else if (tag == kFailureTag) {
        std::uint8_t kind = 0;
        WorkbookFailure f;
        complete = r.pod(kind) && r.text(f.sheet) && r.text(f.reason);
        if (complete) {
          if (kind > static_cast<std::uint8_t>(WorkbookFailure::Kind::kSheet)) {
            malformed_ = true;
            break;
          }
          f.kind = static_cast<WorkbookFailure::Kind>(kind);
          failure_ = std::move(f);
        }
      } else {
        malformed_ = true;
      }
      if (!complete) break;
      pos_ = buf_.size() - r.left();
    }
    // Consumed bytes are dropped only once they exceed 1 MiB, so the unread tail is not moved
    // forward on every call.
    if (pos_ > (1u << 20)) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
  }
  bool done() const { return ended_ || failure_.has_value(); }
  // The outcome once the stream has ended; nothing when it is not a whole one.
  std::optional<std::expected<Worksheet, WorkbookFailure>> result() {
    // Unread bytes mean a record cut short or data after the final record, since feed stops at 'E'
    // or 'F'. Rows that came before a failure record are not returned.
    if (malformed_ || pos_ != buf_.size()) return std::nullopt;
    if (failure_) return std::unexpected(std::move(*failure_));
    if (!ended_) return std::nullopt;
    return std::move(sheet_);
  }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
  Worksheet sheet_;
  std::optional<WorkbookFailure> failure_;
  bool ended_ = false;
  bool malformed_ = false;
};

// ---- the child -------------------------------------------------------------

// What the process maps before it reads anything (libraries, stacks): the
// address-space limit is that plus the reader's own allowance.
std::uint64_t mapped_bytes_now() {
  // The first number in statm is the total mapped size in pages. If it cannot be read, pages stays
  // 0 and the limit is the reader's allowance alone.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void limit_self() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const rlim_t cpu = static_cast<rlim_t>(kXlsReaderTimeLimit.count());
  // Past the soft limit of 60 seconds the kernel sends SIGXCPU, which the parent reports as a
  // timeout; the hard limit of 61 kills a child that outlives it.
  const rlimit cpu_limit{cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &cpu_limit);
  const rlim_t as = static_cast<rlim_t>(mapped_bytes_now() + kXlsReaderMemoryBytes);
  const rlimit as_limit{as, as};
  ::setrlimit(RLIMIT_AS, &as_limit);
}

bool read_exactly(int fd, void* out, std::size_t n) {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The request on the child's standard input: the path, then the limits.
std::string request_bytes(const fs::path& path, const WorkbookLimits& limits) {
  // A path of six bytes gives 4 + 6 + 24 = 34 bytes. run_reader reads the fields back in this same
  // order.
  std::string out;
  const std::string p = path.string();
  const auto u32 = static_cast<std::uint32_t>(p.size());
  out.append(reinterpret_cast<const char*>(&u32), sizeof u32);
  out += p;
  for (const std::uint64_t v : {limits.max_cells, limits.max_text_bytes, limits.max_rows}) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return out;
}

int run_reader() {
  limit_self();
  std::uint32_t length = 0;
  // No request (the parent dropped a child it did not need): nothing to do.
  if (!read_exactly(0, &length, sizeof length)) return 0;
  if (length > (1u << 16)) return 2;
  std::string path(length, '\0');
  WorkbookLimits limits;
  if (!read_exactly(0, path.data(), length) || !read_exactly(0, &limits.max_cells, sizeof limits.max_cells) ||
      !read_exactly(0, &limits.max_text_bytes, sizeof limits.max_text_bytes) ||
      !read_exactly(0, &limits.max_rows, sizeof limits.max_rows)) {
    return 2;
  }
  Writer w;
  try {
    auto read = read_xls_rows(
        path, limits,
        [&w](const std::string& name) {
          w.pod(kNameTag);
          w.text(name);
        },
        [&w](WorksheetRow& row) { write_row(w, row); });
    if (read) {
      w.pod(kEndTag);
    } else {
      write_failure(w, read.error());
    }
  } catch (const std::bad_alloc&) {
    // A C++ allocation refused under the address-space limit arrives here and is sent as a failure
    // record with a reason, instead of ending the child as a crash.
    write_failure(w, WorkbookFailure{WorkbookFailure::Kind::kOpen, "", "工作簿所需内存超过读取器的上限"});
  }
  // A refused workbook also ends with 0: the parent looks at the exit code first, and a non-zero
  // one would hide the reason in the failure record.
  return w.flush() ? 0 : 3;
}

WorkbookFailure open_failure(std::string reason) {
  return WorkbookFailure{WorkbookFailure::Kind::kOpen, "", std::move(reason)};
}

}  // namespace

std::optional<int> run_xls_reader_if_asked(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != kXlsReaderFlag) return std::nullopt;
  return run_reader();
}

std::expected<XlsReaderChild, std::string> XlsReaderChild::start() {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  core::FileDescriptor request(in[1]), child_in(in[0]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // The child's ends close in the parent when start returns. A write end kept open here would stop
  // read_xls_in_child from ever seeing end of file.
  core::FileDescriptor reply(out[0]), child_out(out[1]);
  // A larger pipe lets the child run ahead of the decoding.
  ::fcntl(child_out.get(), F_SETPIPE_SZ, 1 << 20);
  core::ProcessOptions o;
  o.argv = {"/proc/self/exe", std::string(kXlsReaderFlag)};
  auto child = core::ChildProcess::start(o, child_out.get(), -1, child_in.get());
  if (!child) return std::unexpected(child.error());
  return XlsReaderChild(std::move(*child), std::move(request), std::move(reply));
}

XlsReaderChild::~XlsReaderChild() {
  // Its standard input closes with `request_`: an unused child ends by
  // itself, and the process handle reaps it.
  request_ = core::FileDescriptor();
  reply_ = core::FileDescriptor();
}

std::expected<Worksheet, WorkbookFailure> read_xls_in_child(const fs::path& path, const WorkbookLimits& limits,
                                                            XlsReaderChild* started) {
  std::optional<XlsReaderChild> own;
  if (started == nullptr) {
    auto made = XlsReaderChild::start();
    if (!made) return std::unexpected(open_failure("无法启动读取器：" + made.error()));
    own.emplace(std::move(*made));
    started = &*own;
  }
  // Taken over whether or not the read succeeds, so the caller's handle cannot serve a second
  // file.
  XlsReaderChild child = std::move(*started);
  const auto timeout_text = fmt::format("读取超时（超过 {} 秒）", kXlsReaderTimeLimit.count());
  // A child that died before the request (or cannot take it) is a crash like any other.
  ::signal(SIGPIPE, SIG_IGN);
  (void)write_all(child.request_.get(), request_bytes(path, limits));
  // If the request was cut short, the child now meets end of file and read_exactly returns false
  // instead of waiting for the rest.
  child.request_ = core::FileDescriptor();

  // Every cell costs at most its column, kind and text length beside its text.
  const std::uint64_t max_bytes = limits.max_text_bytes + limits.max_cells * 16 + limits.max_rows * 8 + (1u << 20);
  // The CPU limit ends a busy child; this deadline one that waits.
  const auto deadline = std::chrono::steady_clock::now() + kXlsReaderTimeLimit + std::chrono::seconds(5);
  StreamDecoder decoder;
  // Checked against max_bytes to bound what the decoder can be made to hold. A row's tag and count
  // take 5 of the 8 bytes allowed for it; the extra 1 MiB leaves room for the name and the closing
  // record.
  std::uint64_t received = 0;
  std::vector<char> buf(1u << 16);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child.process_.terminate(std::chrono::milliseconds(0));
      return std::unexpected(open_failure(timeout_text));
    }
    pollfd p{child.reply_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // A hang-up without data also wakes poll; read then returns 0 and the loop ends. That alone is
    // not success: the exit status and the records are still to be judged.
    const ssize_t n = ::read(child.reply_.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received += static_cast<std::uint64_t>(n);
    if (received > max_bytes) {
      child.process_.terminate(std::chrono::milliseconds(0));
      return std::unexpected(open_failure("读取器返回的数据无效"));
    }
    decoder.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const auto status =
      child.process_.wait_for(std::max(left, std::chrono::milliseconds(1)), std::chrono::milliseconds(1));
  if (!status) {
    child.process_.terminate(std::chrono::milliseconds(0));
    return std::unexpected(open_failure(timeout_text));
  }
  // The status comes before the records, so a child that crashed after sending some rows is
  // reported as a crash, not as invalid data.
  if (WIFSIGNALED(*status)) {
    const int sig = WTERMSIG(*status);
    if (sig == SIGXCPU) return std::unexpected(open_failure(timeout_text));
    return std::unexpected(open_failure(fmt::format("读取器异常终止（信号 {}），文件可能已损坏", sig)));
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
    return std::unexpected(open_failure(fmt::format("读取器异常终止（退出码 {}）", WEXITSTATUS(*status))));
  }
  auto decoded = decoder.result();
  // Exit code 0 is not enough: a child that met end of file before any request also returns 0, and
  // then there is no end record.
  if (!decoded) return std::unexpected(open_failure("读取器返回的数据无效"));
  return std::move(*decoded);
}

}  // namespace velto::lexicon

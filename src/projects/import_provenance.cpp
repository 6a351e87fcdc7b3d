/*
 * Measures, hashes and copies the files an import works from. import_provenance_of gathers path,
 * size, time and hash into one record, and can take the hash that copy_source_file has already
 * computed. The copy reads each chunk once into a HashPipe buffer, publishes it to the hashing
 * thread and writes the same buffer to a temporary file, which gets its final name only after the
 * last byte, the permission bits and the close have succeeded. System errors are turned into the
 * front end's texts on the way out.
 */
#include "projects/import_provenance.h"

#include "core/fs_util.h"
#include "core/sha256.h"
#include "core/staged_files.h"
#include "core/text.h"
#include "core/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashChunk = 1 << 20;

constexpr const char* kPermissionAdvice =
    "。权限不足（os error 13），请确认源文件可读、项目目录可写；若音频来自外部磁盘/受保护目录，请为应用授予文件访问权限。";

using core::Sha256;

// Call it directly after the failing system call, since any later call may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Owns one descriptor and closes it on every return path. It cannot be copied, as two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it
  // again. The copy uses this to see the result of close().
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// read() until the buffer is full or the file ends; -1 on error.
ssize_t read_full(int fd, unsigned char* buf, std::size_t cap) {
  // A single read() may return less than asked for. Looping here means that a short count marks
  // the end of the file and 0 means nothing was left.
  std::size_t got = 0;
  while (got < cap) {
    const ssize_t n = ::read(fd, buf + got, cap - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool write_full(int fd, const unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  // write() may accept only part of the buffer, so the loop goes on from the first byte not yet
  // taken.
  while (done < n) {
    const ssize_t w = ::write(fd, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Chunks move from the reading thread to the hashing thread through a ring of
// buffers; a buffer is reused only after both the write and the hash are done.
class HashPipe {
 public:
  static constexpr std::size_t kBuffers = 8;
  static constexpr std::size_t kChunk = 1 << 20;

  // The buffers take 8 MiB in all. The thread starts in the constructor body, after all members
  // are initialised, because run() uses the mutex, the condition and the counters at once.
  HashPipe() : storage_(new unsigned char[kBuffers * kChunk]) {
    worker_ = std::jthread([this] { run(); });
  }
  ~HashPipe() { finish(); }

  // Waits for a buffer the hasher no longer needs.
  unsigned char* acquire() {
    std::unique_lock lock(mu_);
    // The counters only grow, and their difference is the number of chunks still to be hashed.
    // With produced_ 8 and hashed_ 0 the ring is full and the reader waits; once hashed_ is 1,
    // slot 8 % 8 = 0 is free and is handed out again.
    cv_.wait(lock, [&] { return produced_ - hashed_ < kBuffers; });
    return slot(produced_);
  }
  void publish(std::size_t len) {
    {
      std::lock_guard lock(mu_);
      // The length is stored before the counter moves, both under the lock, so the hasher never
      // sees a chunk without its length. After this call the buffer may only be read.
      lens_[produced_ % kBuffers] = len;
      ++produced_;
    }
    cv_.notify_all();
  }
  // Ends the stream and returns the digest. A later call, such as the one from the destructor,
  // finds closed_ set and returns the stored value.
  std::string finish() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return digest_;
      closed_ = true;
    }
    cv_.notify_all();
    // The worker writes digest_ without the lock as its last act; joining first is what makes
    // reading it here well defined.
    if (worker_.joinable()) worker_.join();
    return digest_;
  }

 private:
  unsigned char* slot(std::size_t i) { return storage_.get() + (i % kBuffers) * kChunk; }
  void run() {
    Sha256 sha;
    std::size_t next = 0;
    for (;;) {
      std::size_t len = 0;
      {
        std::unique_lock lock(mu_);
        // Closing does not cut the work short: chunks already published are hashed before the loop
        // ends.
        cv_.wait(lock, [&] { return produced_ > next || closed_; });
        if (produced_ == next) break;  // closed and drained
        len = lens_[next % kBuffers];
      }
      // Hashing runs without the lock so that the reader can go on filling other buffers. This
      // slot cannot be refilled meanwhile, as hashed_ moves only afterwards.
      sha.update(slot(next), len);
      {
        std::lock_guard lock(mu_);
        hashed_ = ++next;
      }
      cv_.notify_all();
    }
    digest_ = sha.hex();
  }

  std::unique_ptr<unsigned char[]> storage_;
  std::array<std::size_t, kBuffers> lens_{};
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t produced_ = 0;
  std::size_t hashed_ = 0;
  bool closed_ = false;
  std::string digest_;
  std::jthread worker_;
};

std::string copy_failure(const std::error_code& ec, const fs::path& source, const fs::path& dest) {
  std::string msg = fmt::format("导入音频失败: {} (source: {}, dest: {})", core::io_error_text(ec), source.string(),
                                dest.string());
  // The advice fits only refused access; other errors, such as a full disk, keep the plain text.
  if (ec.value() == EACCES || ec.value() == EPERM) msg += kPermissionAdvice;
  return msg;
}

}  // namespace

bool is_existing_file(const fs::path& path) {
  // The error_code form reports a missing or unreachable path as false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string canonical_source_path(std::string_view path) {
  // Resolving links and relative parts gives one file one spelling, which the duplicate check
  // relies on when it compares paths as text.
  auto canon = core::canonical_path(fs::path(std::string(path)));
  if (!canon) return std::string(text::trim(path));
  return text::to_valid_utf8(canon->string());
}

std::expected<SizeAndModified, std::string> source_size_and_modified_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("读取文件失败: " + core::io_error_text(last_error()));
  if (st.st_mtim.tv_sec < 0) {
    return std::unexpected(std::string("读取文件时间失败: second time provided was later than self"));
  }
  // Whole milliseconds, the rest cut off: 1700000000 s and 123456789 ns become 1700000000123.
  return SizeAndModified{static_cast<std::int64_t>(st.st_size),
                         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000};
}

std::expected<std::string, std::string> content_sha256_hex(const fs::path& path) {
  // An upload hashed as it arrived is not read again.
  if (auto staged = core::staged_file_sha256(path)) return *staged;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected("读取文件失败: " + core::io_error_text(last_error()));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kHashChunk]);
  Sha256 sha;
  for (;;) {
    const ssize_t n = read_full(fd.get(), buf.get(), kHashChunk);
    if (n < 0) return std::unexpected("读取文件失败: " + core::io_error_text(last_error()));
    if (n == 0) break;
    sha.update(buf.get(), static_cast<std::size_t>(n));
  }
  return sha.hex();
}

std::string segments_sha256_hex(const std::vector<ParsedSegment>& segments) {
  Sha256 sha;
  std::string part;
  for (const auto& s : segments) {
    part.clear();
    // Segment 1 from 0 to 2.5 with the text "hi" is hashed as "1|0.000000|2.500000|hi", a line
    // break, "---" and a line break. Any change to this form makes the segment hashes already
    // stored in the database stop matching.
    fmt::format_to(std::back_inserter(part), "{}|{:.6f}|{:.6f}|", s.idx, s.start_sec, s.end_sec);
    sha.update(part);
    sha.update(s.text);
    sha.update(std::string_view("\n---\n"));
  }
  return sha.hex();
}

std::expected<ImportProvenance, std::string> import_provenance_of(std::string_view source,
                                                                  const std::optional<std::string>& known_sha256) {
  const fs::path path{std::string(source)};
  if (!is_existing_file(path)) return std::unexpected("源文件不存在: " + std::string(source));
  auto measured = source_size_and_modified_ms(path);
  if (!measured) return std::unexpected(measured.error());
  ImportProvenance p;
  p.size = measured->size;
  p.modified_ms = measured->modified_ms;
  p.source_path = canonical_source_path(source);
  if (known_sha256) {
    // The given hash is taken as it is, without a look at the file; the size and time above are
    // still measured afresh.
    p.content_sha256 = *known_sha256;
  } else {
    auto hash = content_sha256_hex(path);
    if (!hash) return std::unexpected(hash.error());
    p.content_sha256 = std::move(*hash);
  }
  return p;
}

std::expected<CopiedSource, std::string> copy_source_file(const fs::path& source, const fs::path& dest) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(copy_failure(last_error(), source, dest));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(copy_failure(last_error(), source, dest));
  // open() for reading succeeds on a folder, so the case is caught here, before a temporary file
  // exists.
  if (S_ISDIR(st.st_mode)) return std::unexpected(copy_failure(std::make_error_code(std::errc::is_a_directory), source, dest));
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The temporary file sits in the destination's folder so that the rename stays within one file
  // system. For "a.wav" the name looks like ".a.wav.1b2c3d4e.part".
  const fs::path temp = dest.parent_path() / ("." + dest.filename().string() + "." + new_uuid_v4().substr(0, 8) + ".part");
  // O_EXCL refuses a name already in use, so no existing file is opened or cut short. Mode 0600
  // keeps the half-written copy private to the user until the source's bits are applied.
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::unexpected(copy_failure(last_error(), source, dest));
  auto fail = [&](const std::error_code& ec) {
    ::close(out.release());
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(copy_failure(ec, source, dest));
  };

  HashPipe pipe;
  std::uint64_t total = 0;
  for (;;) {
    unsigned char* buf = pipe.acquire();
    const ssize_t n = read_full(in.get(), buf, HashPipe::kChunk);
    if (n < 0) {
      // The error is saved first, because finish() takes locks and joins a thread, which may
      // change errno.
      const auto ec = last_error();
      pipe.finish();
      return fail(ec);
    }
    if (n == 0) break;
    pipe.publish(static_cast<std::size_t>(n));
    // The hasher may be reading this buffer at the same moment; that works because both sides only
    // read it. The next acquire() comes after the write has returned.
    if (!write_full(out.get(), buf, static_cast<std::size_t>(n))) {
      const auto ec = last_error();
      pipe.finish();
      return fail(ec);
    }
    total += static_cast<std::uint64_t>(n);
  }
  CopiedSource result{total, pipe.finish()};
  // Only the nine permission bits are carried over; set-user-id, set-group-id and sticky bits are
  // masked off.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return fail(last_error());
  // Some file systems report a failed write only at close, so the result is checked before the
  // file gets its final name.
  if (::close(out.release()) != 0) return fail(last_error());
  std::error_code ec;
  fs::rename(temp, dest, ec);
  if (ec) {
    fs::remove(temp, ec);
    return std::unexpected(copy_failure(ec, source, dest));
  }
  return result;
}

}  // namespace velto::projects

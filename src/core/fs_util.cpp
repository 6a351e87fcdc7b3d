/*
 * Wraps system and std::filesystem calls so that their failures come back as error codes. Both
 * whole-file writers go through write_temp_beside, which leaves a complete, synced temporary in
 * the target's own folder; they differ in the last step, a rename that replaces or a move that
 * refuses a taken name. Capped reads go through open_regular_file, which checks the descriptor it
 * has already opened, and FileDescriptor closes it on every return. Where cleanup follows a
 * failure, errno is captured first, because close and unlink may overwrite it.
 */
#include "core/fs_util.h"

#include "core/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace velto::core {

namespace fs = std::filesystem;

std::string io_error_text(const std::error_code& ec) {
  // Only these two categories carry errno numbers. Without the test, kTooLarge (value 2) would
  // read as "os error 2", which is ENOENT.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

// Purely lexical: links and ".." are not resolved, so the answer speaks of real locations only
// when both paths are canonical. "/srv/app2" is not within "/srv/app", because the components
// "app2" and "app" differ.
bool path_is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::expected<fs::path, std::error_code> canonical_path(const fs::path& p) {
  std::error_code ec;
  // Every component must exist: a missing file is an error here, not a path tidied up as text.
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::unexpected(ec);
  return c;
}

namespace {

// Call it directly after the failing call; any system call in between may change errno.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Creates a fresh temporary file beside `target` holding `data`, synced.
std::expected<fs::path, std::error_code> write_temp_beside(const fs::path& target, std::string_view data,
                                                           unsigned mode) {
  // The same folder means the same file system, which a later rename or hard link needs.
  // "notes.txt" gets a name like ".notes.txt.<uuid>.tmp".
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + new_uuid_v4() + ".tmp");
  // O_EXCL refuses a name that exists, even a dangling link, so no other file is written through.
  // The process umask still narrows `mode`.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  std::size_t off = 0;
  while (off < data.size()) {
    // A write may take fewer bytes than asked: if 60 of 100 are taken, the next round offers the
    // 40 from offset 60.
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(ec);
    }
    off += static_cast<std::size_t>(n);
  }
  // Synced before the caller gives the file its final name, so that after a crash the name does
  // not stand for data that was never stored.
  if (::fsync(fd) != 0) {
    const std::error_code ec = last_error();
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  // Some file systems report a delayed write error only at close, so a failure here counts as a
  // failed write.
  if (::close(fd) != 0) {
    const std::error_code ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  return tmp;
}

}  // namespace

std::expected<void, std::error_code> write_file_atomic(const fs::path& target, std::string_view data, unsigned mode) {
  auto tmp = write_temp_beside(target, data, mode);
  if (!tmp) return std::unexpected(tmp.error());
  std::error_code ec;
  // A link at `target` is itself replaced; the file it points to stays as it was.
  fs::rename(*tmp, target, ec);
  if (ec) {
    ::unlink(tmp->c_str());
    return std::unexpected(ec);
  }
  return {};
}

std::expected<void, std::error_code> write_file_new(const fs::path& target, std::string_view data, unsigned mode) {
  auto tmp = write_temp_beside(target, data, mode);
  if (!tmp) return std::unexpected(tmp.error());
  // The kernel tests the name and moves the file in one step, leaving no gap in which another
  // process could create `target`.
  if (::renameat2(AT_FDCWD, tmp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  std::error_code ec = last_error();
  // File systems without the flag: a hard link fails just the same when the
  // name is taken, and the temporary name is dropped afterwards.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    if (::link(tmp->c_str(), target.c_str()) == 0) {
      ::unlink(tmp->c_str());
      return {};
    }
    // The link's own error, such as EEXIST, tells the caller more than "flag not supported".
    ec = last_error();
  }
  ::unlink(tmp->c_str());
  return std::unexpected(ec);
}

std::expected<std::string, std::error_code> read_file_text(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  for (;;) {
    // Opening a folder read-only succeeds on Linux; this read is what then fails with EISDIR.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

class FileReadCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "velto.file_read"; }
  std::string message(int v) const override {
    switch (static_cast<FileReadErrc>(v)) {
      case FileReadErrc::kNotRegularFile: return "不是普通文件";
      case FileReadErrc::kTooLarge: return "文件超过读取上限";
    }
    // Reached for a number outside the enum, since an error_code can hold any int.
    return "file read error";
  }
};

}  // namespace

const std::error_category& file_read_category() {
  // Error categories are compared by address, so a single instance must serve all codes.
  static const FileReadCategory category;
  return category;
}

std::error_code make_error_code(FileReadErrc e) { return {static_cast<int>(e), file_read_category()}; }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
  // On self-move, closing first would leave the object holding a closed descriptor number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileDescriptor, std::error_code> open_regular_file(const fs::path& p) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
  FileDescriptor fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st{};
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(S_ISDIR(st.st_mode) ? std::error_code(EISDIR, std::system_category())
                                               : make_error_code(FileReadErrc::kNotRegularFile));
  }
  // The flag was needed for the open alone; callers get a descriptor in ordinary blocking mode.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::error_code> read_regular_file(const fs::path& p, std::uint64_t max_bytes) {
  auto fd = open_regular_file(p);
  if (!fd) return std::unexpected(fd.error());
  struct stat st{};
  // Refuses early, before reading anything. If fstat fails, `st` stays zeroed, nothing is reserved
  // below, and the loop alone enforces the cap.
  if (::fstat(fd->get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return std::unexpected(make_error_code(FileReadErrc::kTooLarge));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // The file may grow while it is read. With a cap of 100000, 65536 bytes held and 34464 more
    // are accepted; 34465 more are refused.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return std::unexpected(make_error_code(FileReadErrc::kTooLarge));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // Other errors, EEXIST among them, are final. The fallback serves files only, as Linux refuses
  // hard links to folders.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::system_category()};
  // A file system without the flag: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  ::unlink(from.c_str());
  return {};
}

std::expected<fs::path, std::error_code> make_private_temp_dir(const fs::path& parent, std::string_view prefix) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(ec);
  // mkdtemp writes the chosen letters over the six X's in place, so the template must be a
  // writable string and afterwards holds the real name.
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  return fs::path(tmpl);
}

bool is_safe_path_component(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    // The backslash is refused although Linux allows it in names. Bytes of multi-byte UTF-8
    // characters are 0x80 or above and never match.
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

}  // namespace velto::core

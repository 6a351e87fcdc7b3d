#pragma once
// File-system helpers shared by the modules: operating-system error texts,
// component-wise containment, atomic writes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velto::core {

// "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& ec);

// True when `path` equals `root` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Canonical (symlinks resolved) form, or the error.
std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& p);

// Writes to a unique temporary name beside the target, then renames it into
// place, so readers never see a half-written file. Mode applies to the new file.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target, std::string_view data,
                                                       unsigned mode = 0644);

// Writes to a unique temporary name beside the target, then moves it into
// place only if nothing is there: an existing file, folder or link is never
// replaced (errc::file_exists) and a failed write leaves nothing behind.
std::expected<void, std::error_code> write_file_new(const std::filesystem::path& target, std::string_view data,
                                                    unsigned mode = 0644);

// The whole file as bytes; the system's own error (a folder is EISDIR).
std::expected<std::string, std::error_code> read_file_text(const std::filesystem::path& p);

// Files picked by the user or named by a manifest come from outside: only a
// regular file is read (a FIFO would block, a device never end), and only up
// to a cap. The refusals are error codes of their own category.
enum class FileReadErrc { kNotRegularFile = 1, kTooLarge };
const std::error_category& file_read_category();
std::error_code make_error_code(FileReadErrc e);

// An open descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens `p` for reading without blocking on a FIFO and checks the open
// descriptor: anything but a regular file is kNotRegularFile.
std::expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& p);

// The whole regular file; more than `max_bytes` is kTooLarge (checked on
// what is actually read, not only on the size the file system reports).
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& p,
                                                              std::uint64_t max_bytes);

// Moves `from` onto `to` only when `to` does not exist (file_exists
// otherwise), atomically: a file that appears at `to` meanwhile is never replaced.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new folder "<parent>/<prefix>XXXXXX" made by mkdtemp (mode 0700), the
// parent created first when missing.
std::expected<std::filesystem::path, std::error_code> make_private_temp_dir(const std::filesystem::path& parent,
                                                                            std::string_view prefix);

// One safe file-name component: not empty, not "." or "..", no separators or NUL.
bool is_safe_path_component(std::string_view s);

}  // namespace velto::core

template <>
struct std::is_error_code_enum<velto::core::FileReadErrc> : std::true_type {};

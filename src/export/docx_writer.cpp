/*
 * Builds the package in a temporary file and renames it over the target once its bytes are synced
 * and the descriptor is closed. The body streams through a buffering sink; when the builder
 * reports true, the finished package is read back whole, patched and written again from the start.
 * Reads and writes pass explicit offsets, so none depends on the descriptor's own position. The
 * first failure supplies the message, and closing and removing the temporary file still follow it.
 */
#include "export/docx_writer.h"

#include "core/fs_util.h"
#include "core/uuid.h"
#include "export/docx_body.h"
#include "export/settings_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velto::exporter {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return core::io_error_text(std::error_code(errno, std::system_category())); }

// pwrite may take fewer bytes than offered, so the loop moves on by what was written. After false,
// errno still belongs to the failed call and must be read before another call changes it.
bool write_all_at(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// The package streams through an 8 KiB buffer into the temporary file.
class BufferedFileSink : public ByteSink {
 public:
  explicit BufferedFileSink(int fd) : fd_(fd) { buffer_.reserve(kSize); }

  std::expected<void, std::string> write(std::string_view bytes) override {
    // With 8000 bytes held, 191 more are appended; 192 would reach 8192, so the 8000 go out first
    // and the 192 start a new buffer.
    if (buffer_.size() + bytes.size() < kSize) {
      buffer_.append(bytes);
      return {};
    }
    if (auto r = flush(); !r) return r;
    // A large piece goes straight to the file, but only after the flush above, which keeps the
    // bytes in order.
    if (bytes.size() >= kSize) return put(bytes);
    buffer_.append(bytes);
    return {};
  }

  // Must be called after the last write, since no destructor does it. The buffer is emptied even
  // when writing fails.
  std::expected<void, std::string> flush() {
    auto r = put(buffer_);
    buffer_.clear();
    return r;
  }

 private:
  static constexpr std::size_t kSize = 8192;
  std::expected<void, std::string> put(std::string_view bytes) {
    if (!write_all_at(fd_, bytes, offset_)) return std::unexpected(errno_text());
    offset_ += static_cast<off_t>(bytes.size());
    return {};
  }
  int fd_;
  off_t offset_ = 0;
  std::string buffer_;
};

std::expected<std::string, std::string> read_whole(int fd) {
  std::string out;
  char buf[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// Created exclusively under a fresh name, so a file of the user's that
// happens to carry the temporary name is never truncated or removed.
std::expected<std::pair<int, fs::path>, std::string> create_temp(const fs::path& target) {
  const std::string stem = docx_temp_stem(target).string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = stem + "." + new_uuid_v4().substr(0, 8);
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(candidate)};
    // Only a name already taken is worth another draw; any other error would come back for the
    // next name too.
    if (errno != EEXIST) return std::unexpected("创建 DOCX 临时文件失败: " + errno_text());
  }
  return std::unexpected("创建 DOCX 临时文件失败: " +
                         core::io_error_text(std::make_error_code(std::errc::file_exists)));
}

// Steps 2 to 4 on the open temporary file.
std::expected<void, std::string> fill(int fd, const DocxExportRequest& request) {
  BufferedFileSink sink(fd);
  const auto built = build_docx_body(sink, request);
  if (!built) {
    (void)sink.flush();
    return std::unexpected(built.error());
  }
  if (auto flushed = sink.flush(); !flushed) return std::unexpected("写入 DOCX 失败: " + flushed.error());
  // The flush above must come first, because the package is read back from the file and not from
  // the buffer.
  if (*built) {
    auto package = read_whole(fd);
    if (!package) return std::unexpected("读取 DOCX 失败: " + package.error());
    auto patched = enable_track_revisions(*package);
    if (!patched) return std::unexpected(patched.error());
    // Without the truncation, a patched package shorter than the first would keep the old tail. If
    // truncating fails, the write is skipped and errno keeps its cause.
    if (::ftruncate(fd, 0) != 0 || !write_all_at(fd, *patched, 0)) {
      return std::unexpected("写入修订轨 DOCX 失败: " + errno_text());
    }
  }
  // Synced before the caller renames, so that the target's name is not given to data still waiting
  // to reach the disk.
  if (::fsync(fd) != 0) return std::unexpected("写入 DOCX 失败: " + errno_text());
  return {};
}

}  // namespace

fs::path docx_temp_stem(const fs::path& target) {
  fs::path p = target;
  p.replace_extension("docx.tmp");
  return p;
}

std::expected<void, std::string> write_docx_export(const fs::path& target, const DocxExportRequest& request) {
  auto temp = create_temp(target);
  if (!temp) return std::unexpected(temp.error());
  const auto [fd, temp_path] = std::move(*temp);
  auto result = fill(fd, request);
  // The descriptor is closed on failure too, but a close error is reported only when nothing
  // failed earlier.
  if (::close(fd) != 0 && result) result = std::unexpected("写入 DOCX 失败: " + errno_text());
  if (result && ::rename(temp_path.c_str(), target.c_str()) != 0) {
    result = std::unexpected("重命名 DOCX 文件失败: " + errno_text());
  }
  if (!result) ::unlink(temp_path.c_str());
  return result;
}

}  // namespace velto::exporter

/*
 * Lets the exclusive open itself decide whether the name is free, then writes until no bytes are
 * left or an error stops it.
 */
#include "export/text_export.h"

#include "core/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::exporter {

namespace {

projects::ProjectError write_error(int err) {
  return projects::ProjectError(projects::ProjectErrorKind::WriteFile,
                                {core::io_error_text(std::error_code(err, std::system_category()))});
}

}  // namespace

// stat follows links, so a dangling symlink counts as absent here, yet O_EXCL still refuses it at
// creation.
bool target_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<void, projects::ProjectError> write_new_text_file(const std::filesystem::path& path,
                                                                std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(projects::ProjectError::target_file_exists());
    return std::unexpected(write_error(errno));
  }
  int failure = 0;
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a write error that came late, but must not hide an earlier one.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(path.c_str());
    return std::unexpected(write_error(failure));
  }
  return {};
}

}  // namespace velto::exporter

/*
 * Makes temporary folders that delete themselves, and sweeps up those whose process died first.
 * Both halves meet in an flock on the folder itself: the owner keeps it through an open
 * descriptor, which the kernel closes even when the process is killed, so a lock the sweep can
 * take marks a folder as abandoned.
 */
#include "bundles/staging.h"

#include "core/fs_util.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace velto::bundles {

namespace fs = std::filesystem;

namespace {

// A folder made with a prefix not listed here is never swept after a crash.
constexpr std::array<std::string_view, 3> kPrefixes = {"library-staging-", "library-import-staging-",
                                                       "name-conflict-staging-"};

}  // namespace

std::expected<StagingDir, projects::ProjectError> StagingDir::create(const core::AppState& state,
                                                                     std::string_view prefix) {
  auto made = core::make_private_temp_dir(state.app_data_root / "tmp", prefix);
  if (!made) {
    return std::unexpected(
        projects::ProjectError(projects::ProjectErrorKind::BundleCreateProjectDir, {core::io_error_text(made.error())}));
  }
  // Close-on-exec keeps a launched program from inheriting the descriptor and holding the lock
  // after this process ends.
  const int lock = ::open(made->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  return StagingDir(std::move(*made), lock);
}

// The source is left with an empty path and -1, so its destructor neither deletes the folder nor
// closes the lock.
StagingDir::StagingDir(StagingDir&& o) noexcept : path_(std::exchange(o.path_, {})), lock_(std::exchange(o.lock_, -1)) {}

StagingDir::~StagingDir() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  if (lock_ >= 0) ::close(lock_);
}

void remove_abandoned_staging_dirs(const core::AppState& state) {
  const fs::path tmp = state.app_data_root / "tmp";
  std::error_code ec;
  if (!fs::is_directory(tmp, ec)) return;
  for (const auto& e : fs::directory_iterator(tmp, ec)) {
    const std::string name = e.path().filename().string();
    bool ours = false;
    for (const auto p : kPrefixes) ours = ours || name.starts_with(p);
    // is_directory follows links, hence the separate symlink test.
    if (!ours || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // Held: a running process works in it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(e.path(), ec);
    ::close(fd);
  }
}

}  // namespace velto::bundles

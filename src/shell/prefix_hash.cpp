/*
 * Hashes a growing file in passes that read back up to the target, which reached() raises and
 * rewind() lowers. The mutex guards the counters and flags but is released while a pass reads and
 * hashes; running_ keeps a second pass from starting meanwhile. A rewind into bytes already taken
 * sets restart_, which the pass picks up on its next turn.
 */
#include "shell/prefix_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velto::shell {

namespace {

constexpr std::size_t kReadBuffer = std::size_t{1} << 20;

}  // namespace

bool PrefixHash::reached(std::uint64_t upto) {
  std::lock_guard lock(mu_);
  target_ = std::max(target_, upto);
  if (running_ || failed_ || (done_ >= target_ && !restart_)) return false;
  // Claimed under the lock, so one of several callers gets true and must call run(); otherwise
  // finish() would wait forever.
  running_ = true;
  return true;
}

void PrefixHash::rewind(std::uint64_t from) {
  std::lock_guard lock(mu_);
  target_ = std::min(target_, from);
  // Bytes a running pass is reading count as taken too.
  if (std::max(done_, reading_to_) > from) restart_ = true;
}

void PrefixHash::run() {
  std::unique_ptr<char[]> buf(new char[kReadBuffer]);
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::unique_lock lock(mu_);
  while (true) {
    if (restart_) {
      sha_ = std::make_unique<core::Sha256>();
      done_ = 0;
      restart_ = false;
    }
    if (fd < 0) failed_ = true;
    if (failed_ || done_ >= target_) break;
    const std::uint64_t from = done_;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, target_ - from));
    reading_to_ = from + want;
    lock.unlock();
    ssize_t n = 0;
    do {
      n = ::pread(fd, buf.get(), want, static_cast<off_t>(from));
    } while (n < 0 && errno == EINTR);
    if (n > 0) sha_->update(buf.get(), static_cast<std::size_t>(n));
    lock.lock();
    reading_to_ = 0;
    // Zero means the file ends short of the target. failed_ is never cleared, so every later
    // finish() yields nothing.
    if (n <= 0) {
      failed_ = true;
    } else if (!restart_) {
      done_ = from + static_cast<std::uint64_t>(n);
    }
  }
  running_ = false;
  idle_.notify_all();
  lock.unlock();
  if (fd >= 0) ::close(fd);
}

std::optional<std::string> PrefixHash::finish(std::uint64_t size) {
  if (reached(size)) run();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return !running_; });
  if (failed_ || restart_ || done_ != size) return std::nullopt;
  return sha_->hex();
}

}  // namespace velto::shell

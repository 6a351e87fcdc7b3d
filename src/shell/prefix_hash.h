#pragma once
// The SHA-256 of a file that is written in ranges side by side, taken as
// its written prefix grows: bytes are read back (one pass at a time, on
// whatever thread runs the pass), so the digest is ready soon after the
// last byte. A range that breaks off gives its bytes back, and another try
// may write them differently: a hash that took them starts again from byte 0.
#include "core/sha256.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velto::shell {

class PrefixHash {
 public:
  explicit PrefixHash(std::filesystem::path file) : file_(std::move(file)) {}

  // The written prefix reaches `upto` now; true when the caller must run a
  // pass (none is running).
  bool reached(std::uint64_t upto);
  // Bytes from `from` on are no longer written.
  void rewind(std::uint64_t from);
  // Hashes up to the written prefix; only after reached() answered true.
  void run();
  // The digest of all `size` bytes once a running pass ends, or nothing
  // when they could not be read.
  std::optional<std::string> finish(std::uint64_t size);

 private:
  const std::filesystem::path file_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::unique_ptr<core::Sha256> sha_ = std::make_unique<core::Sha256>();  // only the running pass touches it
  std::uint64_t target_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t reading_to_ = 0;  // end of the bytes a running pass is reading, 0 between reads
  bool running_ = false;
  bool restart_ = false;
  bool failed_ = false;
};

}  // namespace velto::shell

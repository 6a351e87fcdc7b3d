/*
 * Asks statvfs about a path and converts its block count to bytes.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace velto::platform {

std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Both factors are widened before multiplying: 1,000 blocks of 4,096 bytes give 4,096,000.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace velto::platform

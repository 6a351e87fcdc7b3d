/*
 * Answers true only for an existing regular file; lookup errors give false.
 */
#include "platform/gpu.h"

namespace velto::platform {

bool nvidia_gpu_present(const std::filesystem::path& marker) {
  std::error_code ec;
  return std::filesystem::is_regular_file(marker, ec);
}

}  // namespace velto::platform

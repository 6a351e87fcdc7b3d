/*
 * Reads the system clock and formats instants as local timestamps that carry their numeric UTC
 * offset.
 */
#include "core/time.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

namespace velto {

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::string format_local_time_with_offset(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) {
    // Out of the C library's range: the UTC form still names the instant.
    ::gmtime_r(&t, &tm);
    tm.tm_gmtoff = 0;
  }
  // tm_gmtoff is in seconds east of UTC. The sign is printed apart from the digits, which come
  // from the absolute value: -12600 gives 210 minutes and "-03:30".
  const long offset = tm.tm_gmtoff;
  const long abs_min = std::labs(offset) / 60;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', abs_min / 60, abs_min % 60);
}

std::string local_time_with_offset_now() { return format_local_time_with_offset(std::time(nullptr)); }

}  // namespace velto

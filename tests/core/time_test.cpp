/*
 * Checks local time text under three zones, including a negative half-hour offset, by switching
 * the process-wide TZ and restoring it afterwards.
 */
#include "core/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velto {
namespace {

TEST(LocalTimeWithOffset, NamesTheZonesOffset) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may overwrite the text getenv points to; later the pointer only tells
  // whether TZ was set.
  const std::string restore = saved != nullptr ? saved : "";
  struct Case {
    const char* zone;
    std::time_t t;
    const char* expected;
  } cases[] = {
      {"Asia/Shanghai", 0, "1970-01-01T08:00:00+08:00"},
      {"America/St_Johns", 0, "1969-12-31T20:30:00-03:30"},
      {"UTC", 1740837909, "2025-03-01T14:05:09+00:00"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(format_local_time_with_offset(c.t), c.expected) << c.zone;
  }
  if (saved != nullptr) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace velto

#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace velto {

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
std::int64_t now_ms();

// Local time with its UTC offset, "%Y-%m-%dT%H:%M:%S%:z"
// (2025-03-01T14:05:09+08:00), as documents stamp revisions and comments.
std::string format_local_time_with_offset(std::time_t t);
std::string local_time_with_offset_now();

}  // namespace velto

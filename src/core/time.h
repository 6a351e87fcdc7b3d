#pragma once
#include <cstdint>

namespace velto {

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
std::int64_t now_ms();

}  // namespace velto

// Throughput of redact_json_text_fields on log lines crowded with "text"
// needles whose values never close (no colon after them, or a value that is
// not a string), at two sizes; the MB/s of both match when the cost grows
// linearly. A scan that looked for the colon or the closing quote afresh
// for every needle would be quadratic here.
#include "settings/diagnostic_redact.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string crowded_log(std::size_t bytes) {
  static const std::string lines[] = {
      "1700000000000\tINFO note \"text\" \"text\" \"text\" \"text\" \"text\" \"text\" \"text\" \"text\"\n",
      "1700000000001\tINFO save {\"text\" \"text\" \"text\" \"detail\" \"text\" \"text\" \"text\"\n",
      "1700000000002\tWARN odd \"text\" \"text\" \"text\" \"text\" \"text\" \"text\" \"text\" \"text\"\n",
  };
  std::string out;
  out.reserve(bytes + 256);
  for (std::size_t i = 0; out.size() < bytes; ++i) out += lines[i % 3];
  // The only colon, at the very end, with a value that is not a string.
  out += "1700000000003\tINFO end {\"text\": 42}\n";
  return out;
}

double mb_per_s(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t sink = 0;
  int reps = 0;
  do {
    sink += velto::settings::redact_json_text_fields(text, "text").size();
    ++reps;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 0) std::puts("");
  return static_cast<double>(text.size()) * reps / secs / 1e6;
}

}  // namespace

int main() {
  const double small = mb_per_s(crowded_log(1u << 20));
  const double large = mb_per_s(crowded_log(8u << 20));
  std::printf("redact_json_text_fields 1 MB: %.1f MB/s\n", small);
  std::printf("redact_json_text_fields 8 MB: %.1f MB/s\n", large);
  std::printf("ratio 8MB/1MB throughput: %.2f (1.0 = linear)\n", large / small);
  return 0;
}

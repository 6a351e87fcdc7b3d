// Throughput of redact_log_text on log-like text of two sizes; the MB/s of
// both should match when the cost grows linearly.
#include "core/desktop_log.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string log_like(std::size_t bytes) {
  static const std::string lines[] = {
      "INFO transcribe_done file_id=3f2a duration_ms=81234 segments=412\n",
      "WARN http_retry url=https://api.example.com/v1?api_key=abcdef&x=1 attempt=2\n",
      R"(INFO request body={"model":"x","apiKey":"sk-abcdefghijklmnop","secret":null})" "\n",
      "INFO header Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig more\n",
      "INFO disk task_abc peaks generated for 12 files in 340 ms\n",
  };
  std::string out;
  out.reserve(bytes + 128);
  for (std::size_t i = 0; out.size() < bytes; ++i) out += lines[i % 5];
  return out;
}

double mb_per_s(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t sink = 0;
  int reps = 0;
  do {
    sink += velto::core::redact_log_text(text).size();
    ++reps;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sink == 0) std::puts("");
  return static_cast<double>(text.size()) * reps / secs / 1e6;
}

}  // namespace

int main() {
  const double small = mb_per_s(log_like(1u << 20));
  const double large = mb_per_s(log_like(8u << 20));
  std::printf("redact_log_text 1 MB: %.1f MB/s\n", small);
  std::printf("redact_log_text 8 MB: %.1f MB/s\n", large);
  std::printf("ratio 8MB/1MB throughput: %.2f (1.0 = linear)\n", large / small);
  return 0;
}

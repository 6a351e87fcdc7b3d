// Generates the four peak levels of one recording and prints the wall time
// and the process's peak resident memory.
#include "media/peaks_generate.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velto-bench-peaks RECORDING PEAKS_DIR\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto r = velto::media::generate_waveform_peaks(argv[1], argv[2], "bench", {});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%.3f %ld\n", secs, ru.ru_maxrss);
  return 0;
}

// Copies one file the way a recording import does (copy and SHA-256 in one
// read) and prints the wall time in microseconds and the digest.
#include "projects/import_provenance.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velto-bench-intake-copy SOURCE DEST\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto r = velto::projects::copy_source_file(argv[1], argv[2]);
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  std::printf("%lld %s\n", static_cast<long long>(us), r->sha256.c_str());
  return 0;
}

// Verifies an update package against a minisign key and installs it over a
// portable installation, as the updater does after the download; prints the
// wall time in microseconds.
#include "shell/minisign.h"
#include "shell/update_install.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: velto-bench-update-install PACKAGE SIGNATURE PUBKEY INSTALL_ROOT\n");
    return 2;
  }
  using namespace velto::shell;
  const auto start = std::chrono::steady_clock::now();
  auto key = parse_minisign_public_key(slurp(argv[3]));
  auto sig = parse_minisign_signature(slurp(argv[2]));
  if (!key || !sig) {
    std::fprintf(stderr, "%s\n", !key ? key.error().c_str() : sig.error().c_str());
    return 1;
  }
  if (auto ok = verify_minisign_file(*key, *sig, argv[1]); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().c_str());
    return 1;
  }
  auto staged = stage_update(argv[1], argv[4]);
  if (!staged) {
    std::fprintf(stderr, "%s\n", staged.error().c_str());
    return 1;
  }
  if (auto swapped = swap_in_update(*staged, argv[4]); !swapped) {
    std::fprintf(stderr, "%s\n", swapped.error().c_str());
    return 1;
  }
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld\n", static_cast<long long>(us));
  return 0;
}

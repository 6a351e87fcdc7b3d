// The model pack import and the model cache size, as the commands run them:
//   velto-bench-asr-models seed DATA_ROOT RESOURCE_ROOT   (prints the status and the event count)
//   velto-bench-asr-models cache-info DATA_ROOT           (prints total_bytes)
#include "asr/model_cache.h"
#include "asr/model_seed.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 4) {
    std::uint64_t events = 0;
    auto r = velto::asr::seed_bundled_asr_models_if_needed(argv[2], {argv[3]},
                                                           [&](std::string_view, const std::string&) { ++events; });
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    std::printf("%s %llu\n", r->status.c_str(), static_cast<unsigned long long>(events));
    return 0;
  }
  if (mode == "cache-info" && argc == 3) {
    auto r = velto::asr::asr_model_cache_info(argv[2]);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(r->total_bytes));
    return 0;
  }
  std::fprintf(stderr, "usage: velto-bench-asr-models seed DATA_ROOT RESOURCE_ROOT | cache-info DATA_ROOT\n");
  return 2;
}

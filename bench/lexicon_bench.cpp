// In-process timings of the glossary's hot paths for bench/lexicon.sh:
//   lexicon_bench hotwords <database>   build_glossary_hotwords
//   lexicon_bench table <file>          read_glossary_import_file
//   lexicon_bench export <database>     build_lexicon_bundle, then its JSON
// Prints the median of the runs in milliseconds and one line of counts.
#include "core/sqlite.h"
#include "lexicon/hotwords.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/table_import.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

template <typename Fn>
double median_ms(int rounds, Fn fn) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velto;
  if (argc != 3) {
    std::fprintf(stderr, "usage: lexicon_bench hotwords|table|export PATH\n");
    return 2;
  }
  const std::string what = argv[1];
  if (what == "hotwords") {
    auto c = db::Connection::open(argv[2]);
    std::uint64_t terms = 0;
    const double ms = median_ms(21, [&] {
      auto hw = lexicon::build_glossary_hotwords(c);
      if (!hw) std::exit(1);
      terms = hw->counts.term_count;
    });
    std::printf("%.3f %llu\n", ms, static_cast<unsigned long long>(terms));
  } else if (what == "table") {
    std::size_t rows = 0;
    const double ms = median_ms(7, [&] {
      auto r = lexicon::read_glossary_import_file(argv[2]);
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        std::exit(1);
      }
      rows = r->size();
    });
    std::printf("%.3f %zu\n", ms, rows);
  } else if (what == "export") {
    auto c = db::Connection::open(argv[2]);
    std::optional<lexicon::LexiconBundleDocument> doc;
    const double build = median_ms(11, [&] {
      auto d = lexicon::build_lexicon_bundle(c, false, std::nullopt);
      if (!d) std::exit(1);
      doc = std::move(*d);
    });
    std::size_t bytes = 0;
    const double write = median_ms(11, [&] { bytes = lexicon::write_lexicon_bundle_json(*doc)->size(); });
    std::printf("%.3f %.3f %zu\n", build, write, bytes);
  } else {
    return 2;
  }
  return 0;
}

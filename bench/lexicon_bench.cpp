// In-process timings of the glossary's hot paths for bench/lexicon.sh:
//   lexicon_bench hotwords <database>   build_glossary_hotwords
//   lexicon_bench table <file>          read_glossary_import_file
//   lexicon_bench export <database>     build_lexicon_bundle, then its JSON
//   lexicon_bench xls <file>            a legacy workbook read by a reader
//                                       child started ahead (as the import
//                                       starts it while the user picks), by
//                                       FreeXL in this process, by a child
//                                       started for the read, and the whole
//                                       row import through a started child
// Prints the median of the runs in milliseconds and one line of counts.
#include "core/sqlite.h"
#include "lexicon/hotwords.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/table_import.h"
#include "lexicon/workbook.h"
#include "lexicon/xls_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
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
  // This program is its own reader child, as the application is.
  if (auto code = lexicon::run_xls_reader_if_asked(argc, argv)) return *code;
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
  } else if (what == "xls") {
    std::size_t rows = 0;
    std::vector<double> warm, here, cold;
    const auto started = [] {
      auto c = lexicon::XlsReaderChild::start();
      if (!c) std::exit(1);
      // The time a user takes to pick the file: the child has loaded by then.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return std::move(*c);
    };
    // Interleaved, so all see the same load.
    for (int i = 0; i < 9; ++i) {
      auto child = started();
      warm.push_back(median_ms(1, [&] {
        auto r = lexicon::read_xls_in_child(argv[2], {}, &child);
        if (!r) std::exit(1);
        rows = r->rows.size();
      }));
      here.push_back(median_ms(1, [&] {
        if (!lexicon::read_xls_in_process(argv[2])) std::exit(1);
      }));
      cold.push_back(median_ms(1, [&] {
        if (!lexicon::read_xls_in_child(argv[2])) std::exit(1);
      }));
    }
    for (auto* v : {&warm, &here, &cold}) std::sort(v->begin(), v->end());
    std::size_t imported = 0;
    std::vector<double> whole;
    for (int i = 0; i < 5; ++i) {
      auto child = started();
      whole.push_back(median_ms(1, [&] { imported = lexicon::read_glossary_import_file(argv[2], &child)->size(); }));
    }
    std::sort(whole.begin(), whole.end());
    std::printf("%.3f %.3f %.3f %.3f %zu %zu\n", warm[warm.size() / 2], here[here.size() / 2], cold[cold.size() / 2],
                whole[whole.size() / 2], rows, imported);
  } else {
    return 2;
  }
  return 0;
}

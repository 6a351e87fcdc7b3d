// Process entry: `invoke` runs commands from the command line; the reader
// mode reads one legacy workbook for its parent; otherwise the application
// starts with its window, or served on 127.0.0.1 with --serve.
#include "app/invoke.h"
#include "app/run_app.h"
#include "lexicon/xls_reader.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  // A workbook reader child does its one job and nothing else of the application.
  if (auto code = velto::lexicon::run_xls_reader_if_asked(argc, argv)) return *code;
  if (argc > 1 && std::string(argv[1]) == "invoke") {
    return velto::app::run_invoke(std::vector<std::string>(argv + 2, argv + argc));
  }
  return velto::app::run_app(argc, argv);
}

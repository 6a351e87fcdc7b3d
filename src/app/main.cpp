// Process entry: `invoke` runs commands from the command line; otherwise the
// application starts with its window, or served on 127.0.0.1 with --serve.
#include "app/invoke.h"
#include "app/run_app.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "invoke") {
    return velto::app::run_invoke(std::vector<std::string>(argv + 2, argv + argc));
  }
  return velto::app::run_app(argc, argv);
}

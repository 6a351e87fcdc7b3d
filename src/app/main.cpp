// Process entry: `invoke` runs commands from the command line; otherwise the
// application starts.
#include "app/application.h"
#include "app/invoke.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "invoke") {
    return velto::app::run_invoke({args.begin() + 1, args.end()});
  }
  velto::app::Application app;
  if (auto r = velto::app::app_setup(app); !r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
    return velto::app::kExitStartFailure;
  }
  std::printf("Velto started: data root %s\n", app.app_state->app_data_root.c_str());
  std::printf("The application window is not part of this build yet; use `velto-desktop invoke` for commands.\n");
  velto::app::handle_exit(app);
  std::fflush(nullptr);
  std::_Exit(0);
}

// run_window: loads the window module and hands over to it. The web view's
// libraries (WebKitGTK and what it pulls in, some 190 shared objects) cost
// about 70 ms to load; kept out of the program itself, `invoke` and the
// served mode start without paying for them.
#include "platform/program_module.h"
#include "shell/runtime.h"

namespace velto::shell {

namespace {

constexpr const char* kWindowModule = "libvelto-window.so";

using WindowEntry = void (*)(const AppContext*, ShellHost*, RunOutcome*);

}  // namespace

RunOutcome run_window(const AppContext& ctx, ShellHost& host) {
  RunOutcome out;
  // Never closed: GTK and the web view cannot be unloaded once running.
  auto module = platform::open_program_module(kWindowModule);
  WindowEntry entry = nullptr;
  if (module && !platform::bind_function(*module, "velto_run_window", entry)) {
    module = std::unexpected(std::string(kWindowModule) + " has no entry point");
  }
  if (!module) {
    out.exit_code = 101;
    out.start_error = "cannot open the window: " + module.error();
    return out;
  }
  entry(&ctx, &host, &out);
  return out;
}

}  // namespace velto::shell

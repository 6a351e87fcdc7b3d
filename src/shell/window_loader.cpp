// run_window: loads the window module and hands over to it. The web view's
// libraries (WebKitGTK and what it pulls in, some 190 shared objects) cost
// about 70 ms to load; kept out of the program itself, `invoke` and the
// served mode start without paying for them.
#include "shell/runtime.h"
#include "shell/update_install.h"

#include <dlfcn.h>

#include <system_error>

namespace velto::shell {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowModule = "libvelto-window.so";

using WindowEntry = void (*)(const AppContext*, ShellHost*, RunOutcome*);

// Beside the program in the build tree, in lib/velto-desktop/ of an install.
std::vector<fs::path> module_candidates() {
  const fs::path bin = current_executable().parent_path();
  return {bin / kWindowModule, bin.parent_path() / "lib" / "velto-desktop" / kWindowModule};
}

}  // namespace

RunOutcome run_window(const AppContext& ctx, ShellHost& host) {
  RunOutcome out;
  void* module = nullptr;
  std::string why = std::string(kWindowModule) + " not found next to the program";
  for (const auto& path : module_candidates()) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // Never closed: GTK and the web view cannot be unloaded once running.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) why = dlerror();
    break;
  }
  auto entry = module != nullptr ? reinterpret_cast<WindowEntry>(dlsym(module, "velto_run_window")) : nullptr;
  if (entry == nullptr) {
    if (module != nullptr) why = std::string(kWindowModule) + " has no entry point";
    out.exit_code = 101;
    out.start_error = "cannot open the window: " + why;
    return out;
  }
  entry(&ctx, &host, &out);
  return out;
}

}  // namespace velto::shell

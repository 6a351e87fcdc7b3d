#include "platform/program_module.h"

#include "platform/library_forwarders.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace velto::platform {

namespace {

namespace fs = std::filesystem;

fs::path program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::expected<void*, std::string> open_program_module(std::string_view file_name) {
  static std::mutex mu;
  static std::map<std::string, std::expected<void*, std::string>, std::less<>> opened;
  std::lock_guard lock(mu);
  if (auto it = opened.find(file_name); it != opened.end()) return it->second;

  // A program without the module beside it (the companion, in its own
  // folder) answers from its own scope: the libraries it links itself.
  std::expected<void*, std::string> result = dlopen(nullptr, RTLD_NOW);
  const fs::path bin = program_folder();
  for (const auto& path : {bin / file_name, bin.parent_path() / "lib" / "velto-desktop" / file_name}) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // Local: the libraries' names stay out of the program's own scope.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      result = handle;
    } else {
      const char* why = dlerror();
      result = std::unexpected(why != nullptr ? std::string(why) : "cannot open " + path.string());
    }
    break;
  }
  opened.emplace(std::string(file_name), result);
  return result;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }

void library_module_missing(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

}  // namespace velto::platform

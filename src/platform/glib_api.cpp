#include "platform/glib_api.h"

#include "platform/program_module.h"

namespace velto::platform {

const std::expected<GlibApi, std::string>& load_glib() {
  static const std::expected<GlibApi, std::string> api = []() -> std::expected<GlibApi, std::string> {
    auto module = open_program_module("libvelto-glib.so");
    if (!module) return std::unexpected("GLib cannot be loaded: " + module.error());
    GlibApi a;
#define VELTO_GLIB_BIND(name) \
  if (!bind_function(*module, #name, a.name)) return std::unexpected(std::string("GLib cannot be loaded: no ") + #name);
    VELTO_GLIB_FUNCTIONS(VELTO_GLIB_BIND)
#undef VELTO_GLIB_BIND
    return a;
  }();
  return api;
}

}  // namespace velto::platform

/*
 * Loads the GLib function table on the first call and keeps the outcome, even a failure, for all
 * later calls.
 */
#include "platform/glib_api.h"

namespace velto::platform {

const std::expected<GlibApi, std::string>& load_glib() {
  static const std::expected<GlibApi, std::string> api = []() -> std::expected<GlibApi, std::string> {
    auto glib = VELTO_LOAD_FUNCTION_TABLE(GlibApi, VELTO_GLIB_FUNCTIONS, "libvelto-glib.so");
    if (!glib) return std::unexpected("GLib cannot be loaded: " + glib.error());
    return glib;
  }();
  return api;
}

}  // namespace velto::platform

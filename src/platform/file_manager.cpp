/*
 * Shows a file in the desktop's file manager through a blocking D-Bus call, and hands its parent
 * folder to the caller's opener when that call fails or an opener is set in the environment. The
 * bus attempt opens a private connection, sends the file as a URI and releases what it holds on
 * each way out.
 */
#include "platform/file_manager.h"

#include "platform/glib_api.h"

#include <cstdlib>

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

// Limits the wait for the ShowItems reply only, not the time taken to connect.
constexpr int kCallTimeoutMs = 3000;

bool opener_override() {
  const char* v = std::getenv("VELTO_OPENER");
  return v != nullptr && *v != '\0';
}

// Only a bus that is already there: no autolaunch of a new one.
bool session_bus_configured() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && *addr != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // The error_code overload turns an unreadable directory into false instead of an exception.
  return runtime != nullptr && *runtime != '\0' && fs::exists(fs::path(runtime) / "bus", ec);
}

}  // namespace

bool show_items_over_dbus(const fs::path& file) {
  if (!session_bus_configured() || !load_glib()) return false;
  GError* error = nullptr;
  gchar* address = glib().g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    glib().g_clear_error(&error);
    return false;
  }
  // A connection of our own: the process-wide bus singleton would pin the
  // first address it saw.
  GDBusConnection* bus = glib().g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  glib().g_free(address);
  if (bus == nullptr) {
    glib().g_clear_error(&error);
    return false;
  }
  gchar* uri = glib().g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri == nullptr) {
    glib().g_clear_error(&error);
    glib().g_object_unref(bus);
    return false;
  }
  GVariantBuilder uris;
  glib().g_variant_builder_init(&uris, glib().g_variant_type_checked_("as"));
  glib().g_variant_builder_add(&uris, "s", uri);
  // The builder has copied the string, so it can be freed before the call.
  glib().g_free(uri);
  // The call consumes the newly built arguments, which leaves only the reply to unref.
  GVariant* reply = glib().g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", glib().g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      &error);
  // A timeout or an error reply also gives null, so show_file then falls back to the folder.
  const bool ok = reply != nullptr;
  if (reply != nullptr) glib().g_variant_unref(reply);
  glib().g_clear_error(&error);
  glib().g_dbus_connection_close_sync(bus, nullptr, nullptr);
  glib().g_object_unref(bus);
  return ok;
}

std::expected<void, std::string> show_file(const fs::path& file, const FolderOpener& open_folder) {
  if (!opener_override() && show_items_over_dbus(file)) return {};
  // For /a/b.txt the opener receives /a.
  return open_folder(file.parent_path());
}

}  // namespace velto::platform

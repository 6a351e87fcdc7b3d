#pragma once
// The GLib, GIO and libsecret functions of the platform layers (credential
// store, file manager, file dialogs), looked up in libvelto-glib.so (which
// links libsecret and GIO) the first time one of them is needed.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/program_module.h"

#include <expected>
#include <string>

namespace velto::platform {

#define VELTO_GLIB_FUNCTIONS(X)                                                                                   \
  X(g_free) X(g_clear_error) X(g_error_free) X(g_list_free) X(g_list_free_full) X(g_slist_free)                  \
  X(g_hash_table_new) X(g_hash_table_insert) X(g_hash_table_unref) X(g_str_hash) X(g_str_equal) X(g_idle_add_full) \
  X(g_filename_to_uri) X(g_variant_type_checked_) X(g_variant_builder_init) X(g_variant_builder_add)            \
  X(g_variant_new) X(g_variant_unref) X(g_object_unref) X(g_signal_connect_data) X(g_io_error_quark)            \
  X(g_dbus_error_quark) X(g_bus_get_sync) X(g_dbus_address_get_for_bus_sync) X(g_dbus_connection_new_for_address_sync) \
  X(g_dbus_connection_set_exit_on_close) X(g_dbus_connection_call_sync) X(g_dbus_connection_close_sync)        \
  X(secret_error_get_quark) X(secret_service_get_sync) X(secret_service_search_sync)                            \
  X(secret_collection_for_alias_sync) X(secret_collection_get_locked) X(secret_item_create_sync)               \
  X(secret_item_delete_sync) X(secret_item_get_locked) X(secret_item_get_secret) X(secret_value_new)           \
  X(secret_value_get) X(secret_value_unref)

struct GlibApi {
  VELTO_GLIB_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The functions, loaded once; or why they cannot be.
const std::expected<GlibApi, std::string>& load_glib();

// After load_glib() succeeded (the callers check it at their entry points).
inline const GlibApi& glib() { return *load_glib(); }

}  // namespace velto::platform

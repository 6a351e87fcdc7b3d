/*
 * Stores text secrets in the desktop's Secret Service through libsecret, and ends with the
 * in-memory store used by tests. Each operation of the real store starts with connect(), which
 * checks for a session bus, loads the GLib function table and returns a counted service reference.
 * It then builds an attribute table, makes blocking libsecret calls and passes any GError through
 * classify(). The small holder types release GLib objects on every return path. They reach GLib
 * through glib(), so they must not create or free anything before connect() has succeeded.
 */
#include "platform/credential_store.h"

#include "platform/glib_api.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace velto::platform {

namespace {

// RAII for the GLib objects used here.
struct ErrorHolder {
  GError* err = nullptr;
  ~ErrorHolder() {
    if (err) glib().g_error_free(err);
  }
  // Slot for a GError** parameter. GLib expects it to be null on entry, so one holder can serve
  // several calls in a row only because each failure returns before the next call.
  GError** out() { return &err; }
};

// Takes over a reference the caller already owns and adds none of its own. Copying is disabled
// because two holders would drop the same reference twice.
template <typename T>
struct ObjectRef {
  T* p = nullptr;
  explicit ObjectRef(T* v = nullptr) : p(v) {}
  ~ObjectRef() {
    if (p) glib().g_object_unref(p);
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
};

// Owns both the list nodes and one reference per item. Item pointers taken from the nodes are
// borrowed and last only as long as this holder. A null list is simply an empty one.
struct ItemList {
  GList* list = nullptr;
  ~ItemList() {
    if (list) glib().g_list_free_full(list, glib().g_object_unref);
  }
};

struct ValueRef {
  SecretValue* v = nullptr;
  ~ValueRef() {
    if (v) glib().secret_value_unref(v);
  }
};

// Attribute table for a lookup or a new entry. The table has no destroy functions and keeps bare
// pointers, so the service and user strings passed in must outlive this object. The target text is
// a member for the same reason, and copying is disabled because it would leave pointers into
// another object and unref the table twice.
struct Attributes {
  GHashTable* table;
  std::string target;
  Attributes(const std::string& service, const std::string& user, bool with_target)
      : table(glib().g_hash_table_new(glib().g_str_hash, glib().g_str_equal)) {
    glib().g_hash_table_insert(table, const_cast<char*>(kAttrService), const_cast<char*>(service.c_str()));
    glib().g_hash_table_insert(table, const_cast<char*>(kAttrUsername), const_cast<char*>(user.c_str()));
    if (with_target) {
      // User "ana" and service "velto" give the target "ana.velto".
      target = user + "." + service;
      glib().g_hash_table_insert(table, const_cast<char*>(kAttrTarget), const_cast<char*>(target.c_str()));
    }
  }
  ~Attributes() { glib().g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

CredentialError unavailable(std::string message) { return {CredentialErrorKind::kUnavailable, std::move(message)}; }

// Maps a GLib error to the three kinds callers tell apart. The domain is tested before the code
// because code numbers are only unique within one domain. A missing service, a timeout or a failed
// service start counts as unavailable, while a D-Bus error outside the list, such as invalid
// arguments, is a plain failure. The message is copied, so the result outlives the GError.
CredentialError classify(const GError* e) {
  const std::string msg = e && e->message ? e->message : "unknown secret service error";
  if (!e) return {CredentialErrorKind::kFailed, msg};
  if (e->domain == glib().secret_error_get_quark() && e->code == SECRET_ERROR_IS_LOCKED) return {CredentialErrorKind::kLocked, msg};
  if (e->domain == glib().g_dbus_error_quark()) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_NOT_SUPPORTED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        return {CredentialErrorKind::kUnavailable, msg};
      default:
        return {CredentialErrorKind::kFailed, msg};
    }
  }
  // Socket and transport failures on the way to the bus.
  if (e->domain == glib().g_io_error_quark() && e->code != G_IO_ERROR_DBUS_ERROR) return {CredentialErrorKind::kUnavailable, msg};
  // G_IO_ERROR_DBUS_ERROR also ends here: it stands for a remote error GLib has no code of its own
  // for, so something did answer on the bus.
  return {CredentialErrorKind::kFailed, msg};
}

// A session bus is only used when one is announced: the address variable or
// the per-user socket. GLib would otherwise try to autolaunch a bus through
// X11, which must never happen from a command.
bool session_bus_announced() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset; otherwise the path below would become "/bus" at the file
  // system root.
  if (!runtime || !*runtime) return false;
  struct stat st {};
  // With XDG_RUNTIME_DIR set to /run/user/1000 this tests /run/user/1000/bus. Only the socket's
  // presence is checked; whether a bus answers shows when connect() opens it.
  const std::string sock = std::string(runtime) + "/bus";
  return ::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                  const std::string& user) override {
    auto svc = connect();
    if (!svc) return std::unexpected(svc.error());
    ObjectRef<SecretService> holder(*svc);
    // Searches leave out the target, because a search matches entries that carry at least the
    // given attributes. An entry stored without a target is therefore found too.
    Attributes attrs(service, user, false);
    ErrorHolder err;
    ItemList items;
    // Without SECRET_SEARCH_ALL libsecret returns a single match, which might be a locked one
    // hiding a readable one. No unlock flag is passed, so locked matches come back still locked.
    items.list = glib().secret_service_search_sync(
        *svc, nullptr, attrs.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, err.out());
    if (err.err) return std::unexpected(classify(err.err));
    // No match is a normal answer, so it returns an empty optional, unlike an entry that holds an
    // empty secret.
    if (!items.list) return std::optional<std::string>{};
    for (GList* l = items.list; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (glib().secret_item_get_locked(item)) continue;
      ValueRef value;
      value.v = glib().secret_item_get_secret(item);
      if (!value.v) continue;
      gsize len = 0;
      const gchar* data = glib().secret_value_get(value.v, &len);
      // The length comes from libsecret, so the text may contain zero bytes. It is copied here
      // before the value holder drops its reference.
      return std::optional<std::string>(std::string(data, len));
    }
    // Matches exist but none gave up a secret. Returning an empty optional here would tell the
    // caller that no entry exists.
    return std::unexpected(CredentialError{CredentialErrorKind::kLocked, "the secret service entry is locked"});
  }

  std::expected<void, CredentialError> write(const std::string& service, const std::string& user,
                                             const std::string& secret) override {
    auto svc = connect();
    if (!svc) return std::unexpected(svc.error());
    ObjectRef<SecretService> holder(*svc);
    ErrorHolder err;
    ObjectRef<SecretCollection> coll(
        glib().secret_collection_for_alias_sync(*svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, err.out()));
    if (err.err) return std::unexpected(classify(err.err));
    // A null collection without an error means that the default alias points to nothing.
    if (!coll.p) return std::unexpected(unavailable("the secret service has no default collection"));
    if (glib().secret_collection_get_locked(coll.p)) {
      return std::unexpected(CredentialError{CredentialErrorKind::kLocked, "the default secret collection is locked"});
    }
    // A new entry carries the target as well, unlike the tables used for searching.
    Attributes attrs(service, user, true);
    ValueRef value;
    value.v = glib().secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = "Velto Desktop " + user;
    // With SECRET_ITEM_CREATE_REPLACE an entry with the same attributes is overwritten, so saving
    // twice does not pile up duplicates.
    ObjectRef<SecretItem> item(glib().secret_item_create_sync(coll.p, nullptr, attrs.table, label.c_str(), value.v,
                                                       SECRET_ITEM_CREATE_REPLACE, nullptr, err.out()));
    if (err.err) return std::unexpected(classify(err.err));
    if (!item.p) return std::unexpected(CredentialError{CredentialErrorKind::kFailed, "the secret service refused the entry"});
    return {};
  }

  std::expected<bool, CredentialError> remove(const std::string& service, const std::string& user) override {
    auto svc = connect();
    if (!svc) return std::unexpected(svc.error());
    ObjectRef<SecretService> holder(*svc);
    Attributes attrs(service, user, false);
    ErrorHolder err;
    ItemList items;
    // Secrets are not loaded, since deleting needs only the items. All matches are requested so
    // that no duplicate stays behind.
    items.list = glib().secret_service_search_sync(*svc, nullptr, attrs.table, SECRET_SEARCH_ALL, nullptr, err.out());
    if (err.err) return std::unexpected(classify(err.err));
    bool deleted = false;
    for (GList* l = items.list; l; l = l->next) {
      ErrorHolder del;
      if (!glib().secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, del.out())) {
        // The entry vanished between the search and this call, which is the outcome wanted. It
        // does not count as deleted here, so the result stays false if every match went that way.
        if (del.err && del.err->domain == glib().secret_error_get_quark() && del.err->code == SECRET_ERROR_NO_SUCH_OBJECT) continue;
        // Stops at the first real failure; matches deleted earlier in the loop stay deleted.
        return std::unexpected(classify(del.err));
      }
      deleted = true;
    }
    return deleted;
  }

 private:
  // The caller owns the returned reference.
  static std::expected<SecretService*, CredentialError> connect() {
    // Checked before the libraries are loaded, so a system without a bus pays only for two
    // environment lookups and at most one stat.
    if (!session_bus_announced()) return std::unexpected(unavailable("no D-Bus session bus"));
    if (const auto& api = load_glib(); !api) return std::unexpected(unavailable(api.error()));
    ErrorHolder err;
    GDBusConnection* bus = glib().g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
    if (!bus) return std::unexpected(classify(err.err));
    // GLib's shared session connection would end the process when the bus
    // goes away; losing the keyring must not take the application with it.
    // The reference is held until the service has its own, so libsecret
    // gets this same connection rather than a fresh one.
    glib().g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Drops the local bus reference on return, on the failure path as well.
    ObjectRef<GDBusConnection> hold(bus);
    SecretService* svc = glib().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, err.out());
    if (!svc) return std::unexpected(classify(err.err));
    return svc;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

// ---- test double ----

std::expected<std::optional<std::string>, CredentialError> MemoryCredentialStore::read(const std::string& service,
                                                                                       const std::string& user) {
  std::lock_guard lock(mu_);
  // Counted before the failure switch is looked at, so failed reads count too.
  ++read_calls_;
  if (fail_read_) return std::unexpected(*fail_read_);
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

std::expected<void, CredentialError> MemoryCredentialStore::write(const std::string& service,
                                                                  const std::string& user,
                                                                  const std::string& secret) {
  std::lock_guard lock(mu_);
  // A switched-on failure returns before the map is touched, so the old entry survives, as it does
  // in remove().
  if (fail_write_) return std::unexpected(*fail_write_);
  entries_[{service, user}] = secret;
  return {};
}

std::expected<bool, CredentialError> MemoryCredentialStore::remove(const std::string& service,
                                                                   const std::string& user) {
  std::lock_guard lock(mu_);
  if (fail_remove_) return std::unexpected(*fail_remove_);
  return entries_.erase({service, user}) > 0;
}

void MemoryCredentialStore::fail_reads(std::optional<CredentialError> error) {
  std::lock_guard lock(mu_);
  fail_read_ = std::move(error);
}
void MemoryCredentialStore::fail_writes(std::optional<CredentialError> error) {
  std::lock_guard lock(mu_);
  fail_write_ = std::move(error);
}
void MemoryCredentialStore::fail_removes(std::optional<CredentialError> error) {
  std::lock_guard lock(mu_);
  fail_remove_ = std::move(error);
}

std::optional<std::string> MemoryCredentialStore::peek(const std::string& service, const std::string& user) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find({service, user});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(const std::string& service, const std::string& user, const std::string& secret) {
  std::lock_guard lock(mu_);
  entries_[{service, user}] = secret;
}

int MemoryCredentialStore::read_calls() const {
  std::lock_guard lock(mu_);
  return read_calls_;
}

}  // namespace velto::platform

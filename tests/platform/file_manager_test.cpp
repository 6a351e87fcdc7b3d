// Reveal over D-Bus: a private bus daemon and a fake file manager that
// owns org.freedesktop.FileManager1 and records the ShowItems calls.
#include "core/process.h"
#include "platform/file_manager.h"
#include "support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// GDBus checks incoming calls against this XML before they reach on_call, so the argument types
// here and the "(as&s)" format there have to change together.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

// A bus daemon of the test's own; its address replaces the session bus.
class PrivateBus {
 public:
  PrivateBus() {
    core::ProcessOptions o;
    // With --fork the started process exits once the daemon is up, so run_process can return and
    // collect the output. The daemon itself lives on, which is why its pid is asked for as well.
    o.argv = {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1", "--nosyslog"};
    o.timeout = std::chrono::seconds(20);
    auto r = core::run_process(o);
    if (!r || r->exit_code != 0) return;
    // The output is two lines, the address and then the pid. For "unix:...\n4242\n" address_ gets
    // the first line and atoi stops at the last newline with 4242. Without a newline, npos + 1
    // wraps to 0, atoi reads the address text, gives 0, and ok() is false.
    const auto nl = r->out.find('\n');
    address_ = r->out.substr(0, nl);
    pid_ = std::atoi(r->out.substr(nl + 1).c_str());
  }
  ~PrivateBus() {
    // pid_ stays 0 when the daemon did not start, and kill(0, ...) would signal the test's own
    // process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool ok() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
};

// Owns the file manager's name on the bus and answers ShowItems.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    // The promise lives on the constructor's stack and is lent to the thread. get() holds the
    // constructor until run() has claimed the name, or failed to, so ok_ is final and loop_ is set
    // when the object is ready.
    thread_ = std::thread([this, address, &ready] { run(address, ready); });
    ok_ = started.get();
  }
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    // The thread still uses mu_, calls_ and loop_, so it has to end before the members are
    // destroyed.
    thread_.join();
  }
  bool ok() const { return ok_; }
  // Returns a copy taken under the lock, because on_call appends from the bus thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // "as" allocates an iterator that has to be freed below, while "&s" only points into params.
      // The startup id is unpacked to match the signature and is not recorded.
      g_variant_get(params, "(as&s)", &uris, &startup);
      std::lock_guard lock(fm->mu_);
      for (const gchar* u; g_variant_iter_next(uris, "&s", &u);) fm->calls_.emplace_back(u);
      g_variant_iter_free(uris);
    }
    // ShowItems has no results, so the reply is empty. It goes out after the URIs are stored, so a
    // caller that has seen the reply finds them in calls().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(const std::string& address, std::promise<bool>& ready) {
    GMainContext* ctx = g_main_context_new();
    // GDBus delivers method calls in the context that was the thread's default when the object was
    // registered. The push therefore comes before the registration, or on_call would not run from
    // this thread's loop.
    g_main_context_push_thread_default(ctx);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    bool owned = false;
    if (bus != nullptr && node != nullptr) {
      // The object is registered before the name is requested, so whoever sees the name owned also
      // finds the object behind it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        // Only reply code 1 counts as owning the name. A failed call gives a null reply and leaves
        // owned false, which ok() reports.
        owned = code == 1;
        g_variant_unref(reply);
      }
    }
    g_clear_error(&error);
    // The loop is created before the promise is set, because the destructor may use loop_ as soon
    // as the constructor has returned.
    loop_ = g_main_loop_new(ctx, FALSE);
    ready.set_value(owned);
    if (owned) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST(FileManager, ShowItemsReachesTheFileManagerOnTheSessionBus) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon cannot start here";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ::unsetenv("VELTO_OPENER");
  test::TempDir t;
  // The space and the non-ASCII letters have to be percent-encoded in the URI, so a path passed on
  // unescaped would fail the comparison below.
  const fs::path file = t / "录音 1.wav";
  test::write_file(file, "RIFF");

  // Nobody owns the name yet: the caller falls back to opening the folder.
  EXPECT_FALSE(show_items_over_dbus(file));
  {
    // The inner scope takes the fake off the bus before the last check runs.
    FakeFileManager fm(bus.address());
    ASSERT_TRUE(fm.ok());
    EXPECT_TRUE(show_items_over_dbus(file));
    // The file manager answered: the folder opener is not needed.
    EXPECT_TRUE(show_file(file, [](const fs::path&) -> std::expected<void, std::string> {
      return std::unexpected("the folder was opened instead");
    }));
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // Two equal entries: one from the direct show_items_over_dbus call, one from show_file, which
    // must take the same route.
    EXPECT_EQ(fm.calls(), (std::vector<std::string>{uri, uri}));
    g_free(uri);
  }
  // No configured bus: nothing is tried (no autolaunch of a new one).
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
  // The private daemon is still running here, but neither variable leads to it: the address is
  // unset and the runtime directory is now the temporary one.
  EXPECT_FALSE(show_items_over_dbus(file));
}

}  // namespace
}  // namespace velto::platform

/*
 * Answers a dialog request from a queued script, the window's UI loop, a GTK thread started here,
 * or an installed provider when GTK or a display is lacking. The native routes pass show_chooser
 * to the UI thread through an invoker, while the caller blocks on a shared Pending that the
 * response handler or the end of the window's loop completes. One mutex-guarded slot holds the
 * invoker, the open dialogs, the provider and the wait scope. DialogCommandScope separately keeps
 * the command id and page of each thread and tells the provider when a command starts and ends.
 */
#include "platform/file_dialogs.h"

#include "platform/glib_api.h"
#include "platform/program_module.h"

#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

// One open dialog, awaited by the thread that asked for it.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::vector<fs::path> paths;

  // The first answer wins: if the loop's end has already answered with no paths, a later response
  // changes nothing.
  void finish(std::vector<fs::path> chosen) {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    paths = std::move(chosen);
    cv.notify_all();
  }
  std::vector<fs::path> wait() {
    std::unique_lock lock(mu);
    // The predicate covers both an answer that came before the wait began and a spurious wakeup.
    cv.wait(lock, [&] { return done; });
    return paths;
  }
};

// Process-wide state, read and written under mu. Callbacks are copied out and called after the
// lock is released, so they may come back into these functions without deadlock.
struct UiSlot {
  std::mutex mu;
  UiInvoker invoker;
  bool window_owned = false;  // GTK belongs to the window's thread once it set an invoker
  // Weak, so the list does not keep a dialog alive after its caller has returned; run_file_dialog
  // sweeps the expired entries.
  std::vector<std::weak_ptr<Pending>> pending;
  std::shared_ptr<DialogProvider> provider;
  DialogWaitScope wait_scope;
};

// GTK, looked up in libvelto-gtk.so when the first dialog opens (the window,
// when there is one, has loaded the same libraries already).
#define VELTO_GTK_FUNCTIONS(X)                                                                                    \
  X(gtk_init_check) X(gtk_main) X(gtk_window_list_toplevels) X(gtk_widget_get_visible) X(gtk_window_get_window_type) \
  X(gtk_window_is_active) X(gtk_file_chooser_get_filenames) X(gtk_native_dialog_destroy)                        \
  X(gtk_file_chooser_native_new) X(gtk_native_dialog_set_modal) X(gtk_file_chooser_set_select_multiple)           \
  X(gtk_file_chooser_set_local_only) X(gtk_file_chooser_set_do_overwrite_confirmation)                          \
  X(gtk_file_chooser_set_current_name) X(gtk_file_filter_new) X(gtk_file_filter_set_name)                       \
  X(gtk_file_filter_add_pattern) X(gtk_file_chooser_add_filter) X(gtk_native_dialog_show)

struct GtkApi {
  VELTO_GTK_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The outcome is settled once, with concurrent first callers waiting for it, and a failure is kept
// rather than tried again. GLib comes first because the dialog code calls glib() as freely as
// gtk().
const std::expected<GtkApi, std::string>& load_gtk() {
  static const std::expected<GtkApi, std::string> api = []() -> std::expected<GtkApi, std::string> {
    if (const auto& g = load_glib(); !g) return std::unexpected(g.error());
    auto gtk = VELTO_LOAD_FUNCTION_TABLE(GtkApi, VELTO_GTK_FUNCTIONS, "libvelto-gtk.so");
    if (!gtk) return std::unexpected("GTK cannot be loaded: " + gtk.error());
    return gtk;
  }();
  return api;
}

// Only reached once run_file_dialog found it loaded.
const GtkApi& gtk() { return *load_gtk(); }

thread_local std::uint64_t t_current_command = 0;
thread_local std::string t_current_page;
// Starts at 1 because 0 means that the thread is outside any command.
std::atomic<std::uint64_t> g_next_command{1};

UiSlot& slot() {
  static UiSlot s;
  return s;
}

// Hands out a shared copy, so the provider outlives a running dialog even if another one is
// installed meanwhile.
std::shared_ptr<DialogProvider> installed_provider() {
  std::lock_guard lock(slot().mu);
  return slot().provider;
}

// Held while a person may take their time.
std::shared_ptr<void> wait_scope() {
  DialogWaitScope scope;
  {
    std::lock_guard lock(slot().mu);
    scope = slot().wait_scope;
  }
  return scope ? scope() : nullptr;
}

// A provider answers a save at once (the file comes back as a download);
// every other dialog waits for the person.
DialogResult run_provided(DialogProvider& provider, const DialogRequest& request) {
  // Kept in a local so that the bracket ends only after run() has returned or thrown.
  std::shared_ptr<void> aside;
  if (request.kind != DialogKind::kSaveFile) aside = wait_scope();
  return provider.run(request);
}

// Queued on the default context: the thread that runs the GTK loop runs it.
void post_idle(std::function<void()> fn) {
  // GLib carries a single pointer, so the function moves to the heap; the destroy callback deletes
  // it once the source is gone.
  auto* heap = new std::function<void()>(std::move(fn));
  glib().g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the source one-shot; otherwise the loop would run the function again and again.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// An empty variable counts as unset. This only tells that a display is named; whether it opens is
// found out by gtk_init_check.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

// Without a window, a GTK thread of our own serves the dialogs; started on
// the first dialog and kept for the life of the process.
std::string start_own_ui_thread() {
  // Callers that arrive together wait for the first one's attempt. Its error text, empty on
  // success, is kept, so a failed start is not repeated.
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    auto ready = std::make_shared<std::promise<std::string>>();
    auto outcome = ready->get_future();
    std::thread([ready] {
      if (!gtk().gtk_init_check(nullptr, nullptr)) {
        ready->set_value("GTK cannot open the display");
        return;
      }
      // Reported before gtk_main, which blocks for as long as the loop runs and would leave the
      // starter waiting. Work posted before the loop turns stays queued on the default context.
      ready->set_value("");
      gtk().gtk_main();
    }).detach();
    error = outcome.get();
  });
  return error;
}

// Spells each ASCII letter as a two-character set: "xLs" becomes "*.[xX][lL][sS]" and "7z" becomes
// "*.7[zZ]". The wildcard characters * ? [ ] are put in brackets so that they match only
// themselves.
std::string case_insensitive_glob(const std::string& ext) {
  std::string out = "*.";
  for (const char c : ext) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    if (upper || lower) {
      const char lo = upper ? static_cast<char>(c - 'A' + 'a') : c;
      const char up = static_cast<char>(lo - 'a' + 'A');
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The visible top-level window the dialog belongs to (the active one first).
GtkWindow* owner_window() {
  GList* list = gtk().gtk_window_list_toplevels();
  GtkWindow* pick = nullptr;
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* w = static_cast<GtkWindow*>(l->data);
    if (!gtk().gtk_widget_get_visible(reinterpret_cast<GtkWidget*>(w)) || gtk().gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL) continue;
    // The first visible window stands unless an active one follows. With no candidate the result
    // is null, and the dialog then has no parent and is not modal.
    if (pick == nullptr || gtk().gtk_window_is_active(w)) pick = w;
  }
  glib().g_list_free(list);
  return pick;
}

// Any response but accept leaves the list empty, which is how a cancelled dialog reaches the
// caller.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::vector<fs::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk().gtk_file_chooser_get_filenames(reinterpret_cast<GtkFileChooser*>(dialog));
    for (GSList* n = names; n != nullptr; n = n->next) {
      chosen.emplace_back(static_cast<const char*>(n->data));
      // Both the strings and the list belong to this handler, so each name is freed after it is
      // copied and the list itself afterwards.
      glib().g_free(n->data);
    }
    glib().g_slist_free(names);
  }
  (*static_cast<std::shared_ptr<Pending>*>(data))->finish(std::move(chosen));
  // No parent widget owns a native dialog, so the reference from its creation is dropped here as
  // well, after the destroy.
  gtk().gtk_native_dialog_destroy(dialog);
  glib().g_object_unref(dialog);
}

// UI thread: shows the chooser; the response handler answers `pending`.
void show_chooser(const DialogRequest& request, const std::shared_ptr<Pending>& pending) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.kind == DialogKind::kPickFolder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (request.kind == DialogKind::kSaveFile) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWindow* owner = owner_window();
  GtkFileChooserNative* native = gtk().gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                                             owner, action, nullptr, nullptr);
  gtk().gtk_native_dialog_set_modal(reinterpret_cast<GtkNativeDialog*>(native), owner != nullptr ? TRUE : FALSE);
  auto* chooser = reinterpret_cast<GtkFileChooser*>(native);
  // Opening one file and opening several share the same chooser action; only this flag tells them
  // apart.
  gtk().gtk_file_chooser_set_select_multiple(chooser, request.kind == DialogKind::kOpenFiles ? TRUE : FALSE);
  // The answer is read back as file names, which remote locations may not have.
  gtk().gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == DialogKind::kSaveFile) {
    // Replacing a file the user picked asks first, as desktop save dialogs do.
    gtk().gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk().gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (request.filter) {
    GtkFileFilter* filter = gtk().gtk_file_filter_new();
    gtk().gtk_file_filter_set_name(filter, request.filter->name.c_str());
    for (const auto& ext : request.filter->extensions) {
      // The patterns add up within one filter: a file that matches any of them is listed.
      gtk().gtk_file_filter_add_pattern(filter, case_insensitive_glob(ext).c_str());
    }
    gtk().gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // The signal owns its own heap-held share of the Pending, freed with the closure. It is
  // connected before the dialog is shown so that no response can be missed.
  glib().g_signal_connect_data(native, "response", G_CALLBACK(on_response), new std::shared_ptr<Pending>(pending),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
                        GConnectFlags(0));
  gtk().gtk_native_dialog_show(reinterpret_cast<GtkNativeDialog*>(native));
}

// One line gives zero or more paths: "a\t\tb\r\n" loses its line end, then yields a and b, since
// empty parts are skipped. A blank line or "cancel" yields none.
std::vector<fs::path> parse_answer(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::vector<fs::path> paths;
  if (line.empty() || line == "cancel") return paths;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t tab = line.find('\t', start);
    const std::string part = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (!part.empty()) paths.emplace_back(part);
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return paths;
}

}  // namespace

void set_ui_invoker(UiInvoker invoker) {
  // Collected under the lock but answered after it, so no waiter is woken while the slot is still
  // held.
  std::vector<std::shared_ptr<Pending>> orphaned;
  {
    std::lock_guard lock(slot().mu);
    // Stays set after the loop ends, so that later dialogs are reported as unavailable instead of
    // starting a second GTK thread.
    if (invoker) slot().window_owned = true;
    slot().invoker = std::move(invoker);
    if (!slot().invoker) {
      for (auto& w : slot().pending) {
        if (auto p = w.lock()) orphaned.push_back(std::move(p));
      }
      slot().pending.clear();
    }
  }
  for (auto& p : orphaned) p->finish({});
}

DialogResult take_scripted_answer(const fs::path& script) {
  DialogResult result;
  const int fd = ::open(script.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    result.unavailable = "dialog script " + script.string() + " cannot be opened: " + std::strerror(errno);
    return result;
  }
  // Several processes may share one queue: take the line under a lock.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string body;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    body.append(buf, static_cast<std::size_t>(n));
  }
  // An empty file means that the queue has run out, whereas a blank first line is still an answer,
  // with no paths.
  if (body.empty()) {
    result.unavailable = "dialog script " + script.string() + " has no answer left";
  } else {
    // With "a\nb\n" the newline is at 1, so a is the answer and "b\n" goes back. Without a newline
    // the whole text is the answer and nothing remains.
    const std::size_t nl = body.find('\n');
    result.paths = parse_answer(body.substr(0, nl));
    const std::string rest = nl == std::string::npos ? std::string() : body.substr(nl + 1);
    // Rewritten in place, not replaced by a new file, so that processes waiting for the lock on
    // this same file find the shortened queue.
    bool written = ::lseek(fd, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) == 0;
    // A write may take only part of the text, so the offset advances by what was accepted; an
    // interrupted write is repeated, and any other failure ends the loop.
    for (std::size_t off = 0; written && off < rest.size();) {
      const ssize_t w = ::write(fd, rest.data() + off, rest.size() - off);
      if (w < 0 && errno == EINTR) continue;
      written = w > 0;
      if (written) off += static_cast<std::size_t>(w);
    }
    if (!written) result.unavailable = "dialog script " + script.string() + " cannot be rewritten";
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result;
}

// Blocks until the answer comes, so it must not be called on the UI thread: that thread would wait
// for a dialog only it can show.
DialogResult run_file_dialog(const DialogRequest& request) {
  if (const char* script = std::getenv(kDialogScriptEnv); script != nullptr && *script != '\0') {
    return take_scripted_answer(script);
  }
  if (const auto& api = load_gtk(); !api) {
    if (auto provider = installed_provider()) return run_provided(*provider, request);
    return DialogResult{{}, api.error()};
  }
  auto pending = std::make_shared<Pending>();
  UiInvoker invoker;
  bool own_thread = false;
  {
    // Registered under the same lock that hands out the window's invoker, so
    // a loop that ends afterwards answers this dialog too.
    std::lock_guard lock(slot().mu);
    if (slot().invoker) {
      invoker = slot().invoker;
      // Drops the entries of callers that have returned, so the list does not grow with each
      // dialog shown.
      std::erase_if(slot().pending, [](const std::weak_ptr<Pending>& w) { return w.expired(); });
      slot().pending.push_back(pending);
    } else if (slot().window_owned) {
      return DialogResult{{}, "the window's UI loop has ended"};
    }
  }
  if (!invoker) {
    std::string why = "no display (DISPLAY or WAYLAND_DISPLAY) and no VELTO_DIALOG_SCRIPT";
    if (has_display()) {
      // An empty text means that the thread is running; otherwise it becomes the reason returned
      // when no provider can step in.
      why = start_own_ui_thread();
      if (why.empty()) {
        invoker = post_idle;
        own_thread = true;
      }
    }
    if (!invoker) {
      if (auto provider = installed_provider()) return run_provided(*provider, request);
      return DialogResult{{}, why};
    }
  }
  // Only a dialog of our own dialog thread is bracketed: the window's keep
  // its command waiting in order.
  std::shared_ptr<void> aside;
  if (own_thread) aside = wait_scope();
  // Both are captured by value: the loop's end can answer the Pending and let this call return
  // while the queued function still exists.
  invoker([request, pending] { show_chooser(request, pending); });
  return DialogResult{pending->wait(), std::nullopt};
}

void set_dialog_provider(std::shared_ptr<DialogProvider> provider) {
  std::lock_guard lock(slot().mu);
  slot().provider = std::move(provider);
}

void set_dialog_wait_scope(DialogWaitScope scope) {
  std::lock_guard lock(slot().mu);
  slot().wait_scope = std::move(scope);
}

std::uint64_t current_dialog_command() { return t_current_command; }

const std::string& current_dialog_page() { return t_current_page; }

// Scopes nest on one thread: if command 5 starts inside command 4, the 4 and its page are kept
// here and put back when 5 finishes.
DialogCommandScope::DialogCommandScope(std::string_view command, std::function<std::string()> args_json,
                                       std::string page)
    : id_(g_next_command.fetch_add(1)), outer_(t_current_command), outer_page_(std::move(t_current_page)) {
  {
    std::lock_guard lock(slot().mu);
    provider_ = slot().provider;
  }
  // Set before the provider is told, so that current_dialog_command() already gives the new id
  // inside command_started.
  t_current_command = id_;
  t_current_page = std::move(page);
  if (provider_) provider_->command_started(id_, command, args_json);
}

// Must run on the thread that built the scope, since it restores that thread's values. Only the
// first call counts, so the destructor adds nothing after an explicit finish. The outer command is
// current again when the provider hears of the end.
void DialogCommandScope::finish(std::string_view reply_json) {
  if (finished_) return;
  finished_ = true;
  t_current_command = outer_;
  t_current_page = std::move(outer_page_);
  if (provider_) provider_->command_finished(id_, reply_json);
}

DialogCommandScope::~DialogCommandScope() { finish(""); }

}  // namespace velto::platform

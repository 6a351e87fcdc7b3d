// The window transport: GTK 3 + WebKitGTK 4.1. The page is loaded from the
// custom scheme velto://localhost/, whose handler is the page bridge;
// command replies and pushes are marshalled back to the UI thread. Built as
// a module of its own (libvelto-window.so), loaded by run_window.
#include "core/app_state.h"
#include "core/desktop_log.h"
#include "platform/file_dialogs.h"
#include "shell/bridge.h"
#include "shell/served_dialogs.h"
#include "shell/close_gate.h"
#include "shell/permissions.h"
#include "shell/runtime.h"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <deque>
#include <optional>
#include <mutex>

namespace velto::shell {

namespace {

// create() registers this scheme with on_scheme_request; kStartUri has to use it too, or the first
// load never reaches handle().
constexpr const char* kScheme = "velto";
constexpr const char* kStartUri = "velto://localhost/";
// A POST below this path gets an explanation of the message channel from handle() instead of the
// plain 405.
constexpr std::string_view kIpcPrefix = "/__ipc/";
// The name is spelled out again in kNativeInvokeScript and in the signal detail connected in
// create(); all three must agree, or the page's messages find no receiver.
constexpr const char* kInvokeHandler = "veltoInvoke";
// Commands go to the shell as script messages, whose replies the page awaits.
// Request bodies of the custom scheme are never read: WebKitGTK cannot hand
// every body kind over safely (a Blob body crashes inside
// webkit_uri_scheme_request_get_http_body).
constexpr const char* kNativeInvokeScript =
    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.veltoInvoke;"
    "if(!h)return;Object.defineProperty(window,'__VELTO_NATIVE_INVOKE__',{value:function(cmd,argsJson){"
    "return h.postMessage({cmd:String(cmd),args:String(argsJson)});},writable:false,configurable:false});})();";
// Ranges are read into memory for the web view; longer ones are shortened.
constexpr std::uint64_t kMaxRangeBytes = 8u * 1024 * 1024;

// Queues `fn` for the UI thread's loop. Always queued: a direct call from a
// worker while the loop is not iterating would run it on that worker.
void on_ui_thread(std::function<void()> fn) {
  // GLib passes a callback one pointer, so the closure lives on the heap until the destroy notify
  // below deletes it.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run per call; removing the source is what triggers the delete.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The configuration's raw 32 x 32 RGBA icon on the window (the window
// manager's _NET_WM_ICON).
void set_default_icon(GtkWindow* window, std::string_view rgba) {
  constexpr int side = kDefaultWindowIconSide;
  // 32 x 32 pixels of 4 bytes make 4096 bytes. Any other size leaves the window without this icon,
  // since the pixbuf would take rows from beyond the data.
  if (rgba.size() != static_cast<std::size_t>(side * side * 4)) return;
  // The pixels are referenced, not copied, so they must outlive the icon; create() passes the
  // configuration's own data.
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// A JSON string is also a JavaScript string literal: a"b comes out as "a\"b", quotes included.
// Invalid UTF-8 is replaced rather than thrown on, so one bad text cannot abort a whole batch.
std::string js_string_literal(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pushes queue up and reach the page in order, in one script per batch.
class WindowPush final : public PushSink {
 public:
  // Callable from any thread. scheduled_ keeps at most one drain waiting: three pushes before the
  // loop turns give one drain and one script with three b.push calls.
  void push(std::string json) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(json));
    if (scheduled_) return;
    scheduled_ = true;
    on_ui_thread([this] { drain(); });
  }

  // UI thread only.
  void set_view(WebKitWebView* view) { view_ = view; }

 private:
  void drain() {
    std::deque<std::string> batch;
    {
      // The queue is taken and scheduled_ cleared under one lock, so a push arriving later
      // schedules a drain of its own. The script is built after the lock is released and does not
      // hold up pushing threads.
      std::lock_guard lock(mu_);
      batch.swap(queue_);
      scheduled_ = false;
    }
    // Before create() and after on_destroy there is no view; the batch taken above is then
    // dropped, not kept for later.
    if (view_ == nullptr || batch.empty()) return;
    // A page without a bridge object ignores the batch; nothing is reported back or sent again.
    std::string script = "(function(b){if(!b||typeof b.push!=='function')return;";
    for (const auto& m : batch) script += "b.push(JSON.parse(" + js_string_literal(m) + "));";
    script += "})(window.__VELTO_BRIDGE__);";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Guards queue_ and scheduled_; view_ stays outside it because it belongs to the UI thread.
  std::mutex mu_;
  std::deque<std::string> queue_;
  bool scheduled_ = false;
  WebKitWebView* view_ = nullptr;
};

// One window's run: it owns the view, the page bridge and the close protocol. The ShellControl
// overrides may be called from any thread and only queue their work; the window, gate_ and timer_
// are then touched on the UI thread alone, which is why they need no lock.
class WindowShell final : public ShellControl {
 public:
  // Members are built in declaration order, and bridge_ is given assets_, push_ and *this. The
  // first two must therefore stay declared ahead of it.
  WindowShell(const AppContext& ctx, ShellHost& host)
      : ctx_(ctx),
        push_(std::make_shared<WindowPush>()),
        assets_(core::asset_scope()),
        bridge_(ctx.config, ctx.acl, host.dispatcher, assets_, push_, *this,
                BridgeOptions{.gzip_passthrough = false, .max_range_bytes = kMaxRangeBytes}) {}

  void create();
  // Called once start-up has named the data directory. Until then root_ is empty and log()
  // discards its lines.
  void set_data_root(const std::filesystem::path& root) {
    assets_.set_data_root(root);
    // Uploads and downloads a served run left behind.
    remove_dialog_leftovers(root);
    root_ = root;
  }
  // Shared, so that the emit handler which run() gives to the host can hold the sink itself
  // instead of a reference into this object.
  std::shared_ptr<WindowPush> push() const { return push_; }

  // The page's answer to the question put by close_requested. The timer is cancelled for a refusal
  // too, otherwise it would still fire on a question already answered.
  void close_response(bool allow) override {
    on_ui_thread([this, allow] {
      log(allow ? "INFO window close: page answered allow=true" : "INFO window close: page answered allow=false");
      if (gate_.on_page_answer(allow)) close_now();
      cancel_timer();
    });
  }
  // Queued even when called on the UI thread, so the caller returns before the window is destroyed
  // under it.
  void exit(int code) override {
    on_ui_thread([this, code] { end(code, false); });
  }
  void restart() override {
    on_ui_thread([this] { end(0, true); });
  }

  // Read after gtk_main has returned. A window closed by the user leaves 0 here and false in
  // restarting().
  int exit_code() const { return exit_code_; }
  bool restarting() const { return restart_; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WindowShell*>(self)->handle(request);
  }
  // GTK destroys the window when this handler returns FALSE and keeps it on TRUE, hence the
  // inversion.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<WindowShell*>(self)->close_requested() ? FALSE : TRUE;
  }
  // Every way of closing the window ends here: GTK's own after on_delete, close_now and end. The
  // pointers are cleared so that queued pushes and later calls find no dead widget, then the loop
  // in run() is left.
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* s = static_cast<WindowShell*>(self);
    s->push_->set_view(nullptr);
    s->view_ = nullptr;
    s->window_ = nullptr;
    gtk_main_quit();
  }
  // Clipboard reads and writes of the editor's copy, cut and paste; every
  // other permission request keeps WebKit's default (denied).
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // FALSE leaves the request to WebKit's default handler; TRUE at the end says that it has been
    // decided here.
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && page_may_use_clipboard(uri)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  static gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    static_cast<WindowShell*>(self)->invoke_from_page(value, reply);
    // TRUE promises a reply, which may be given after this handler has returned.
    return TRUE;
  }
  // Only the gate is told. The window stays open, and a timer already running is not touched.
  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<WindowShell*>(self)->gate_.on_page_gone();
  }

  void log(std::string_view line) const {
    if (!root_.empty()) core::append_desktop_log(root_, line);
  }
  void handle(WebKitURISchemeRequest* request);
  void invoke_from_page(JSCValue* value, WebKitScriptMessageReply* reply);
  void finish(WebKitURISchemeRequest* request, PageResponse r, bool head);
  bool close_requested();
  // Destroying the widget emits no delete-event, so the gate is not asked a second time. After
  // on_destroy window_ is null and a repeated call does nothing.
  void close_now() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  // Zero means that no timer is running. The timeout callback clears timer_ itself, because its
  // source ends on return and must not be removed again.
  void cancel_timer() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }
  // Ends the run without asking the page. The result is stored first, since destroying the window
  // leaves the loop and run() then reads it; with the window already gone the loop has to be told
  // directly.
  void end(int code, bool restart) {
    exit_code_ = code;
    restart_ = restart;
    cancel_timer();
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);
    } else {
      gtk_main_quit();
    }
  }

  const AppContext& ctx_;
  std::shared_ptr<WindowPush> push_;
  AssetHandler assets_;
  PageBridge bridge_;
  CloseGate gate_;
  std::filesystem::path root_;
  // Both are null before create() and again after on_destroy. The view belongs to the window that
  // contains it, so it is never released separately.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  guint timer_ = 0;
  int exit_code_ = 0;
  bool restart_ = false;
};

void WindowShell::create() {
  g_set_prgname("velto-desktop");
  g_set_application_name(ctx_.config.package.product_name.c_str());

  // Page storage lives with the application's data.
  std::string data_dir, cache_dir;
  // Without a data directory the string stays empty and null is passed below, which selects
  // WebKit's default location.
  if (auto dir = core::shell_app_data_dir()) data_dir = (*dir / "webview").string();
  cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / core::kAppIdentifier / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory", cache_dir.c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Must precede the load of kStartUri. No destroy notify is given because the context does not
  // own this object.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure makes the page count like one from https; CORS-enabled lets the scheme take part in
  // cross-origin requests under the usual CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  const WindowConfig& wc = ctx_.config.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window_), wc.decorations ? TRUE : FALSE);
  set_default_icon(GTK_WINDOW(window_), ctx_.config.default_window_icon_rgba);

  // The context can only be set while the view is constructed. The view keeps its own reference,
  // so ours is released right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  push_->set_view(view_);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // Connected before the handler is registered, so that no message can arrive with nobody
  // listening.
  g_signal_connect(content, "script-message-with-reply-received::veltoInvoke", G_CALLBACK(on_invoke_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kInvokeHandler, nullptr);
  // Injected at document start, so the page's own scripts already find __VELTO_NATIVE_INVOKE__;
  // frames inside the page do not get it.
  WebKitUserScript* invoke_script = webkit_user_script_new(kNativeInvokeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, invoke_script);
  webkit_user_script_unref(invoke_script);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);

  webkit_web_view_load_uri(view_, kStartUri);
  gtk_widget_show_all(window_);
  if (wc.focus) gtk_window_present(GTK_WINDOW(window_));
}

// Answers one request of the custom scheme on the UI thread; each path through it calls finish()
// exactly once.
void WindowShell::handle(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GError* error = nullptr;
  // The ENCODED flag leaves the percent escapes in the path, so that they are decoded only once
  // below: /a%2520b becomes /a%20b. Decoding here as well would turn it into "/a b".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    finish(request, text_response(400, "Bad Request"), false);
    return;
  }
  // Copied, because the host text belongs to the parsed address that is released two lines on.
  const std::string host = g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  g_uri_unref(parsed);
  // A null path means a malformed escape such as %zz, or an escaped NUL; that is a 400, while a
  // wrong host is a 404 whatever its path.
  if (host != "localhost" || decoded == nullptr) {
    g_free(decoded);
    finish(request, text_response(host != "localhost" ? 404 : 400, host != "localhost" ? "Not Found" : "Bad Request"),
           false);
    return;
  }
  std::string path = decoded;
  g_free(decoded);
  if (path.empty()) path = "/";

  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  const std::string method = method_c != nullptr ? method_c : "GET";
  HeaderMap headers;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h, [](const char* name, const char* value, gpointer map) { static_cast<HeaderMap*>(map)->emplace(name, value); },
        &headers);
  }

  // Stands before the general method check, which would otherwise answer such a POST with 405.
  if (method == "POST" && path.starts_with(kIpcPrefix)) {
    finish(request, json_response(400, R"("命令须经窗口的消息通道调用，不接收请求正文。")"), false);
    return;
  }
  if (method != "GET" && method != "HEAD") {
    finish(request, text_response(405, "Method Not Allowed"), false);
    return;
  }
  // HEAD takes the same way as GET, so status and headers agree; finish() merely leaves the body
  // out.
  finish(request, bridge_.get(path, headers), method == "HEAD");
}

void WindowShell::invoke_from_page(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the application's own page may call commands; a foreign page the
  // view might have been led to has the handler too.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  // A missing address, as after the view is gone, is refused like a foreign one.
  if (uri == nullptr || !std::string_view(uri).starts_with(kStartUri)) {
    webkit_script_message_reply_return_error_message(reply, "Forbidden: foreign page");
    return;
  }
  // Gives nothing unless the message is an object whose property is a real string; numbers and
  // missing properties are not converted to text.
  const auto text = [value](const char* name) -> std::optional<std::string> {
    if (!jsc_value_is_object(value)) return std::nullopt;
    JSCValue* v = jsc_value_object_get_property(value, name);
    std::optional<std::string> out;
    if (v != nullptr && jsc_value_is_string(v)) {
      // Taken as bytes with a size, so a NUL inside the text does not cut it short.
      GBytes* bytes = jsc_value_to_string_as_bytes(v);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      out = std::string(data != nullptr ? data : "", size);
      g_bytes_unref(bytes);
    }
    if (v != nullptr) g_object_unref(v);
    return out;
  };
  const auto command = text("cmd");
  const auto args = text("args");
  if (!command || !args) {
    webkit_script_message_reply_return_error_message(reply, "a command message needs cmd and args texts");
    return;
  }
  // The reply may come long after this handler returns, so context and reply are each held by a
  // reference. The queued function below releases both; a callback that never came would leave the
  // page waiting.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  bridge_.invoke(kMainWindowLabel, *command, "application/json", *args, [context, reply](PageResponse r) {
    // The callback may run on a worker, but JavaScript values are only made on the UI thread. The
    // response moves into a shared pointer because std::function needs a closure it can copy.
    auto shared = std::make_shared<PageResponse>(std::move(r));
    on_ui_thread([context, reply, shared] {
      // {status, body}: the body as the text a fetch would have read.
      JSCValue* out = jsc_value_new_object(context, nullptr, nullptr);
      JSCValue* status = jsc_value_new_number(context, shared->status);
      GBytes* bytes = g_bytes_new(shared->body.data(), shared->body.size());
      JSCValue* body = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      jsc_value_object_set_property(out, "status", status);
      jsc_value_object_set_property(out, "body", body);
      webkit_script_message_reply_return_value(reply, out);
      g_object_unref(body);
      g_object_unref(status);
      g_object_unref(out);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
      // Comes last, so whatever it sets off cannot get ahead of the reply.
      if (shared->after_sent) shared->after_sent();
    });
  });
}

// Turns a bridge response into WebKit's: picks a stream for the body, then status and headers,
// then hands it over. WebKit reads the stream after this function has returned, so the stream must
// own its data.
void WindowShell::finish(WebKitURISchemeRequest* request, PageResponse r, bool head) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (head) {
    stream = g_memory_input_stream_new();
  } else if (r.file) {
    // Only a complete file is streamed from its descriptor. A 206 starting at offset 0 is read
    // into memory instead, as the descriptor would run on past the end of the range.
    const bool whole = r.file->offset == 0 && r.status == 200;
    if (whole) {
      // The stream closes its descriptor when done, so it gets a duplicate and the response's file
      // object keeps its own.
      const int fd = ::dup(r.file->file->fd());
      if (fd >= 0) {
        ::lseek(fd, 0, SEEK_SET);
        stream = g_unix_input_stream_new(fd, TRUE);
        length = static_cast<gint64>(r.file->length);
      }
    }
    // Ranges come here, and whole files whose descriptor could not be duplicated. The length is
    // that of the bytes actually read.
    if (stream == nullptr) {
      std::string bytes = read_file_range(*r.file, r.file->offset, r.file->length);
      length = static_cast<gint64>(bytes.size());
      // The GBytes points into this string and deletes it with the last reference, which the
      // stream holds until WebKit has finished reading.
      auto* heap = new std::string(std::move(bytes));
      GBytes* gb = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
      stream = g_memory_input_stream_new_from_bytes(gb);
      g_bytes_unref(gb);
    }
  } else {
    length = static_cast<gint64>(r.body.size());
    auto* heap = new std::string(std::move(r.body));
    GBytes* gb =
        g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    stream = g_memory_input_stream_new_from_bytes(gb);
    g_bytes_unref(gb);
  }

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  // Replaces instead of appending, so a content type already among r.headers does not appear
  // twice.
  if (!r.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  // Taken from the response and not from the local length, which is 0 for HEAD; the page still
  // learns the size a GET would have.
  soup_message_headers_replace(headers, "Content-Length", std::to_string(r.content_length()).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  // By now the response has been handed to WebKit, though the page need not have read it all.
  if (r.after_sent) r.after_sent();
}

// True lets the window close at once. Otherwise it stays open, and one of three events settles the
// matter: the page's answer in close_response, a failed question, or the timer.
bool WindowShell::close_requested() {
  switch (gate_.on_close_request()) {
    case CloseGate::Decision::kClose:
      log("INFO window close: closing");
      return true;
    // Keeps the window open without asking again or starting a second timer.
    case CloseGate::Decision::kWait:
      return false;
    case CloseGate::Decision::kAskPage:
      break;
  }
  // Evaluated directly instead of going through push_, because the result is needed: true only if
  // the page has a bridge that took the event.
  const std::string script =
      "(function(){var b=window.__VELTO_BRIDGE__;if(!b||typeof b.push!=='function')return false;"
      "b.push({type:'event',event:'velto://close-requested',payload:null});return true;})()";
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* s = static_cast<WindowShell*>(self);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool asked = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);
        // A page that cannot be asked need not use up the whole waiting time. pending() is checked
        // because the answer may have arrived before this callback.
        if (!asked && s->gate_.pending() && s->gate_.on_ask_failed()) {
          s->log("WARN window close: the page cannot be asked, closing");
          s->cancel_timer();
          s->close_now();
        }
      },
      this);
  // The last resort for a page that took the event but stays silent.
  timer_ = g_timeout_add(
      static_cast<guint>(CloseGate::kAnswerTimeout.count()),
      [](gpointer self) -> gboolean {
        auto* s = static_cast<WindowShell*>(self);
        // Cleared first: this source ends on return, and cancel_timer must not remove it again.
        s->timer_ = 0;
        if (s->gate_.on_timeout()) {
          s->log("WARN window close: no answer from the page within 2000 ms, closing");
          s->close_now();
        }
        return G_SOURCE_REMOVE;
      },
      this);
  return false;
}

// Runs the window from GTK's start to the end of its loop. Whatever is registered here refers to
// the local shell, so each way out after that point has to undo it.
RunOutcome run(const AppContext& ctx, ShellHost& host) {
  RunOutcome out;
  // The checking variant returns false without a display, where gtk_init would end the process;
  // the caller gets a message instead.
  if (!gtk_init_check(nullptr, nullptr)) {
    out.exit_code = 101;
    out.start_error = "cannot open the window: no display (DISPLAY or WAYLAND_DISPLAY); use --serve";
    return out;
  }
  // Native dialogs of commands are shown on this loop.
  platform::set_ui_invoker(on_ui_thread);
  WindowShell shell(ctx, host);
  // emit shares the push sink, while exit and restart hold a reference to shell. The host is
  // therefore detached with attach({}) before shell goes out of scope.
  host.attach(ipc::AppHandle{
      .emit = [push = shell.push()](const std::string& e,
                                    const std::string& p) { push->push(event_message(e, p)); },
      .exit = [&shell](int code) { shell.exit(code); },
      .restart = [&shell] { shell.restart(); },
  });
  // Signals end the run from the moment the window can be seen.
  const guint sigint = g_unix_signal_add(SIGINT, [](gpointer s) -> gboolean {
    static_cast<WindowShell*>(s)->exit(0);
    return G_SOURCE_CONTINUE;
  }, &shell);
  const guint sigterm = g_unix_signal_add(SIGTERM, [](gpointer s) -> gboolean {
    static_cast<WindowShell*>(s)->exit(0);
    return G_SOURCE_CONTINUE;
  }, &shell);

  shell.create();

  // Start-up runs once the window exists and before the loop serves the
  // page's first requests.
  auto setup = host.setup();
  // The same undoing as after gtk_main, then the failure is reported as setup_error rather than
  // start_error.
  if (!setup) {
    g_source_remove(sigint);
    g_source_remove(sigterm);
    host.attach({});
    platform::set_ui_invoker({});
    out.exit_code = 101;
    out.setup_error = setup.error();
    return out;
  }
  shell.set_data_root(*setup);

  // Blocks until on_destroy or end() quits the loop; exit code and restart flag are settled by
  // then.
  gtk_main();

  platform::set_ui_invoker({});
  g_source_remove(sigint);
  g_source_remove(sigterm);
  host.attach({});
  out.exit_code = shell.exit_code();
  out.restart = shell.restarting();
  return out;
}

}  // namespace

}  // namespace velto::shell

// The entry point run_window looks up once it has loaded this module.
extern "C" __attribute__((visibility("default"))) void velto_run_window(const velto::shell::AppContext* ctx,
                                                                        velto::shell::ShellHost* host,
                                                                        velto::shell::RunOutcome* out) {
  *out = velto::shell::run(*ctx, *host);
}

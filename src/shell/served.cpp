#include "shell/served.h"

#include "shell/http_server.h"
#include "shell/served_guide_route.h"

#include <openssl/crypto.h>

#include <future>
#include <thread>

namespace velto::shell {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";
// Command bodies are read whole, whatever their framing; uploads of chosen
// files stream to disk and are limited per file by the dialogs.
constexpr std::uint64_t kMaxCommandBody = 256u * 1024 * 1024;
constexpr std::uint64_t kMaxSmallBody = 64 * 1024;
// The push stream looks at its client this often while no event comes.
constexpr std::chrono::milliseconds kStreamSlice{250};
constexpr std::chrono::seconds kKeepAliveEvery{15};

HeaderMap header_map(const http::Request& req) {
  HeaderMap out;
  for (const auto& h : req.headers) out.emplace(h.name, h.value);
  return out;
}

// The page's own id ("X-Velto-Page"): it is echoed into events every page receives.
std::string page_origin(const http::Request& req) {
  return req.has_header("X-Velto-Page") ? plain_page_id(req.header("X-Velto-Page")) : std::string();
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> cookie_value(std::string_view cookies, std::string_view name) {
  std::size_t pos = 0;
  while (pos < cookies.size()) {
    auto end = cookies.find(';', pos);
    if (end == std::string_view::npos) end = cookies.size();
    std::string_view item = cookies.substr(pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
      return std::string(item.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

void deny(http::Response& res, const char* text, int status = 403) {
  res.text(status, text);
  res.set_header("Cache-Control", "no-store");
}

// Bodies always go out with a known length; ranges are the asset handler's.
void write_response(http::Response& res, PageResponse r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  res.content_type = r.content_type;
  if (r.file) {
    res.file = *r.file;
  } else {
    res.body = std::move(r.body);
  }
  if (auto after = std::move(r.after_sent)) {
    res.done = [after](bool) { after(); };
  }
}

// An Origin must be the served address. A browser always names the Origin
// of a POST (its fetch metadata says it is a browser), so a browser's POST
// without one is refused; other local clients send none.
bool origin_allowed(const http::Request& req, const std::string& port) {
  if (req.has_header("Origin")) {
    const std::string origin = req.header("Origin");
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  }
  return !(req.method == "POST" && req.has_header("Sec-Fetch-Site"));
}

}  // namespace

struct ServedServer::Impl {
  http::Server server;
};

ServedServer::ServedServer(const PageBridge& bridge, EventStream& events, ServedDialogs* dialogs)
    : impl_(std::make_unique<Impl>()), bridge_(bridge), events_(events), token_(random_hex(24)) {
  auto& svr = impl_->server;

  // Runs on the server's loop for every complete head, before any body is read.
  svr.set_gate([this](const http::Request& req, http::Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = req.header("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      deny(res, "Forbidden: foreign Host");
      return false;
    }
    if (!origin_allowed(req, port)) {
      deny(res, "Forbidden: foreign Origin");
      return false;
    }
    bool ok = false;
    if (auto t = req.param("token")) {
      ok = same_secret(*t, token_);
      if (ok) res.set_header("Set-Cookie", "velto_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
    } else if (req.has_header("X-Velto-Token")) {
      ok = same_secret(req.header("X-Velto-Token"), token_);
    } else if (auto c = cookie_value(req.header("Cookie"), "velto_token")) {
      ok = same_secret(*c, token_);
    }
    if (!ok) {
      deny(res, "缺少或错误的访问令牌。请使用启动时打印的地址打开。", req.path.starts_with(kDialogRoutePrefix) ? 401 : 403);
      return false;
    }
    return true;
  });

  svr.route("GET", "/__events", 0, [this, dialogs](http::Request& req, http::Response& res) {
    std::optional<std::uint64_t> last;
    if (req.has_header("Last-Event-ID")) {
      try {
        last = std::stoull(req.header("Last-Event-ID"));
      } catch (...) {
      }
    }
    auto cursor = std::make_shared<std::uint64_t>(events_.start_cursor(last));
    auto first = std::make_shared<bool>(true);
    res.content_type = "text/event-stream";
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    if (req.method == "HEAD") return;
    // A connected stream is a page that can show the served dialogs
    // (EventSource sends no headers of its own: the page names itself in the address).
    if (dialogs != nullptr) {
      const std::string page = plain_page_id(req.param("page").value_or(""));
      dialogs->page_connected(page);
      res.done = [dialogs, page](bool) { dialogs->page_disconnected(page); };
    }
    res.stream = [this, cursor, first](http::StreamSink& sink) {
      if (*first) {
        *first = false;
        static constexpr std::string_view kHello = "retry: 1000\n: connected\n\n";
        return sink.write(kHello);
      }
      const auto quiet_until = std::chrono::steady_clock::now() + kKeepAliveEvery;
      while (true) {
        auto batch = events_.next(*cursor, kStreamSlice);
        if (stopping_ || events_.closed()) return false;
        if (!batch.empty()) {
          std::string out;
          for (const auto& e : batch) out += EventStream::frame(e);
          return sink.write(out);
        }
        // A tab that went away is noticed within a slice, not at the next write.
        if (sink.peer_closed()) return false;
        if (std::chrono::steady_clock::now() >= quiet_until) return sink.write(": keep-alive\n\n");
      }
    };
  });

  if (dialogs != nullptr) register_dialog_routes(svr, *dialogs);
  register_guide_route(svr);

  svr.route("GET", "*", 0, [this](http::Request& req, http::Response& res) {
    write_response(res, bridge_.get(req.path, header_map(req)));
  });

  svr.route("POST", "/__window/close-request", kMaxSmallBody, [this](http::Request&, http::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (!close_request_) {
      res.text(404, "Not Found");
      return;
    }
    const std::optional<bool> answer = close_request_();
    res.text(200,
             answer ? std::string(R"({"answered":true,"allow":)") + (*answer ? "true}" : "false}")
                    : std::string(R"({"answered":false})"),
             "application/json");
  });

  svr.route("POST", "/__ipc/*", kMaxCommandBody, [this](http::Request& req, http::Response& res) {
    const std::string command = req.path.substr(kIpcPrefix.size());
    auto done = std::make_shared<std::promise<PageResponse>>();
    auto fut = done->get_future();
    bridge_.invoke(kMainWindowLabel, command, req.header("Content-Type"), req.body,
                   [done](PageResponse r) { done->set_value(std::move(r)); }, page_origin(req));
    while (fut.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (stopping_) {
        write_response(res, text_response(503, "shutting down"));
        return;
      }
    }
    write_response(res, fut.get());
  });
}

ServedServer::~ServedServer() { stop(); }

std::expected<int, std::string> ServedServer::bind(int port) {
  auto bound = impl_->server.bind(port);
  if (!bound) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = *bound;
  return *bound;
}

std::string ServedServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void ServedServer::set_close_request_handler(CloseRequestHandler handler) { close_request_ = std::move(handler); }

void ServedServer::run() { impl_->server.run(); }

void ServedServer::stop() {
  stopping_ = true;
  events_.close();
  impl_->server.stop();
}

}  // namespace velto::shell

#include "shell/served.h"

#include "shell/served_guide_route.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <future>
#include <limits>
#include <thread>

namespace velto::shell {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::size_t kChunk = 256 * 1024;
// Command bodies are read whole; uploads of chosen files stream to disk and
// are limited per file by the dialogs.
constexpr std::uint64_t kMaxCommandBody = 256u * 1024 * 1024;

HeaderMap header_map(const httplib::Request& req) {
  HeaderMap out;
  for (const auto& [k, v] : req.headers) out.emplace(k, v);
  return out;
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

void deny(httplib::Response& res, const char* text, int status = 403) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "text/plain; charset=utf-8");
}

// Bodies always go out through a content provider with a known length: the
// library then neither compresses them again nor cuts ranges of its own.
void write_response(httplib::Response& res, PageResponse r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  const std::uint64_t length = r.content_length();
  auto after = std::move(r.after_sent);
  if (length == 0) {
    res.set_content("", r.content_type);
    if (after) after();
    return;
  }
  auto releaser = [after](bool) {
    if (after) after();
  };
  if (r.file) {
    FileBody file = *r.file;
    res.set_content_provider(
        length, r.content_type,
        [file](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
          const std::string chunk = read_file_range(file, file.offset + offset, std::min<std::size_t>(len, kChunk));
          if (chunk.empty()) return false;
          return sink.write(chunk.data(), chunk.size());
        },
        releaser);
    return;
  }
  auto body = std::make_shared<std::string>(std::move(r.body));
  res.set_content_provider(
      length, r.content_type,
      [body](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, std::min(len, body->size() - offset));
      },
      releaser);
}

// An Origin must be the served address. The HTTP parser drops a header
// whose value is empty, so an empty Origin arrives as none: a browser always
// names the Origin of a POST (its fetch metadata says it is a browser), so a
// browser's POST without one is refused; other local clients send none.
bool origin_allowed(const httplib::Request& req, const std::string& port) {
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  }
  return !(req.method == "POST" && req.has_header("Sec-Fetch-Site"));
}

}  // namespace

struct ServedServer::Impl {
  httplib::Server server;
};

ServedServer::ServedServer(const PageBridge& bridge, EventStream& events, ServedDialogs* dialogs)
    : impl_(std::make_unique<Impl>()), bridge_(bridge), events_(events), token_(random_hex(24)) {
  auto& svr = impl_->server;
  // Push streams and long commands each hold a worker while they run.
  svr.new_task_queue = [] { return new httplib::ThreadPool(64); };
  svr.set_keep_alive_max_count(10000);
  // Headers and body go out in separate writes; without this each small
  // reply waits for the client's delayed acknowledgement.
  svr.set_tcp_nodelay(true);
  svr.set_payload_max_length(std::numeric_limits<std::size_t>::max());

  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Byte ranges are answered by the asset handler itself.
    const_cast<httplib::Request&>(req).ranges.clear();

    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      deny(res, "Forbidden: foreign Host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!origin_allowed(req, port)) {
      deny(res, "Forbidden: foreign Origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    bool ok = false;
    if (req.has_param("token")) {
      ok = same_secret(req.get_param_value("token"), token_);
      if (ok) res.set_header("Set-Cookie", "velto_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
    } else if (req.has_header("X-Velto-Token")) {
      ok = same_secret(req.get_header_value("X-Velto-Token"), token_);
    } else if (auto c = cookie_value(req.get_header_value("Cookie"), "velto_token")) {
      ok = same_secret(*c, token_);
    }
    const bool dialog_route = req.path.starts_with(kDialogRoutePrefix);
    if (!ok) {
      deny(res, "缺少或错误的访问令牌。请使用启动时打印的地址打开。", dialog_route ? 401 : 403);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!dialog_route && req.get_header_value<std::uint64_t>("Content-Length") > kMaxCommandBody) {
      res.status = 413;
      res.set_content("Payload Too Large", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Get("/__events", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint64_t> last;
    if (req.has_header("Last-Event-ID")) {
      try {
        last = std::stoull(req.get_header_value("Last-Event-ID"));
      } catch (...) {
      }
    }
    auto cursor = std::make_shared<std::uint64_t>(events_.start_cursor(last));
    auto first = std::make_shared<bool>(true);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [this, cursor, first](std::size_t, httplib::DataSink& sink) {
      if (*first) {
        *first = false;
        static constexpr std::string_view kHello = "retry: 1000\n: connected\n\n";
        return sink.write(kHello.data(), kHello.size());
      }
      auto batch = events_.next(*cursor, std::chrono::seconds(15));
      if (stopping_ || events_.closed()) {
        sink.done();
        return true;
      }
      std::string out;
      for (const auto& e : batch) out += EventStream::frame(e);
      if (out.empty()) out = ": keep-alive\n\n";
      return sink.write(out.data(), out.size());
    });
  });

  if (dialogs != nullptr) register_dialog_routes(svr, *dialogs);
  register_guide_route(svr);

  svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    write_response(res, bridge_.get(req.path, header_map(req)));
  });

  svr.Post("/__window/close-request", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (!close_request_) {
      res.status = 404;
      res.set_content("Not Found", "text/plain; charset=utf-8");
      return;
    }
    const std::optional<bool> answer = close_request_();
    res.set_content(answer ? std::string(R"({"answered":true,"allow":)") + (*answer ? "true}" : "false}")
                           : std::string(R"({"answered":false})"),
                    "application/json");
  });

  svr.Post("/__ipc/.*", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.path.substr(kIpcPrefix.size());
    auto done = std::make_shared<std::promise<PageResponse>>();
    auto fut = done->get_future();
    bridge_.invoke(kMainWindowLabel, command, req.get_header_value("Content-Type"), req.body,
                   [done](PageResponse r) { done->set_value(std::move(r)); });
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
  auto& svr = impl_->server;
  int bound = -1;
  if (port == 0) {
    bound = svr.bind_to_any_port("127.0.0.1");
  } else {
    bound = svr.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (bound <= 0) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  return bound;
}

std::string ServedServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void ServedServer::set_close_request_handler(CloseRequestHandler handler) { close_request_ = std::move(handler); }

void ServedServer::run() { impl_->server.listen_after_bind(); }

void ServedServer::stop() {
  stopping_ = true;
  events_.close();
  impl_->server.stop();
}

}  // namespace velto::shell

/*
 * Asks the local port who is there and turns each reply into a small answer. companion_port_status
 * tries HTTP first and uses a bare TCP connect when no reply came; the other probes fetch one JSON
 * document and test its members. No state is kept between calls, so two probes in a row may see
 * different companions. A false or empty answer can also mean that nothing replied.
 */
#include "asr/probes.h"

#include "asr/readiness.h"
#include "net/http.h"
#include "core/json_parse.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

namespace velto::asr {

namespace {

std::string url(std::string_view path) { return std::string(kCompanionBaseUrl) + std::string(path); }

// Strict on type: the number 1 or the text "true" does not count. The key is tested before the
// lookup because indexing a const document needs a member that exists.
bool is_true(const Json& doc, const char* key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_boolean() && doc[key].get<bool>();
}

bool is_text(const Json& doc, const char* key, std::string_view value) {
  return doc.is_object() && doc.contains(key) && doc[key].is_string() && doc[key].get<std::string>() == value;
}

}  // namespace

// The socket is non-blocking so that poll, not the system's own connect timeout, bounds the wait.
// The limit must not be negative, since poll would then wait without end.
bool tcp_connects(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      // A writable socket only says the attempt has ended. SO_ERROR tells how: 0 means connected,
      // ECONNREFUSED means nobody listens.
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

AsrPortProbe probe_port_tcp() {
  AsrPortProbe p;
  if (!tcp_connects(8741, std::chrono::milliseconds(250))) {
    p.status = AsrPortStatus::kFree;
    p.detail = "8741 端口无监听，可启动内置侧车。";
  } else {
    // A listener that gave no HTTP reply may be a companion still starting, so the text advises a
    // retry first. http_status stays empty in both cases.
    p.status = AsrPortStatus::kForeign;
    p.detail =
        "8741 已有服务监听，但未能按 velto-asr /health 响应；可能是其他进程占用，或是仍在启动中的旧实例。请稍候重试；若持续存在，"
        "请结束占用进程。";
  }
  return p;
}

// The body decides, not the HTTP status: a companion document sent with 503 still yields
// kVeltoAsr. A companion whose "status" is not "ok" comes out as kForeign, with service=velto-asr
// in the text.
AsrPortProbe classify_port_reply(long http_status, std::string_view body) {
  AsrPortProbe p;
  p.http_status = static_cast<std::uint16_t>(http_status);
  auto doc = core::parse_json(body);
  if (!doc) {
    p.status = AsrPortStatus::kForeign;
    p.detail = fmt::format("8741 有服务响应，但不是 velto-asr /health JSON（HTTP {}）。请先结束占用该端口的其他进程。",
                           http_status);
    return p;
  }
  if (is_velto_asr_health(*doc)) {
    p.status = AsrPortStatus::kVeltoAsr;
    return p;
  }
  std::string service = "未知";
  if (doc->is_object() && doc->contains("service") && (*doc)["service"].is_string()) {
    service = (*doc)["service"].get<std::string>();
  }
  p.status = AsrPortStatus::kForeign;
  p.detail = fmt::format("8741 已被其他服务占用（service={}，HTTP {}）。内置侧车无法同端口启动。", service, http_status);
  return p;
}

AsrPortProbe companion_port_status() {
  net::http::Request req;
  req.url = url("/health");
  auto r = net::http::blocking_get_client().send(req);
  if (!r) {
    // A head that arrived before the body failed is still a reply.
    if (r.error().status) return classify_port_reply(*r.error().status, "");
    return probe_port_tcp();
  }
  return classify_port_reply(r->status, r->body);
}

std::optional<Json> companion_health() {
  auto doc = net::http::http_get_json_blocking(url("/health"));
  if (!doc || !is_velto_asr_health(*doc)) return std::nullopt;
  return doc;
}

bool companion_requires_token() {
  auto doc = companion_health();
  return doc && is_true(*doc, "local_token_required");
}

// Accepts any JSON value, not just objects, so callers have to check the shape.
std::optional<Json> fetch_endpoint_directory() {
  auto body = net::http::http_get_text_blocking(url("/"));
  if (!body) return std::nullopt;
  auto doc = core::parse_json(*body);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

bool endpoint_directory_current(const Json& d) {
  if (!d.is_object()) return false;
  const bool catalog = d.contains("model_catalog") || d.contains("local_asr_model_catalog") ||
                       is_text(d, "prepare_model_async", "/v1/models/prepare/async");
  return catalog && is_text(d, "prepare_cancel", "/v1/models/prepare-cancel") &&
         is_text(d, "transcribe_async", "/v1/transcribe/async");
}

// Applies the rules of endpoint_directory_current, but over up to three requests, stopping at the
// first rule that fails. Keep the two in step when a route changes.
bool companion_endpoints_current() {
  // Each test reads the directory afresh (a companion may be restarting).
  auto d1 = fetch_endpoint_directory();
  if (!d1 || !d1->is_object()) return false;
  if (!(d1->contains("model_catalog") || d1->contains("local_asr_model_catalog") ||
        is_text(*d1, "prepare_model_async", "/v1/models/prepare/async"))) {
    return false;
  }
  auto d2 = fetch_endpoint_directory();
  if (!d2 || !is_text(*d2, "prepare_cancel", "/v1/models/prepare-cancel")) return false;
  auto d3 = fetch_endpoint_directory();
  return d3 && is_text(*d3, "transcribe_async", "/v1/transcribe/async");
}

// A status without a "stale" member counts as fresh, so {"phase":"running"} alone is running.
bool prepare_status_is_running(const Json& status) {
  return is_text(status, "phase", "running") && !is_true(status, "stale");
}

bool companion_prepare_running() {
  auto doc = net::http::http_get_json_blocking(url("/v1/models/prepare-status"));
  return doc && prepare_status_is_running(*doc);
}

// True when the required models are on disk but the selected one is not ready. Without a companion
// the answer is false.
bool companion_defers_warmup() {
  auto doc = companion_health();
  return doc && is_true(*doc, "funasr_required_models_cached") && !is_true(*doc, "selected_model_ready");
}

}  // namespace velto::asr

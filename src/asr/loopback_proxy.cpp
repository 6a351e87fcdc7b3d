/*
 * Checks a request, sends it over HTTP to the loopback companion and turns the outcome into a
 * reply or an error string. asr_loopback_request runs the path, method and port checks before it
 * builds a client, so a refused request causes no traffic. An HTTP error status still comes back
 * as a reply; the error side is kept for refused input and failed transport.
 */
#include "asr/loopback_proxy.h"

#include "asr/local_token.h"
#include "asr/supervisor_snapshot.h"
#include "asr/windows_path.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace velto::asr {

namespace {

// The characters HTTP allows in a method token. An empty string has no character to fail on, so
// the caller tests for that separately.
bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> check_loopback_path(std::string_view path) {
  const std::string_view p = text::trim(path);
  const auto invalid = std::unexpected(std::string("invalid_loopback_path"));
  if (p.empty() || p.front() != '/') return invalid;
  // Read as unsigned: bytes of 0x80 and above, as in UTF-8 text, would be negative as signed char
  // and fall under the 0x20 limit.
  for (const unsigned char c : p) {
    if (c <= 0x20 || c == 0x7f) return invalid;
  }
  for (const auto c : read_windows_path(p).components) {
    if (c == "..") return invalid;
  }
  return std::string(p);
}

std::expected<std::string, std::string> check_loopback_method(const std::optional<std::string>& method) {
  std::string m = text::ascii_upper(text::trim(method.value_or("GET")));
  if (m.empty() || !std::all_of(m.begin(), m.end(), is_tchar)) return std::unexpected("invalid_http_method:" + m);
  // "delete" arrives here as the valid token DELETE and is refused; "GE T" has already failed
  // above on its blank.
  if (m != "GET" && m != "POST") return std::unexpected(std::string("loopback_method_not_allowed"));
  return m;
}

std::chrono::milliseconds loopback_time_limit(const std::optional<std::uint64_t>& timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(10'000);
  // 0 and 250 both become 1000 ms, and 2'000'000 becomes 900'000 ms. Clamping comes before the
  // conversion, so a huge unsigned value cannot turn negative in the signed millisecond count.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 1'000, 900'000));
}

std::string loopback_connect_error_text(std::uint16_t port) {
  return fmt::format("本机 127.0.0.1:{} 无 velto-asr 在监听（侧车仅绑定 IPv4 loopback）。{}", port,
                     "请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。");
}

std::expected<AsrLoopbackReply, std::string> asr_loopback_request(const AsrLoopbackRequest& req,
                                                                  std::string_view base_url) {
  auto path = check_loopback_path(req.path);
  if (!path) return std::unexpected(path.error());
  auto method = check_loopback_method(req.method);
  if (!method) return std::unexpected(method.error());
  // The port is only compared, never used to build the URL: base_url alone decides where the
  // request goes.
  if (req.port && *req.port != kLoopbackPort) return std::unexpected(std::string("loopback_port_not_allowed"));

  net::http::ClientConfig cfg;
  cfg.name = "asr-loopback";
  cfg.proxy = net::http::ProxyPolicy::kNone;
  cfg.total_timeout = loopback_time_limit(req.timeout_ms);
  // One client per call: nothing is kept between calls.
  net::http::Client client(std::move(cfg));

  net::http::Request r;
  r.method = *method;
  r.url = std::string(base_url) + *path;
  // A redirect could lead the request away from the checked path and from base_url.
  r.follow_redirects = false;
  if (auto token = current_local_token()) r.headers.push_back({std::string(kLocalTokenHeader), *token});
  if (req.body && !req.body->is_null()) {
    r.headers.push_back({"content-type", "application/json"});
    r.body = req.body->dump();
  }
  auto sent = client.send(r);
  if (!sent) {
    // Only a failed connect is reported as nobody listening; other transport errors keep the
    // client's own message.
    if (sent.error().is_connect()) return std::unexpected(loopback_connect_error_text(kLoopbackPort));
    return std::unexpected(sent.error().message);
  }
  AsrLoopbackReply reply;
  reply.status = static_cast<std::uint16_t>(sent->status);
  if (auto doc = core::parse_json(sent->body)) {
    reply.body = std::move(*doc);
  } else {
    // A JSON string has to be valid UTF-8, so a body that does not parse is repaired before it is
    // wrapped.
    reply.body = Json(text::to_valid_utf8(sent->body));
  }
  return reply;
}

}  // namespace velto::asr

/*
 * Sends requests on one of two process-wide clients and sorts their outcomes for the engine code.
 * A request goes out on the proxied client first; if it fails without a response head and the
 * caller's test accepts the failure, it is rebuilt and sent once more on the direct client. The
 * result is then reduced to a status and body text, or to nothing when no head came.
 */
#include "stt/clients.h"

#include "core/desktop_log.h"
#include "core/text.h"

namespace velto::stt {

namespace http = net::http;

http::ClientConfig stt_async_client(bool use_system_proxy) {
  http::ClientConfig c;
  c.name = use_system_proxy ? "stt_client_proxied" : "stt_client_direct";
  c.proxy = use_system_proxy ? http::ProxyPolicy::kEnvironment : http::ProxyPolicy::kNone;
  c.connect_timeout = std::chrono::seconds(20);
  c.total_timeout = std::chrono::milliseconds(0);
  c.idle_connection_limit = std::chrono::seconds(90);
  c.user_agent = std::string(http::kUserAgent);
  c.max_body_bytes = kSttMaxReplyBytes;
  return c;
}

const http::Client& stt_client_proxied() {
  static const http::Client c(stt_async_client(true));
  return c;
}

const http::Client& stt_client_direct() {
  static const http::Client c(stt_async_client(false));
  return c;
}

bool is_connect_or_timeout_error(const http::Error& e) {
  // An error that carries a status means the server had answered, so sending again could repeat
  // work it has already done.
  if (e.status) return false;  // a response head had arrived
  return e.kind == http::ErrorKind::kConnect || e.kind == http::ErrorKind::kTimeout;
}

bool is_retryable_http_error(const http::Error& e) {
  if (e.status) return false;
  return is_connect_or_timeout_error(e) || e.kind == http::ErrorKind::kTransport;
}

std::optional<VendorReply> vendor_reply_of(const http::Result& r) {
  if (r) return VendorReply{r->status, text::to_valid_utf8(r->body)};
  // The head came but the body failed: a broken 200 becomes status 200 with an empty body, and
  // success() is still true.
  if (r.error().status && r.error().kind != http::ErrorKind::kCancelled) return VendorReply{*r.error().status, {}};
  return std::nullopt;
}

std::string vendor_body_excerpt(std::string_view body, std::size_t chars) {
  return core::redact_log_text(text::take_chars(text::to_valid_utf8(body), chars));
}

std::expected<http::Result, std::string> send_with_direct_repeat(
    const http::Request& first, const RequestBuilder& rebuild, bool (*repeat_test)(const http::Error&),
    const std::function<std::expected<void, std::string>()>& before_repeat) {
  http::Result r = stt_client_proxied().send(first);
  // An answer with an error status, such as 500, is a value here and is returned without a repeat.
  if (r || !repeat_test(r.error())) return r;
  if (before_repeat) {
    if (auto ok = before_repeat(); !ok) return std::unexpected(ok.error());
  }
  auto again = rebuild();
  if (!again) return std::unexpected(again.error());
  return stt_client_direct().send(*again);
}

}  // namespace velto::stt

#include "stt/clients.h"

namespace velto::stt {

namespace http = core::http;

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
  if (e.status) return false;  // a response head had arrived
  return e.kind == http::ErrorKind::kConnect || e.kind == http::ErrorKind::kTimeout;
}

bool is_retryable_http_error(const http::Error& e) {
  if (e.status) return false;
  return is_connect_or_timeout_error(e) || e.kind == http::ErrorKind::kTransport;
}

}  // namespace velto::stt

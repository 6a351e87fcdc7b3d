/*
 * Checks whether a speech endpoint answers and turns each outcome, be it a refused URL, an HTTP
 * status or a failed transfer, into the same result structure. The URL is vetted first; the
 * time-out and headers are then cleaned once and shared by at most two attempts that differ only
 * in their proxy policy. Within an attempt an HTTP status decides before the kind of transport
 * failure is looked at. The logging entry point wraps all this and passes the result on unchanged.
 */
#include "stt/online_probe.h"

#include "core/desktop_log.h"
#include "core/text.h"

#include <fmt/format.h>

namespace velto::stt {

namespace http = net::http;
using std::chrono::milliseconds;

namespace {

constexpr std::uint64_t kMinProbeMs = 1000;
constexpr std::uint64_t kMaxProbeMs = 120000;

// The token alphabet of HTTP field names. Space, colon, control characters and bytes from 0x80 up
// fail.
bool is_token_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// CR and LF fail here, as they would end the header line and start another. Bytes from 0x80 up
// pass, so UTF-8 values are kept.
bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

ExternalSttOnlineHealthCheckResult verdict(std::string state, bool available, const std::string& url,
                                           std::optional<long> status, milliseconds latency,
                                           std::optional<std::string> message) {
  ExternalSttOnlineHealthCheckResult r;
  r.state = std::move(state);
  r.available = available;
  r.endpoint = url;
  if (status) r.status = static_cast<std::uint16_t>(*status);
  // A negative duration becomes 0 before the cast; unsigned, it would wrap to a huge number.
  r.latency_ms = static_cast<std::uint64_t>(std::max<milliseconds::rep>(latency.count(), 0));
  r.message = std::move(message);
  return r;
}

// Text needs its own overload because std::to_string in the template takes numbers only.
std::string or_dash(const std::optional<std::string>& v) { return v ? *v : "-"; }
template <class T>
std::string or_dash(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "-";
}

}  // namespace

milliseconds probe_timeout(std::uint64_t t) {
  // Zero has to be caught here, before the lower bound, which would otherwise turn it into the
  // shortest time-out.
  if (t == 0 || t >= kMaxProbeMs) return milliseconds(kMaxProbeMs);
  if (t <= kMinProbeMs) return milliseconds(kMinProbeMs);
  return milliseconds(t);
}

http::Headers probe_headers(const std::map<std::string, std::string>& headers) {
  http::Headers out;
  // The map yields names in byte order, so of "Authorization" and "authorization" the lower-case
  // one comes later and wins.
  for (const auto& [raw_name, value] : headers) {
    const std::string_view name = text::trim(raw_name);
    // A refused entry is skipped without a message. The test comes before the erase, so a bad
    // entry can't remove a good one already taken.
    if (!is_header_name(name) || !is_header_value(value)) continue;
    std::erase_if(out, [&](const http::Header& h) { return text::ascii_iequals(h.name, name); });
    out.push_back({std::string(name), value});
  }
  return out;
}

ExternalSttOnlineHealthCheckResult probe_endpoint_once(const http::Client& client, const std::string& url,
                                                       const http::Headers& headers, milliseconds timeout) {
  http::Request req;
  req.url = url;
  req.timeout = timeout;
  req.head_only = true;
  // The headers usually carry a credential: a redirect is reported, not followed.
  req.follow_redirects = false;
  // The default accept header is added only when the caller has none, so the request never carries
  // two.
  const bool own_accept =
      std::any_of(headers.begin(), headers.end(), [](const http::Header& h) { return text::ascii_iequals(h.name, "accept"); });
  if (!own_accept) req.headers.push_back({"accept", "application/json"});
  req.headers.insert(req.headers.end(), headers.begin(), headers.end());

  const auto res = client.send(req);
  // A failed transfer can still carry a status. The server did answer then, so it is judged like a
  // normal reply.
  if (res || res.error().status) {
    const long status = res ? res->status : *res.error().status;
    const milliseconds latency = res ? res->elapsed : res.error().elapsed;
    if (status >= 200 && status <= 299) return verdict("available", true, url, status, latency, std::nullopt);
    if (status == 401) return verdict("unauthorized", false, url, status, latency, "密钥被拒绝 (401)。");
    if (status == 403) return verdict("forbidden", false, url, status, latency, "访问被拒绝 (403)。");
    if (status == 405) {
      return verdict("method-not-allowed", false, url, status, latency,
                     "端点可达但不接受 GET；请确认转写 POST URL 正确，或使用厂商默认探测点。");
    }
    // Takes the statuses not named above, such as 404, 500 or a 302 that was not followed.
    return verdict("http-error", false, url, status, latency, fmt::format("HTTP {}", status));
  }
  const http::Error& e = res.error();
  if (e.is_timeout()) {
    // The text quotes the time allowed, while the latency field holds the time that really passed.
    return verdict("timeout", false, url, std::nullopt, e.elapsed, fmt::format("探测超时（{}ms）。", timeout.count()));
  }
  // Both remaining failures share one state, so the caller repeats either of them; only the
  // message differs.
  if (e.is_connect()) return verdict("network-error", false, url, std::nullopt, e.elapsed, "无法连接：" + e.message);
  return verdict("network-error", false, url, std::nullopt, e.elapsed, e.message);
}

ExternalSttOnlineHealthCheckResult probe_online_stt_endpoint(const SttOnlineProbeRequest& request) {
  const std::string url(text::trim(request.url));
  if (url.empty()) return {"unconfigured", false, std::nullopt, std::nullopt, std::nullopt, "未配置在线 STT URL。"};
  // Tested before the headers are built or sent, so no credential goes to a refused URL.
  if (!http::is_allowed_online_url(url)) {
    return {"unconfigured", false, url, std::nullopt, std::nullopt,
            "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。"};
  }
  const milliseconds timeout = probe_timeout(request.timeout_ms);
  const http::Headers headers = probe_headers(request.headers);
  auto first = probe_endpoint_once(http::stt_probe_client(http::ProxyPolicy::kEnvironment), url, headers, timeout);
  // Any HTTP status ends the probe, even 401 or 500, because the endpoint was reached. The repeat
  // gets the full time-out again, so two attempts at 5000 ms can take about 10 seconds.
  if (first.state != "network-error" && first.state != "timeout") return first;
  auto second = probe_endpoint_once(http::stt_probe_client(http::ProxyPolicy::kNone), url, headers, timeout);
  // When the direct attempt fails on the network too, the first verdict stands: a time-out
  // followed by a network error is reported as the time-out. A time-out of the second attempt is
  // reported itself.
  if (second.state == "network-error" && !second.status && !second.available) return first;
  return second;
}

ExternalSttOnlineHealthCheckResult run_stt_probe_blocking(const SttOnlineProbeRequest& request,
                                                          const std::filesystem::path& root) {
  // Written before the blocking call, so a probe that never finishes still leaves a trace. The URL
  // is masked and the headers are not logged.
  core::append_desktop_log(root, "INFO stt_probe_start url=" + core::mask_url_for_log(text::trim(request.url)));
  auto r = probe_online_stt_endpoint(request);
  core::append_desktop_log(root, fmt::format("{} stt_probe_done state={} status={} latency_ms={} message={}",
                                             r.available ? "INFO" : "WARN", r.state, or_dash(r.status),
                                             or_dash(r.latency_ms), or_dash(r.message)));
  return r;
}

}  // namespace velto::stt

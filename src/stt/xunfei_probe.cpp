/*
 * Checks a set of credentials by sending one signed query and sorting the outcome into a state
 * string with a message for the user. Control runs from run_xunfei_probe_blocking, which logs,
 * through xunfei_probe_from_request, which trims and rejects blanks, to xunfei_credentials_probe,
 * which sends and classifies. The classification is a chain of early returns whose order matters:
 * transport failures, then credential complaints, then the reply code and message, and the HTTP
 * status last. The calling thread waits for the request.
 */
#include "stt/xunfei_probe.h"

#include "core/desktop_log.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "stt/online_probe.h"
#include "stt/vendor_hosts.h"
#include "stt/xunfei_reply.h"
#include "stt/xunfei_sign.h"

#include <fmt/format.h>

namespace velto::stt {

namespace http = net::http;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kAvailableText = "讯飞 OST 可达，凭证已通过签名校验；首次转写以实际上传结果为准。";

bool has_xunfei_auth_marker(std::string_view body) {
  // The body is lower-cased first, so the markers must be written in lower case. They match
  // anywhere in the body, whether or not it is JSON.
  const std::string low = text::ascii_lower(body);
  for (std::string_view marker : {"apikey not found", "unauthorized", "signature cannot be verified", "hmac"}) {
    if (low.find(marker) != std::string::npos) return true;
  }
  return false;
}

ExternalSttOnlineHealthCheckResult result(std::string state, bool available, const std::string& endpoint,
                                          std::optional<long> status, std::uint64_t latency_ms, std::string message) {
  ExternalSttOnlineHealthCheckResult r;
  r.state = std::move(state);
  r.available = available;
  r.endpoint = endpoint;
  // The status stays unset when no HTTP reply arrived, as on a time-out or a failed connection.
  if (status) r.status = static_cast<std::uint16_t>(*status);
  r.latency_ms = latency_ms;
  r.message = std::move(message);
  return r;
}

ExternalSttOnlineHealthCheckResult xunfei_probe_available(const std::string& endpoint, long status,
                                                          std::uint64_t latency_ms) {
  return result("available", true, endpoint, status, latency_ms, std::string(kAvailableText));
}

// Strings need this overload because std::to_string does not take them; it is preferred over the
// template for an optional string.
std::string or_dash(const std::optional<std::string>& v) { return v ? *v : "-"; }
template <class T>
std::string or_dash(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "-";
}

}  // namespace

std::string xunfei_probe_endpoint() { return "https://" + xunfei_api_host() + "/v2/ost/query"; }

ExternalSttOnlineHealthCheckResult xunfei_credentials_probe(std::string_view app_id, std::string_view api_key,
                                                            std::string_view api_secret, milliseconds timeout) {
  const std::string host = xunfei_api_host();
  const std::string endpoint = xunfei_probe_endpoint();
  OJson body = OJson::object();
  body["business"] = OJson{{"task_id", kXunfeiProbeTaskId}};
  body["common"] = OJson{{"app_id", std::string(text::trim(app_id))}};
  // The headers are computed from these bytes and the same string is sent. Serialising the body a
  // second time could make the two differ.
  const std::string bytes = to_compact(body);
  // The host and path given for signing must stay the same as those in xunfei_probe_endpoint.
  const http::Headers headers = xunfei_signed_json_headers(host, "/v2/ost/query", bytes, api_key, api_secret);
  const http::PostJsonOutcome outcome = http::http_post_json_blocking(endpoint, headers, bytes, timeout);

  if (const auto* t = std::get_if<http::PostJsonTimedOut>(&outcome)) {
    return result("timeout", false, endpoint, std::nullopt, t->elapsed_ms,
                  fmt::format("探测超时（{}ms）。", t->timeout.count()));
  }
  if (const auto* c = std::get_if<http::PostJsonConnectFailed>(&outcome)) {
    return result("network-error", false, endpoint, std::nullopt, c->elapsed_ms, c->message);
  }
  if (const auto* f = std::get_if<http::PostJsonFailed>(&outcome)) {
    return result("network-error", false, endpoint, std::nullopt, f->elapsed_ms, f->message);
  }
  // The three failure kinds have returned by now, so this is the remaining alternative. Another
  // kind added to the outcome needs its own branch above, or std::get throws.
  auto r = std::get<http::PostJsonResponse>(outcome);
  // Masking comes before the body is used, because parts of it can end up in the result message
  // and from there in the desktop log.
  r.body = core::mask_request_secrets(std::move(r.body), {api_key, api_secret});
  const bool marker = has_xunfei_auth_marker(r.body);
  // 401 is enough by itself. A 403 can have other causes, so it counts as a rejection only when
  // the body also holds a marker; otherwise the checks below decide.
  if (r.status == 401 || (r.status == 403 && marker)) {
    return result("unauthorized", false, endpoint, r.status, r.elapsed_ms,
                  "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。");
  }
  // Catches a credential complaint under any other status, even 200, before the status could make
  // the probe pass.
  if (marker) {
    return result("unauthorized", false, endpoint, r.status, r.elapsed_ms,
                  "讯飞凭证校验失败，请检查 AppID、APISecret、APIKey。");
  }
  if (auto json = core::parse_json(text::trim(r.body))) {
    const auto code = json->is_object() ? xunfei_reply_code(*json) : std::nullopt;
    // The probe asks for a task that is not expected to exist, so 10401 is as good an answer as 0.
    // Both pass whatever the HTTP status is. A missing code equals neither.
    if (code == 0 || code == 10401) return xunfei_probe_available(endpoint, r.status, r.elapsed_ms);
    const Json* said = nullptr;
    if (json->is_object()) {
      // "desc" is read only when "message" is absent. A "message" that is not a string leaves
      // nothing to report, and the HTTP status decides.
      if (json->contains("message")) {
        said = &(*json)["message"];
      } else if (json->contains("desc")) {
        said = &(*json)["desc"];
      }
    }
    if (said && said->is_string()) {
      const std::string& text = said->get_ref<const std::string&>();
      // Accepts the not-found answer by its wording too, in any ASCII letter case, for replies
      // without a usable code.
      if (text::ascii_iequals(text, "no data found")) return xunfei_probe_available(endpoint, r.status, r.elapsed_ms);
      // A text message outweighs a good HTTP status: status 200 with code 11200 and a message ends
      // here as "http-error". The code shows as -1 when the reply has none that can be read.
      return result("http-error", false, endpoint, r.status, r.elapsed_ms,
                    fmt::format("讯飞 OST 错误 {}：{}", code.value_or(-1), core::redact_log_text(text)));
    }
  }
  // Reached when the body is not JSON or holds no text message, so the status is all that is left
  // to judge by.
  if (r.status >= 200 && r.status <= 299) return xunfei_probe_available(endpoint, r.status, r.elapsed_ms);
  return result("http-error", false, endpoint, r.status, r.elapsed_ms,
                fmt::format("讯飞 OST HTTP {}: {}", r.status, core::redact_log_text(r.body)));
}

ExternalSttOnlineHealthCheckResult xunfei_probe_from_request(const SttXunfeiCredentialProbeRequest& request) {
  const std::string_view app_id = text::trim(request.app_id);
  const std::string_view api_key = text::trim(request.api_key);
  const std::string_view api_secret = text::trim(request.api_secret);
  // Tested after trimming, so a field of spaces counts as blank and no request is sent.
  if (app_id.empty() || api_key.empty() || api_secret.empty()) {
    ExternalSttOnlineHealthCheckResult r;
    r.state = "unconfigured";
    r.endpoint = xunfei_probe_endpoint();
    r.message = "请填写 AppID、APISecret、APIKey。";
    return r;
  }
  return xunfei_credentials_probe(app_id, api_key, api_secret, probe_timeout(request.timeout_ms));
}

ExternalSttOnlineHealthCheckResult run_xunfei_probe_blocking(const SttXunfeiCredentialProbeRequest& request,
                                                             const std::filesystem::path& root) {
  core::append_desktop_log(root, "INFO stt_probe_xunfei_start");
  auto r = xunfei_probe_from_request(request);
  // Every state but an available one is logged as WARN, including "unconfigured". Values that were
  // not set print as "-".
  core::append_desktop_log(root, fmt::format("{} stt_probe_xunfei_done state={} status={} latency_ms={} message={}",
                                             r.available ? "INFO" : "WARN", r.state, or_dash(r.status),
                                             or_dash(r.latency_ms), or_dash(r.message)));
  return r;
}

}  // namespace velto::stt

#pragma once
// The online STT probes: their request structures and their common result.
#include "core/json_struct.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velto::stt {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// `req` of stt_probe_online_health; `headers` absent reads as an empty map,
// null is refused.
struct SttOnlineProbeRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  std::uint64_t timeout_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<SttOnlineProbeRequest>) {
  using S = SttOnlineProbeRequest;
  namespace jr = core::jr;
  return jr::describe<S>("SttOnlineProbeRequest", jr::UnknownKeys::kIgnore, jr::required<&S::url>("url"),
                         jr::with_default<&S::headers>("headers"), jr::required<&S::timeout_ms>("timeoutMs"));
}

// `req` of stt_probe_xunfei_credentials.
struct SttXunfeiCredentialProbeRequest {
  std::string app_id;
  std::string api_key;
  std::string api_secret;
  std::uint64_t timeout_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<SttXunfeiCredentialProbeRequest>) {
  using S = SttXunfeiCredentialProbeRequest;
  namespace jr = core::jr;
  return jr::describe<S>("SttXunfeiCredentialProbeRequest", jr::UnknownKeys::kIgnore,
                         jr::required<&S::app_id>("appId"), jr::required<&S::api_key>("apiKey"),
                         jr::required<&S::api_secret>("apiSecret"), jr::required<&S::timeout_ms>("timeoutMs"));
}

// Result of both probes; the four optional keys are left out when unset.
struct ExternalSttOnlineHealthCheckResult {
  std::string state;
  bool available = false;
  std::optional<std::string> endpoint;
  std::optional<std::uint16_t> status;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> message;
};
constexpr auto json_struct(core::jr::Tag<ExternalSttOnlineHealthCheckResult>) {
  using S = ExternalSttOnlineHealthCheckResult;
  namespace jr = core::jr;
  return jr::describe<S>("ExternalSttOnlineHealthCheckResult", jr::UnknownKeys::kIgnore,
                         jr::required<&S::state>("state"), jr::required<&S::available>("available"),
                         jr::optional<&S::endpoint>("endpoint").omit_when_absent(),
                         jr::optional<&S::status>("status").omit_when_absent(),
                         jr::optional<&S::latency_ms>("latencyMs").omit_when_absent(),
                         jr::optional<&S::message>("message").omit_when_absent());
}

}  // namespace velto::stt

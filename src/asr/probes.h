#pragma once
// Small probes of what answers on 127.0.0.1:8741: nothing, the companion
// or another program; whether the companion is of the current build, wants
// the token, prepares a model or should be warmed up. None changes any
// state or fails: every transport error becomes the answer stated.
#include "asr/supervisor_snapshot.h"
#include "core/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

inline constexpr std::string_view kCompanionBaseUrl = "http://127.0.0.1:8741";
inline constexpr std::string_view kCompanionHealthUrl = "http://127.0.0.1:8741/health";

// free, velto_asr or foreign (never kUnprobed here).
using AsrPortStatus = PortStatus;

struct AsrPortProbe {
  AsrPortStatus status = AsrPortStatus::kFree;
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> detail;
};

// GET /health; no reply falls back to the TCP probe.
AsrPortProbe companion_port_status();
AsrPortProbe classify_port_reply(long http_status, std::string_view body);
AsrPortProbe probe_port_tcp();

// A TCP connection to 127.0.0.1:port within the limit, closed at once.
bool tcp_connects(std::uint16_t port, std::chrono::milliseconds limit);

// The /health document when it is the companion's, else nothing.
std::optional<Json> companion_health();
bool companion_requires_token();
std::optional<Json> fetch_endpoint_directory();
// The directory announces the catalog or preparation route, the
// preparation cancel and the asynchronous transcription route.
bool endpoint_directory_current(const Json& directory);
bool companion_endpoints_current();
bool prepare_status_is_running(const Json& status);
bool companion_prepare_running();
bool companion_defers_warmup();

}  // namespace velto::asr

#pragma once
// The settings screen's test of an online speech endpoint: one GET with the
// screen's headers (once more without any proxy when the endpoint could not
// be reached), answered as a verdict with status, latency and advice. No
// audio is sent and no reply body is read.
#include "net/http.h"
#include "stt/probe_payloads.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velto::stt {

// 0 gives 120000 ms; 1..1000 give 1000 ms; 120000 and more give 120000 ms.
std::chrono::milliseconds probe_timeout(std::uint64_t timeout_ms);

// The screen's headers that may be sent: names that are HTTP tokens once
// trimmed, values without control characters other than tab; a later name
// replaces an earlier one without regard to case.
net::http::Headers probe_headers(const std::map<std::string, std::string>& headers);

// One attempt with one client.
ExternalSttOnlineHealthCheckResult probe_endpoint_once(const net::http::Client& client, const std::string& url,
                                                       const net::http::Headers& headers,
                                                       std::chrono::milliseconds timeout);

// The whole probe: URL checks, the first attempt through the system proxy,
// the direct repeat after a network failure or a time-out.
ExternalSttOnlineHealthCheckResult probe_online_stt_endpoint(const SttOnlineProbeRequest& request);

// The probe with its start and outcome lines in the desktop log.
ExternalSttOnlineHealthCheckResult run_stt_probe_blocking(const SttOnlineProbeRequest& request,
                                                          const std::filesystem::path& app_data_root);

}  // namespace velto::stt

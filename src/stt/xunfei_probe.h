#pragma once
// The settings screen's check of iFlytek credentials: one signed query for a
// task that cannot exist. "Not found" proves the signature was accepted; a
// key or signature complaint proves it was not.
#include "stt/probe_payloads.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::stt {

inline constexpr std::string_view kXunfeiProbeTaskId = "fzkjm-lbboj-twucxev-gcer-jh";

// "https://" + the API host + "/v2/ost/query".
std::string xunfei_probe_endpoint();

// Trimmed, non-empty credentials; the time-out of the probe rule.
ExternalSttOnlineHealthCheckResult xunfei_credentials_probe(std::string_view app_id, std::string_view api_key,
                                                            std::string_view api_secret,
                                                            std::chrono::milliseconds timeout);
// "unconfigured" without a request when a credential is blank.
ExternalSttOnlineHealthCheckResult xunfei_probe_from_request(const SttXunfeiCredentialProbeRequest& request);
// The probe with its start and outcome lines in the desktop log.
ExternalSttOnlineHealthCheckResult run_xunfei_probe_blocking(const SttXunfeiCredentialProbeRequest& request,
                                                             const std::filesystem::path& app_data_root);

}  // namespace velto::stt

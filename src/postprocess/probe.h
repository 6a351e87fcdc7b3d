#pragma once
// The LLM connection probe: the settings resolved as a job would resolve
// them, then one single-token chat request; a missing chat path falls back
// to the models list and a network failure is retried once without the
// system proxy. The whole probe is bounded by 20 seconds.
#include "net/url.h"
#include "postprocess/llm_config.h"
#include "postprocess/payloads.h"
#include "postprocess/requests.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace velto::postprocess {

inline constexpr std::chrono::seconds kProbeBudget{20};
inline constexpr std::chrono::seconds kProbeRequestLimit{12};

// The models-list URL beside a chat-completions URL (".../v1/models").
net::Url llm_models_url(const net::Url& chat_completions_url);

// Blocking; every network outcome is a result, never a failure.
LlmProbeConnectionResponse probe_llm_connection(const ResolvedLlmConfig& settings,
                                                std::chrono::milliseconds request_limit);

// The command body: resolution, the probe, and its start and outcome lines.
std::expected<LlmProbeConnectionResponse, std::string> llm_probe_connection(
    const std::filesystem::path& app_data_root, const LlmProbeConnectionRequest& req);

}  // namespace velto::postprocess

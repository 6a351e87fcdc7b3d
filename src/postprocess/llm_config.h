#pragma once
// The LLM settings of one request: the front end's runtime settings, or the
// VELTO_POSTPROCESS_* environment when a request carries none, resolved into
// the provider id, the chat-completions URL, the model and the API key.
// HTTPS only; plain HTTP only to a loopback host and only when allowed.
// Every failure is a Chinese text the job hands to the user unchanged.
#include "net/url.h"
#include "postprocess/runtime_bridge.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::postprocess {

inline constexpr std::string_view kDefaultLlmProvider = "openai-compatible";
// Sent to a local server over plain HTTP when no key is given; such servers
// accept any key, so this is no credential.
inline constexpr std::string_view kLoopbackPlaceholderApiKey = "ollama";

struct ResolvedLlmConfig {
  std::string provider;
  net::Url chat_completions_url;
  std::string model;
  std::string api_key;
};

// "127.0.0.1", "localhost" or "[::1]" exactly, as the URL parser gives hosts.
bool is_loopback_llm_host(const std::optional<std::string>& host);

// The base URL completed to its chat-completions path.
std::expected<net::Url, std::string> llm_chat_completions_url(std::string_view base_url, bool allow_insecure_http);

// The stored key under the (valid) id or "default", else VELTO_POSTPROCESS_API_KEY.
std::expected<std::string, std::string> resolve_llm_api_key(const std::filesystem::path& app_data_root,
                                                            const std::optional<std::string>& api_key_id);

std::expected<ResolvedLlmConfig, std::string> resolve_llm_config_from_runtime(
    const PostprocessRuntimeBridge& runtime, const std::filesystem::path& app_data_root);

// The runtime settings when present, else the environment.
std::expected<ResolvedLlmConfig, std::string> resolve_llm_config_from_env(
    const std::optional<PostprocessRuntimeBridge>& runtime, const std::filesystem::path& app_data_root);

// resolve_llm_config_from_env for a job on a worker thread (it may block on
// the credential store); an unexpected failure inside becomes
// "无法解析 LLM 配置：…".
std::expected<ResolvedLlmConfig, std::string> resolve_llm_config(
    const std::optional<PostprocessRuntimeBridge>& runtime, const std::filesystem::path& app_data_root);

}  // namespace velto::postprocess

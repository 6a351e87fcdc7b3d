/*
 * Resolves where a request goes, which model it names and which key it carries, from the runtime
 * settings or else from the environment. Both routes go through the same URL check and, unless the
 * runtime route already has a key, the same stored-key lookup. The URL is checked before any key
 * is looked up, so a rejected address never reaches the key store. The first failure ends the work
 * and its text is passed up; resolve_llm_config also turns exceptions into such a text.
 */
#include "postprocess/llm_config.h"

#include "keys/api_keys.h"
#include "core/text.h"

#include <cstdlib>
#include <exception>

namespace velto::postprocess {

namespace {

constexpr std::string_view kInvalidUrlText = "自动标点服务地址无效，请检查 API 基址。";
constexpr std::string_view kHttpsOnlyText = "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。";

// A variable that is unset or not valid UTF-8 reads as nothing.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty comes back as an empty string, not as nullopt; callers that
  // treat blank as unset check for that themselves.
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

// A missing host is not loopback, nor is another spelling or address such as 127.0.0.2.
bool is_loopback_llm_host(const std::optional<std::string>& host) {
  return host && (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

std::expected<net::Url, std::string> llm_chat_completions_url(std::string_view base_url, bool allow_insecure_http) {
  auto url = net::Url::parse(text::trim(base_url));
  if (!url) return std::unexpected(std::string(kInvalidUrlText));
  const bool https = url->scheme == "https";
  // The flag alone does not admit plain HTTP: the host must be loopback too. HTTPS passes for any
  // host, whatever the flag says.
  const bool loopback_http = url->scheme == "http" && allow_insecure_http && is_loopback_llm_host(url->host);
  if (!https && !loopback_http) return std::unexpected(std::string(kHttpsOnlyText));
  std::string_view path = url->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  // A bare host gets the /v1 prefix, while a given path is kept as the prefix: "/api/" becomes
  // "/api/chat/completions", without /v1. A path that already ends in the endpoint is not
  // extended.
  if (path.empty()) {
    url->path = "/v1/chat/completions";
  } else if (!path.ends_with("/chat/completions")) {
    // path is a view into url->path, so the joined string has to be complete before the assignment
    // replaces what it points to.
    url->path = std::string(path) + "/chat/completions";
  }
  return *url;
}

std::expected<std::string, std::string> resolve_llm_api_key(const std::filesystem::path& app_data_root,
                                                            const std::optional<std::string>& api_key_id) {
  const std::string id = keys::resolve_api_key_id(api_key_id);
  auto stored = keys::read_llm_api_key(app_data_root, id);
  // A failed read of the store ends the lookup; only a read that succeeds and finds no key goes on
  // to the environment variable.
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  if (const auto env = env_text("VELTO_POSTPROCESS_API_KEY")) {
    const auto key = text::trim(*env);
    if (!key.empty()) return std::string(key);
  }
  return std::unexpected("本地未找到 API Key（标识：" + id + "）。请在「环境 → LLM 配置」重新填写并保存。");
}

// The key is chosen in order: one typed into the settings, then the placeholder for an allowed
// loopback host, then the stored or environment key. A typed key therefore wins even for a local
// server.
std::expected<ResolvedLlmConfig, std::string> resolve_llm_config_from_runtime(
    const PostprocessRuntimeBridge& runtime, const std::filesystem::path& app_data_root) {
  const auto base_url = text::trim(runtime.base_url);
  const auto model = text::trim(runtime.model);
  if (base_url.empty()) return std::unexpected(std::string("未配置自动标点服务地址。"));
  if (model.empty()) return std::unexpected(std::string("未配置自动标点模型。"));
  auto url = llm_chat_completions_url(base_url, runtime.allow_insecure_http);
  if (!url) return std::unexpected(url.error());
  const auto provider = text::trim(runtime.provider);
  ResolvedLlmConfig out;
  out.provider = provider.empty() ? std::string(kDefaultLlmProvider) : std::string(provider);
  out.model = std::string(model);
  if (const auto typed = text::trim(runtime.api_key); !typed.empty()) {
    out.api_key = std::string(typed);
  } else if (runtime.allow_insecure_http && is_loopback_llm_host(url->host)) {
    // The store is not consulted here, so a local server works with no saved key. The test looks
    // at the flag and the host, not the scheme, so HTTPS to a loopback host with the flag set
    // takes this branch too.
    out.api_key = std::string(kLoopbackPlaceholderApiKey);
  } else {
    auto key = resolve_llm_api_key(app_data_root, runtime.api_key_id);
    if (!key) return std::unexpected(key.error());
    out.api_key = std::move(*key);
  }
  // Moved only now because the loopback test above still reads url->host.
  out.chat_completions_url = std::move(*url);
  return out;
}

std::expected<ResolvedLlmConfig, std::string> resolve_llm_config_from_env(
    const std::optional<PostprocessRuntimeBridge>& runtime, const std::filesystem::path& app_data_root) {
  // The two sources are not merged: a blank base URL or model in the runtime settings is an error,
  // not a reason to read its variable. Only the key lookup can still reach the environment.
  if (runtime) return resolve_llm_config_from_runtime(*runtime, app_data_root);
  ResolvedLlmConfig out;
  out.provider = env_text("VELTO_POSTPROCESS_PROVIDER").value_or(std::string(kDefaultLlmProvider));
  const auto base_url = env_text("VELTO_POSTPROCESS_BASE_URL");
  if (!base_url) {
    return std::unexpected(
        std::string("未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 VELTO_POSTPROCESS_BASE_URL。"));
  }
  const auto model = env_text("VELTO_POSTPROCESS_MODEL");
  if (!model) return std::unexpected(std::string("未配置自动标点模型：请设置 VELTO_POSTPROCESS_MODEL。"));
  std::optional<std::string> key_id;
  if (const auto id = env_text("VELTO_POSTPROCESS_API_KEY_ID")) {
    // A blank id counts as unset, leaving the choice of id to resolve_api_key_id.
    if (const auto t = text::trim(*id); !t.empty()) key_id = std::string(t);
  }
  const auto insecure = env_text("VELTO_POSTPROCESS_ALLOW_INSECURE_HTTP");
  // Anything but "1" or "true" in any letter case, "yes" included, leaves plain HTTP refused.
  const bool allow_insecure = insecure && (*insecure == "1" || text::ascii_iequals(*insecure, "true"));
  auto url = llm_chat_completions_url(*base_url, allow_insecure);
  if (!url) return std::unexpected(url.error());
  // No placeholder is used on this route, so even a loopback server needs a stored key or
  // VELTO_POSTPROCESS_API_KEY.
  auto key = resolve_llm_api_key(app_data_root, key_id);
  if (!key) return std::unexpected(key.error());
  out.chat_completions_url = std::move(*url);
  out.model = *model;
  out.api_key = std::move(*key);
  return out;
}

std::expected<ResolvedLlmConfig, std::string> resolve_llm_config(const std::optional<PostprocessRuntimeBridge>& runtime,
                                                                 const std::filesystem::path& app_data_root) {
  // Keeps exceptions from the lookup, such as a failed allocation, from leaving the job, so the
  // caller has only the expected to check.
  try {
    return resolve_llm_config_from_env(runtime, app_data_root);
  } catch (const std::exception& e) {
    return std::unexpected("无法解析 LLM 配置：" + std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("无法解析 LLM 配置：unknown error"));
  }
}

}  // namespace velto::postprocess

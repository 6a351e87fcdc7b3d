#include "postprocess/probe.h"

#include "core/desktop_log.h"
#include "net/http.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

namespace velto::postprocess {

namespace http = net::http;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kPing = "chat_completion_ping";
constexpr std::string_view kModels = "models_list";
constexpr std::string_view kBypassedProxy = "（已绕过系统代理重试）";

enum class ProbeKind { kPing, kModels };

LlmProbeConnectionResponse probe_budget_exhausted(const std::string& url) {
  LlmProbeConnectionResponse r;
  r.endpoint = url;
  r.message = fmt::format("探测超时（{}），总时限 {}s。请检查网络、系统代理或 API 基址。", url, kProbeBudget.count());
  return r;
}

LlmProbeConnectionResponse probe_request_outcome(const http::Result& result, ProbeKind kind, const std::string& url) {
  LlmProbeConnectionResponse r;
  r.endpoint = url;
  std::optional<long> status;
  if (result) {
    status = result->status;
    r.latency_ms = static_cast<std::uint64_t>(result->elapsed.count());
  } else {
    status = result.error().status;  // the head came, the body did not: still that status
    r.latency_ms = static_cast<std::uint64_t>(result.error().elapsed.count());
  }
  if (status) {
    const long s = *status;
    r.status = static_cast<std::uint16_t>(s);
    if (s >= 200 && s <= 299) {
      r.ok = true;
      r.message = kind == ProbeKind::kPing ? "模型与 API Key 可用（与自动标点相同路径验证）。" : "API Key 可用（models 列表探测）。";
    } else if (s == 400 || s == 422) {
      r.message = fmt::format("请求被拒绝（HTTP {}），{}", s,
                              kind == ProbeKind::kPing ? "请检查模型 ID 是否与厂商控制台一致。" : "服务地址可能不正确。");
    } else if (s == 401 || s == 403) {
      r.message = fmt::format("认证失败（HTTP {}），请检查 API Key。", s);
    } else {
      r.message = fmt::format("连接失败（HTTP {}），请检查 API 基址、模型 ID 或稍后重试。", s);
    }
    return r;
  }
  const auto& e = result.error();
  if (e.is_timeout()) {
    r.message = fmt::format("连接超时（{}），请检查网络、系统代理或 API 基址。", url);
  } else if (e.is_connect()) {
    r.message = fmt::format("无法连接到 {}：{}", url, e.message);
  } else {
    r.message = fmt::format("连接 {} 失败：{}", url, e.message);
  }
  return r;
}

struct Prober {
  const ResolvedLlmConfig& settings;
  milliseconds request_limit;
  Clock::time_point deadline;

  // What is left for the next request; zero once the budget is spent.
  milliseconds limit() const {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return milliseconds(0);
    return std::min(left, request_limit);
  }

  http::Request request(ProbeKind kind, const std::string& url, milliseconds timeout) const {
    http::Request req;
    req.url = url;
    req.headers = {{"Authorization", "Bearer " + settings.api_key}, {"accept", "application/json"}};
    if (kind == ProbeKind::kPing) {
      Json body = Json::object();
      body["max_tokens"] = 1;
      body["messages"] = Json::array({Json{{"content", "ping"}, {"role", "user"}}});
      body["model"] = settings.model;
      body["stream"] = false;
      body["temperature"] = 0;
      req.method = "POST";
      req.headers.push_back({"Content-Type", "application/json"});
      req.body = to_compact(body);
    }
    req.timeout = timeout;
    req.follow_redirects = false;
    req.read_success_body = false;
    return req;
  }

  LlmProbeConnectionResponse send(ProbeKind kind, const std::string& url, http::ProxyPolicy variant,
                                  milliseconds timeout) const {
    const auto req = request(kind, url, timeout);
    const http::Client* client = nullptr;
    try {
      client = &http::llm_probe_client(variant);
    } catch (const std::exception& e) {
      LlmProbeConnectionResponse r;
      r.endpoint = url;
      r.message = fmt::format("无法创建 HTTP 客户端：{}", e.what());
      return r;
    }
    return probe_request_outcome(client->send(req), kind, url);
  }
};

LlmProbeConnectionResponse with_method(LlmProbeConnectionResponse r, std::string_view method,
                                       bool bypassed_proxy = false) {
  r.probe_method = std::string(method);
  if (bypassed_proxy && r.ok) r.message += kBypassedProxy;
  return r;
}

bool contains(const std::string& s, std::string_view word) { return s.find(word) != std::string::npos; }

}  // namespace

net::Url llm_models_url(const net::Url& chat) {
  net::Url out = chat;
  std::string_view path = chat.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) {
    out.path = "/v1/models";
  } else if (path.ends_with("/chat/completions")) {
    path.remove_suffix(std::string_view("/chat/completions").size());
    while (path.ends_with('/')) path.remove_suffix(1);
    out.path = path.empty() ? std::string("/v1/models") : std::string(path) + "/models";
  } else if (!path.ends_with("/models")) {
    out.path = std::string(path) + "/models";
  } else {
    out.path = std::string(path);
  }
  return out;
}

LlmProbeConnectionResponse probe_llm_connection(const ResolvedLlmConfig& settings, milliseconds request_limit) {
  const Prober p{settings, request_limit, Clock::now() + kProbeBudget};
  const std::string chat_url = settings.chat_completions_url.href();
  const auto proxied = http::ProxyPolicy::kEnvironment;
  const auto direct = http::ProxyPolicy::kNone;

  auto limit = p.limit();
  if (limit.count() == 0) return probe_budget_exhausted(chat_url);
  const auto p1 = p.send(ProbeKind::kPing, chat_url, proxied, limit);
  if (p1.ok) return with_method(p1, kPing);
  if (p1.status) {
    const auto s = *p1.status;
    if (s == 404 || s == 405) {
      const std::string models_url = llm_models_url(settings.chat_completions_url).href();
      limit = p.limit();
      if (limit.count() == 0) return with_method(probe_budget_exhausted(models_url), kModels);
      const auto g1 = p.send(ProbeKind::kModels, models_url, proxied, limit);
      if (g1.ok || g1.status == 401 || g1.status == 403) return with_method(g1, kModels);
    }
    return with_method(p1, kPing);
  }
  if (!contains(p1.message, "超时") && !contains(p1.message, "连接失败") && !contains(p1.message, "无法连接")) {
    return with_method(p1, kPing);
  }
  limit = p.limit();
  if (limit.count() == 0) return with_method(p1, kPing);
  const auto p2 = p.send(ProbeKind::kPing, chat_url, direct, limit);
  if (p2.ok || p2.status) return with_method(p2, kPing, true);
  const std::string models_url = llm_models_url(settings.chat_completions_url).href();
  limit = p.limit();
  if (limit.count() == 0) return with_method(p1, kPing);
  const auto g2 = p.send(ProbeKind::kModels, models_url, direct, limit);
  if (g2.ok || g2.status) return with_method(g2, kModels, true);
  return with_method(p1, kPing);
}

std::expected<LlmProbeConnectionResponse, std::string> llm_probe_connection(const std::filesystem::path& root,
                                                                            const LlmProbeConnectionRequest& req) {
  core::append_desktop_log(root, fmt::format("INFO llm_probe_start provider={} base_url={}", req.runtime.provider,
                                             core::mask_url_for_log(req.runtime.base_url)));
  auto settings = resolve_llm_config_from_runtime(req.runtime, root);
  if (!settings) return std::unexpected(settings.error());
  core::append_desktop_log(
      root, "INFO llm_probe endpoint=" + core::mask_url_for_log(settings->chat_completions_url.href()));
  LlmProbeConnectionResponse r;
  try {
    r = probe_llm_connection(*settings, kProbeRequestLimit);
  } catch (const std::exception& e) {
    return std::unexpected("探测任务被取消：" + std::string(e.what()));
  }
  // The endpoint is the user's own URL, which may carry the key as well.
  r.message = core::mask_request_secrets(std::move(r.message), {settings->api_key});
  r.endpoint = core::mask_request_secrets(std::move(r.endpoint), {settings->api_key});
  auto or_dash = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  core::append_desktop_log(root, fmt::format("{} llm_probe_done status={} latency_ms={} method={} message={}",
                                             r.ok ? "INFO" : "WARN", or_dash(r.status), or_dash(r.latency_ms),
                                             or_dash(r.probe_method), core::redact_log_text(r.message)));
  return r;
}

}  // namespace velto::postprocess

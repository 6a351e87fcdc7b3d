#include "postprocess/ollama.h"

#include "net/http.h"
#include "core/text.h"
#include "net/url.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace velto::postprocess {

namespace http = net::http;

namespace {

constexpr std::string_view kRecommended = "qwen2.5:7b";

OllamaDetectResponse unreachable(std::string message) {
  OllamaDetectResponse r;
  r.message = std::move(message);
  return r;
}

}  // namespace

bool match_ollama_model(const std::vector<std::string>& installed, std::string_view wanted_raw) {
  const auto wanted = text::trim(wanted_raw);
  if (wanted.empty()) return false;
  for (const auto& n : installed) {
    if (n == wanted) return true;
    if (n.size() > wanted.size() && n.starts_with(wanted) && n[wanted.size()] == ':') return true;
    if (wanted.size() > n.size() && wanted.starts_with(n) && wanted[n.size()] == ':') return true;
  }
  return false;
}

OllamaDetectResponse ollama_detect_status(const OllamaDetectRequest& req) {
  std::string url(kDefaultOllamaTagsUrl);
  if (req.tags_url) {
    if (const auto t = text::trim(*req.tags_url); !t.empty()) url = std::string(t);
  }

  http::ClientConfig config;
  config.name = "ollama_detect";
  config.proxy = http::ProxyPolicy::kNone;
  config.connect_timeout = std::chrono::seconds(4);
  config.total_timeout = std::chrono::seconds(4);
  config.user_agent = std::string(http::kUserAgent);
  std::unique_ptr<http::Client> client;
  try {
    client = std::make_unique<http::Client>(std::move(config));
  } catch (const std::exception& e) {
    return unreachable(fmt::format("无法创建 HTTP 客户端：{}", e.what()));
  }

  // Only http and https reach the client; anything else fails as a URL it
  // cannot use, before any connection or file access.
  http::Request get;
  const auto parsed = net::Url::parse(url);
  get.url = parsed && (parsed->scheme == "http" || parsed->scheme == "https") ? parsed->href() : url;
  auto result = client->send(get);
  if (!result && !result.error().status) {
    return unreachable(fmt::format("未检测到 Ollama 服务（{}）。请安装并启动 Ollama，或执行 ollama serve。详情：{}", url,
                                   result.error().message));
  }
  const long status = result ? result->status : *result.error().status;
  if (status < 200 || status > 299) return unreachable(fmt::format("Ollama 返回 HTTP {}。", status));
  if (!result) return unreachable("读取 Ollama 响应失败：" + result.error().message);

  OllamaDetectResponse r;
  r.reachable = true;
  const Json body = Json::parse(result->body, nullptr, false);
  if (body.is_discarded()) {
    if (req.model) r.has_configured_model = false;
    r.message = "Ollama 已响应，但模型列表解析失败。";
    return r;
  }
  std::vector<std::string> names;
  if (body.is_object()) {
    if (const auto models = body.find("models"); models != body.end() && models->is_array()) {
      for (const auto& m : *models) {
        if (!m.is_object()) continue;
        if (const auto name = m.find("name"); name != m.end() && name->is_string()) names.push_back(name->get<std::string>());
      }
    }
  }
  r.model_count = static_cast<std::uint32_t>(names.size());
  for (const auto& n : names) {
    if (n.starts_with(kRecommended)) r.has_qwen25_7b = true;
  }
  std::string model;
  if (req.model) model = std::string(text::trim(*req.model));
  if (!model.empty()) r.has_configured_model = match_ollama_model(names, model);

  if (names.empty()) {
    r.message = "Ollama 已运行，尚未 pull 模型。建议：ollama pull qwen2.5:7b";
  } else if (r.has_configured_model == true) {
    r.message = fmt::format("Ollama 就绪，已安装 {} 个模型（含当前模型 {}）。", r.model_count, model);
  } else if (r.has_configured_model == false) {
    r.message = fmt::format("Ollama 已运行（{} 个模型），但未找到模型「{}」。请 ollama pull 或修改模型 ID。",
                            r.model_count, model);
  } else if (r.has_qwen25_7b) {
    r.message = fmt::format("Ollama 就绪，已安装 {} 个模型（含 qwen2.5:7b）。", r.model_count);
  } else {
    r.message = fmt::format("Ollama 就绪（{} 个模型）。建议 pull qwen2.5:7b 或填写已安装的模型 ID。", r.model_count);
  }
  return r;
}

}  // namespace velto::postprocess

/*
 * Decides whether a local run may start, by sending two GET requests to the companion after its
 * base address has been checked. The /health reply is judged together with the model preference
 * stored under the data root, and only then is the directory at "/" searched for the asynchronous
 * route. Both requests share one client and one probe function, which turns each kind of failure
 * into its own user text. The first failed step ends the gate, and its text is what the caller
 * reports.
 */
#include "transcribe/local_gate.h"

#include "asr/asr_prefs.h"
#include "asr/readiness.h"
#include "net/http.h"
#include "core/json_parse.h"

#include <fmt/format.h>

#include <optional>

namespace velto::transcribe {

namespace http = net::http;

namespace {

// User texts for one probed address, one for each way the probe can fail. Only status is used as a
// format string.
struct ProbeTexts {
  std::string_view no_reply;
  std::string_view status;  // {} = the bare status number
  std::string_view unreadable;
  std::string_view not_json;
};

constexpr ProbeTexts kHealthTexts{
    "无法连接本机 ASR（8741）。请确认侧车已启动。",
    "本机 ASR /health 返回 HTTP {}，无法开始转写。",
    "读取本机 ASR /health 失败。",
    "本机 ASR /health 响应不是有效 JSON。",
};
constexpr ProbeTexts kRootTexts{
    "无法读取本机 ASR 服务目录（GET /）。",
    "本机 ASR GET / 返回 HTTP {}，无法确认增量转写能力。",
    "读取本机 ASR GET / 失败。",
    "本机 ASR GET / 响应不是有效 JSON。",
};

// Tests run from least to most information: no status at all, a status outside 200-299, a 2xx
// whose body failed to arrive, then a body that does not parse. A failed transfer can still carry
// a status, so a 500 with a broken body is reported as HTTP 500, not as unreadable.
std::expected<Json, std::string> probe(const http::Client& client, const std::string& url, const ProbeTexts& texts) {
  http::Request req;
  req.url = url;
  auto res = client.send(req);
  if (!res && !res.error().status) return std::unexpected(std::string(texts.no_reply));
  const long status = res ? res->status : *res.error().status;
  if (status < 200 || status > 299) return std::unexpected(fmt::format(fmt::runtime(texts.status), status));
  if (!res) return std::unexpected(std::string(texts.unreadable));
  auto doc = core::parse_json(res->body);
  if (!doc) return std::unexpected(std::string(texts.not_json));
  return std::move(*doc);
}

}  // namespace

std::string trim_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

// Only an absent base selects the default; a present but empty string stays empty.
std::string local_asr_base(const std::optional<std::string>& base) {
  return trim_trailing_slashes(base ? std::string_view(*base) : kDefaultLocalAsrBase);
}

std::expected<void, std::string> local_transcribe_gate(std::string_view base_url,
                                                       const std::filesystem::path& data_root) {
  const std::string base = trim_trailing_slashes(base_url);
  if (auto ok = asr::local_asr_base_url_check(base); !ok) return ok;

  http::ClientConfig config;
  config.name = "local_transcribe_gate";
  config.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGateProbeLimit);
  const http::Client client(config);

  auto health = probe(client, base + "/health", kHealthTexts);
  if (!health) return std::unexpected(health.error());
  if (auto ready = asr::local_transcribe_readiness(*health, asr::get_local_asr_hub_model_pref(data_root)); !ready) {
    return ready;
  }

  auto routes = probe(client, base + "/", kRootTexts);
  if (!routes) return std::unexpected(routes.error());
  // The member must be a string containing the route; a flag such as true does not count as an
  // announcement.
  const bool announces_async = routes->is_object() && routes->contains("transcribe_async") &&
                               (*routes)["transcribe_async"].is_string() &&
                               (*routes)["transcribe_async"].get<std::string>().find("/v1/transcribe/async") !=
                                   std::string::npos;
  if (!announces_async) {
    return std::unexpected(fmt::format(
        "侧车版本过旧，不支持增量转写（缺少 POST /v1/transcribe/async）。{}",
        "请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 ASR」；仍失败请重新安装应用。"));
  }
  return {};
}

}  // namespace velto::transcribe

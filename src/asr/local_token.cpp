/*
 * Holds one token behind a mutex and attaches it to requests bound for the companion. The
 * request's address is tested first and the token looked up second, so other requests cost no
 * lookup.
 */
#include "asr/local_token.h"

#include "asr/supervisor_snapshot.h"
#include "core/text.h"

#include <cstdlib>
#include <mutex>

namespace velto::asr {

namespace {

std::mutex g_token_mu;
std::optional<std::string> g_token;

bool blank(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

void local_token_slot_set(const std::optional<std::string>& token) {
  std::lock_guard lock(g_token_mu);
  if (token && !blank(*token)) {
    g_token = *token;
  } else {
    g_token.reset();
  }
}

std::optional<std::string> current_local_token() {
  {
    std::lock_guard lock(g_token_mu);
    // The token is copied while the lock is held; the environment is read only after it is
    // released.
    if (g_token && !blank(*g_token)) return g_token;
  }
  const char* env = std::getenv("VELTO_LOCAL_TOKEN");
  if (env == nullptr || !text::is_valid_utf8(env)) return std::nullopt;
  const std::string_view trimmed = text::trim(env);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_loopback_sidecar_url(std::string_view url) {
  const auto a = net::http::url_authority(text::trim(url));
  if (!a || a->explicit_port != kLoopbackPort) return false;
  // Hosts are compared whole, so a longer name that merely begins with "localhost" is refused.
  return a->host == "127.0.0.1" || a->host == "localhost" || a->host == "[::1]";
}

void with_local_token_header(net::http::Request& request) {
  if (!is_loopback_sidecar_url(request.url)) return;
  if (auto token = current_local_token()) request.headers.push_back({std::string(kLocalTokenHeader), std::move(*token)});
}

}  // namespace velto::asr

#include "stt/vendor_hosts.h"

#include "core/text.h"

#include <cstdlib>

#ifndef VELTO_DEEPGRAM_API_HOST_DEFAULT
#define VELTO_DEEPGRAM_API_HOST_DEFAULT "api.deepgram.com"
#endif

namespace velto::stt {

namespace {

// Letters, digits, dots, hyphens and one optional ":port"; nothing that
// could turn the host into a path, query or userinfo.
bool is_plain_host(std::string_view h) {
  if (h.empty()) return false;
  const auto colon = h.find(':');
  const std::string_view name = h.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = h.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string vendor_host_setting(const char* env_name, const char* build_default) {
  if (const char* v = std::getenv(env_name); v != nullptr) {
    const std::string_view t = text::trim(v);
    if (is_plain_host(t)) return std::string(t);
  }
  return build_default;
}

std::string deepgram_api_host() { return vendor_host_setting("VELTO_DEEPGRAM_API_HOST", VELTO_DEEPGRAM_API_HOST_DEFAULT); }

}  // namespace velto::stt

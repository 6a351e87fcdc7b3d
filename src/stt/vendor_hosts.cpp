/*
 * Resolves the vendor hosts from the environment, with build-time defaults behind them. One shared
 * lookup trims and checks the variable's value and falls back silently when it isn't a plain host.
 * The value is read on each call and not cached, and only the cloud domain is processed further.
 */
#include "stt/vendor_hosts.h"

#include "core/text.h"

#include <cstdlib>

#ifndef VELTO_DEEPGRAM_API_HOST_DEFAULT
// The guards let the build define these names first; the literals apply only when it does not.
#define VELTO_DEEPGRAM_API_HOST_DEFAULT "api.deepgram.com"
#endif
#ifndef VELTO_XUNFEI_API_HOST_DEFAULT
#define VELTO_XUNFEI_API_HOST_DEFAULT "ost-api.xfyun.cn"
#endif
#ifndef VELTO_XUNFEI_UPLOAD_HOST_DEFAULT
#define VELTO_XUNFEI_UPLOAD_HOST_DEFAULT "upload-ost-api.xfyun.cn"
#endif
#ifndef VELTO_DASHSCOPE_API_HOST_DEFAULT
#define VELTO_DASHSCOPE_API_HOST_DEFAULT "dashscope.aliyuncs.com"
#endif
#ifndef VELTO_DASHSCOPE_CLOUD_DOMAIN_DEFAULT
#define VELTO_DASHSCOPE_CLOUD_DOMAIN_DEFAULT "aliyuncs.com"
#endif

namespace velto::stt {

namespace {

// Letters, digits, dots, hyphens and one optional ":port"; nothing that
// could turn the host into a path, query or userinfo.
bool is_plain_host(std::string_view h) {
  if (h.empty()) return false;
  const auto colon = h.find(':');
  // Without a colon the length is npos and the name is the whole text. A second colon lands in the
  // port and fails the digit test, so "a:80:90" is refused.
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
    // A scheme or path, as in "host/v1", fails the test and the default is used.
    if (is_plain_host(t)) return std::string(t);
  }
  // The default is returned unchecked, so a build that sets it must supply a bare host.
  return build_default;
}

std::string deepgram_api_host() { return vendor_host_setting("VELTO_DEEPGRAM_API_HOST", VELTO_DEEPGRAM_API_HOST_DEFAULT); }
std::string xunfei_api_host() { return vendor_host_setting("VELTO_XUNFEI_API_HOST", VELTO_XUNFEI_API_HOST_DEFAULT); }
std::string xunfei_upload_host() {
  return vendor_host_setting("VELTO_XUNFEI_UPLOAD_HOST", VELTO_XUNFEI_UPLOAD_HOST_DEFAULT);
}
std::string dashscope_api_host() {
  return vendor_host_setting("VELTO_DASHSCOPE_API_HOST", VELTO_DASHSCOPE_API_HOST_DEFAULT);
}
std::string dashscope_cloud_domain() {
  // Lower case gives one spelling to compare host names with. A value such as "example.com:8443"
  // passes the host test but is replaced by the default below.
  std::string d = text::ascii_lower(
      vendor_host_setting("VELTO_DASHSCOPE_CLOUD_DOMAIN", VELTO_DASHSCOPE_CLOUD_DOMAIN_DEFAULT));
  // A domain, not an address: a port would never match a host.
  if (d.find(':') != std::string::npos) d = text::ascii_lower(VELTO_DASHSCOPE_CLOUD_DOMAIN_DEFAULT);
  return d;
}

}  // namespace velto::stt

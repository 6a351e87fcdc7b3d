/*
 * Assembles the shell's fixed configuration and throws std::logic_error when a build setting is
 * malformed. build_app_config checks the updater endpoint and key before it fills anything in, and
 * passes the endpoint's origin to both policy builders. The development policy is the release
 * policy with extra sources, so a change to the release list reaches both. render_csp later turns
 * either one into text, adding a style nonce if given.
 */
#include "shell/app_config.h"

#include "core/app_state.h"
#include "core/build_info.h"
#include "shell/minisign.h"


#include <stdexcept>

#ifndef VELTO_RELEASE_SITE_ORIGIN
#error "VELTO_RELEASE_SITE_ORIGIN is a build setting"
#endif
#ifndef VELTO_RELEASE_DOWNLOAD_ORIGIN
#error "VELTO_RELEASE_DOWNLOAD_ORIGIN is a build setting"
#endif

namespace velto::shell {

namespace embedded {
// The extern is needed: a const at namespace scope otherwise has internal linkage and could not
// refer to a definition elsewhere.
extern const std::string_view kDefaultWindowIconRgba;
}

namespace {

// The page may connect to the updater's origin as well as the two release origins; a repeated
// origin is simply listed twice.
CspPolicy release_policy(const std::string& update_origin) {
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:", "data:"}},
      {"media-src", {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:"}},
      {"connect-src",
       {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "http://127.0.0.1:8741", "ipc:",
        "http://ipc.localhost", VELTO_RELEASE_SITE_ORIGIN, VELTO_RELEASE_DOWNLOAD_ORIGIN, update_origin}},
  };
}

CspPolicy dev_policy(const std::string& update_origin) {
  CspPolicy p = release_policy(update_origin);
  for (auto& [name, sources] : p) {
    if (name == "script-src") sources.push_back("'unsafe-inline'");
    if (name == "connect-src") {
      auto it = sources.begin();
      while (it != sources.end() && *it != "http://127.0.0.1:8741") ++it;
      // The development server's sources go directly after the loopback source. The literal
      // searched for above must match the one in release_policy, or nothing is inserted.
      if (it != sources.end()) sources.insert(it + 1, {"http://localhost:1421", "ws://localhost:1421"});
    }
  }
  // Appended after the loop, since growing `p` inside it could invalidate the references being
  // iterated.
  p.push_back({"style-src-attr", {"'unsafe-inline'"}});
  return p;
}

}  // namespace

std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto host_end = url.find_first_of("/?#", scheme_end + 3);
  const auto origin = url.substr(0, host_end);
  // Nothing follows "://", so there is no host and no origin.
  if (origin.size() == scheme_end + 3) return {};
  return std::string(origin);
}

void check_updater_pubkey(std::string_view pubkey) {
  if (pubkey.size() != 152) throw std::logic_error("updater public key: expected 152 Base64 characters");
  if (auto key = parse_minisign_public_key_base64(pubkey); !key) {
    throw std::logic_error("updater public key: " + key.error());
  }
}

std::string render_csp(const CspPolicy& policy, std::string_view style_nonce) {
  std::string out;
  for (const auto& [name, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) {
      out += ' ';
      out += s;
    }
    // The name must match exactly, so "style-src-attr" gets no nonce.
    if (name == "style-src" && !style_nonce.empty()) {
      out += " 'nonce-";
      out.append(style_nonce);
      out += '\'';
    }
  }
  return out;
}

AppConfig build_app_config() {
  const std::string endpoint(updater_endpoint_setting());
  const std::string update_origin = url_origin(endpoint);
  // The scheme test is case-sensitive, and the empty origin catches an endpoint that has a scheme
  // but no host.
  if (!endpoint.starts_with("https://") || update_origin.empty()) {
    throw std::logic_error("updater endpoint must be an https URL: " + endpoint);
  }
  check_updater_pubkey(updater_pubkey_setting());

  AppConfig c;
  c.package = {core::kProductName,
               core::kAppVersion,
               core::kAppIdentifier,
               "Velto",
               "Tarnowelde",
               "Velto 桌面壳（GTK 3 + WebKitGTK）",
               "velto-desktop"};
  c.main_window.label = "main";
  c.main_window.url = "index.html";
  c.main_window.title = "Velto";
  c.main_window.width = 1280;
  c.main_window.height = 800;
  c.release_csp = release_policy(update_origin);
  c.dev_csp = dev_policy(update_origin);
  c.asset_scope = {"$APPDATA/studio.tarnowelde.velto/**/*"};
  c.dev_url = "http://localhost:1421/";
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.updater.endpoints = {endpoint};
  c.updater.pubkey = updater_pubkey_setting();
  // Stores a view, not a copy, so the icon bytes must outlive the configuration.
  c.default_window_icon_rgba = embedded::kDefaultWindowIconRgba;
  // 32 x 32 pixels at 4 bytes each is 4,096 bytes; any other size stops the build of the
  // configuration.
  if (c.default_window_icon_rgba.size() != kDefaultWindowIconSide * kDefaultWindowIconSide * 4) {
    throw std::logic_error("default window icon: expected 32 x 32 RGBA");
  }
  return c;
}

}  // namespace velto::shell

#pragma once
// The application configuration the shell is built from: identity, the main
// window, the page's content-security policies, the asset scope, the
// updater's endpoint and key. Constant data; the updater values and the
// release origins are build settings.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::shell {

// Text in index.html replaced by each load's style nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";

struct WindowConfig {
  std::string label;
  std::string url;  // content, relative to the front end's root
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
};

// Ordered directives, each with its sources.
using CspPolicy = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  std::string build_package_name;
};

// The window's default icon: 32 x 32 pixels, straight RGBA, rows top down.
inline constexpr int kDefaultWindowIconSide = 32;

struct AppConfig {
  PackageInfo package;
  WindowConfig main_window;
  CspPolicy release_csp;
  CspPolicy dev_csp;
  bool asset_protocol_enabled = true;
  std::vector<std::string> asset_scope;  // static globs
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  UpdaterConfig updater;
  std::string_view default_window_icon_rgba;  // embedded, 4,096 bytes
};

// The updater's build settings (VELTO_UPDATER_ENDPOINT, VELTO_UPDATER_PUBKEY),
// compiled into each program from its own small library so that a test
// build can carry a test key; never read at run time.
std::string_view updater_endpoint_setting();
std::string_view updater_pubkey_setting();

// The built-in configuration; throws std::logic_error when a build setting
// is malformed (the updater key must be a minisign public key).
AppConfig build_app_config();

// "directive src src; directive src ..." with `'nonce-N'` added to
// style-src when a nonce is given.
std::string render_csp(const CspPolicy& policy, std::string_view style_nonce = {});

// "https://host[:port]" of an absolute URL, or empty.
std::string url_origin(std::string_view url);

// Throws std::logic_error unless `pubkey` is the Base64 form (152 chars) of
// a minisign public-key file: "untrusted comment: ..." and the Ed25519 key.
void check_updater_pubkey(std::string_view pubkey);

}  // namespace velto::shell

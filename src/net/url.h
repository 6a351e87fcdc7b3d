#pragma once
// Absolute URLs parsed the way browsers parse them (the WHATWG URL rules):
// lower-cased schemes and hosts, internationalised names turned into
// punycode, IPv4 hosts in all their number forms normalised to dotted
// decimal, bracketed IPv6 hosts compressed, default ports dropped, dot
// segments resolved and the components percent-encoded. libcurl's own parser
// differs in these points, so settings that decide where a request goes (and
// whether the host is loopback) are read with this one.
//
// Relative references are not resolved: there is no base URL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::net {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // Serialised host: a domain in ASCII, dotted IPv4, "[v6]", or "" (file
  // URLs); nothing when the URL has no authority.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // nothing when absent or the scheme's default
  // Serialised path ("/a/b" for hierarchical URLs) or the opaque path.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Nothing when the text is not an absolute URL.
  static std::optional<Url> parse(std::string_view input);

  bool special() const;
  // The whole URL as text (what `new URL(text).href` gives).
  std::string href() const;
};

bool is_special_scheme(std::string_view scheme);

}  // namespace velto::net

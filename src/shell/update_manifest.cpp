/*
 * Turns the update server's JSON into the one release entry for a given platform, and orders
 * version strings. parse_update_manifest checks the version with the same parse_version that
 * compare_versions uses, so a release it returns can be compared whenever the other version parses
 * too. Nothing is kept between calls.
 */
#include "shell/update_manifest.h"

#include "core/build_info.h"
#include "core/json_parse.h"

#include <charconv>
#include <vector>

namespace velto::shell {

namespace {

// pre holds views into the parsed string, which must outlive this; an empty pre means a full
// release.
struct Version {
  unsigned long long core[3] = {0, 0, 0};
  std::vector<std::string_view> pre;
};

bool is_number(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Yields at least one part, and empty parts are kept: "1..2" gives "1", "" and "2", which lets
// parse_version refuse stray dots.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  // Cut before the search for a dash, since build metadata may contain one: "1.2.0+a-b" has no
  // pre-release.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = split_dots(s.substr(dash + 1));
    for (auto p : v.pre) {
      if (p.empty()) return std::nullopt;
    }
    s = s.substr(0, dash);
  }
  const auto parts = split_dots(s);
  if (parts.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (!is_number(parts[i])) return std::nullopt;
    // A number too large for the type sets ec, so the version is refused rather than wrapped.
    const auto [p, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v.core[i]);
    if (ec != std::errc()) return std::nullopt;
  }
  return v;
}

int cmp(unsigned long long a, unsigned long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Missing and null give nothing, and a wrong type gives empty text. That fails the tests on
// version, url and signature, while notes and pub_date are passed on empty.
std::optional<std::string> opt_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::string();  // wrong type: flagged by the caller
  return it->get<std::string>();
}

}  // namespace

std::string update_target() { return "linux-" + core::platform_arch(); }

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (const int c = cmp(va->core[i], vb->core[i]); c != 0) return c;
  }
  // With equal numbers, 1.2.0 comes after 1.2.0-rc.1, and two full releases are equal.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    const auto x = va->pre[i];
    const auto y = vb->pre[i];
    const bool nx = is_number(x);
    const bool ny = is_number(y);
    int c = 0;
    if (nx && ny) {
      // Compared as text so that no length can overflow. Without leading zeros more digits mean a
      // larger number, so 10 follows 9.
      c = x.size() != y.size() ? cmp(x.size(), y.size()) : x.compare(y);
    } else if (nx != ny) {
      c = nx ? -1 : 1;  // numeric identifiers sort first
    } else {
      c = x.compare(y);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Equal as far as both go, so the longer list is later: beta.1 follows beta.
  return cmp(va->pre.size(), vb->pre.size());
}

std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view json, std::string_view target) {
  // Nesting is bounded before any tree is built, as for every outside document.
  if (core::json_nesting_exceeds(json)) return std::unexpected(std::string("更新清单格式无效（不是 JSON 对象）"));
  const auto doc = core::parse_json(json);
  if (!doc || !doc->is_object()) return std::unexpected(std::string("更新清单格式无效（不是 JSON 对象）"));
  UpdateRelease r;
  const auto version = opt_text(*doc, "version");
  if (!version || !parse_version(*version)) {
    return std::unexpected(std::string("更新清单中没有有效的版本号"));
  }
  r.version = *version;
  r.notes = opt_text(*doc, "notes");
  r.pub_date = opt_text(*doc, "pub_date");
  const auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) {
    return std::unexpected(std::string("更新清单未列出任何平台"));
  }
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object()) {
    return std::unexpected("更新清单中没有适用于 " + std::string(target) + " 的更新包");
  }
  const auto url = opt_text(*entry, "url");
  const auto signature = opt_text(*entry, "signature");
  // The comparison is case-sensitive, and a missing or non-text url ends here as well.
  if (!url || !url->starts_with("https://")) {
    return std::unexpected("更新清单中 " + std::string(target) + " 的下载地址不是 https");
  }
  if (!signature || signature->empty()) {
    return std::unexpected("更新清单中 " + std::string(target) + " 的更新包缺少验签数据");
  }
  r.url = *url;
  r.signature = *signature;
  return r;
}

}  // namespace velto::shell

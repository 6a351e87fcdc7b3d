#pragma once
// The update server's release document (latest.json) and version order.
//
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../Velto.tar.gz",
//                                   "signature": "<minisign signature, Base64>"}}}
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::shell {

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // https only
  std::string signature;  // as the document carries it
};

// This build's platform key: "linux-" and the machine architecture.
std::string update_target();

// Reads the document and picks `target`'s entry; errors are user texts.
std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view json, std::string_view target);

// Semantic version order: -1, 0 or 1; nothing when either is not
// MAJOR.MINOR.PATCH with optional "-pre" and "+build" (a leading "v" is
// allowed). Build metadata does not count; a pre-release sorts before its
// release.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace velto::shell

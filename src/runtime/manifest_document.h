#pragma once
// The records of the signed runtime manifest as read from the document.
// Every level refuses unknown keys, listing its own keys in the error; a
// record may also arrive as an array of its values, optional ones at the end
// left off. Splitting off and checking the signature belong to the manifest
// code; these are only the shapes and their readers.
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::runtime {

struct RuntimeArtifact {
  std::string url;
  std::string sha256;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> format;
};
constexpr auto json_struct(core::jr::Tag<RuntimeArtifact>) {
  using S = RuntimeArtifact;
  namespace jr = core::jr;
  return jr::describe<S>("RuntimeArtifact", jr::UnknownKeys::kRefuse, jr::required<&S::url>("url"),
                         jr::required<&S::sha256>("sha256"), jr::with_default<&S::size_bytes>("size_bytes"),
                         jr::with_default<&S::format>("format"));
}

struct RawRuntimeComponent {
  std::string id;
  std::string version;
  std::string platform;
  RuntimeArtifact artifact;
  std::string exe_relpath;
  std::optional<std::string> min_shell_version;
  std::vector<std::string> mirror_urls;  // absent gives none; null refused
};
constexpr auto json_struct(core::jr::Tag<RawRuntimeComponent>) {
  using S = RawRuntimeComponent;
  namespace jr = core::jr;
  return jr::describe<S>("RawRuntimeComponent", jr::UnknownKeys::kRefuse, jr::required<&S::id>("id"),
                         jr::required<&S::version>("version"), jr::required<&S::platform>("platform"),
                         jr::required<&S::artifact>("artifact"), jr::required<&S::exe_relpath>("exe_relpath"),
                         jr::with_default<&S::min_shell_version>("min_shell_version"),
                         jr::with_default<&S::mirror_urls>("mirror_urls"));
}

// The document without its "signature" member.
struct RawRuntimeManifestPayload {
  std::uint32_t manifest_version = 0;
  std::optional<std::string> published_at;
  std::vector<RawRuntimeComponent> components;  // absent gives none; null refused
};
constexpr auto json_struct(core::jr::Tag<RawRuntimeManifestPayload>) {
  using S = RawRuntimeManifestPayload;
  namespace jr = core::jr;
  return jr::describe<S>("RawRuntimeManifestPayload", jr::UnknownKeys::kRefuse,
                         jr::required<&S::manifest_version>("manifest_version"),
                         jr::with_default<&S::published_at>("published_at"),
                         jr::with_default<&S::components>("components"));
}

struct ManifestSignature {
  std::string key_id;
  std::string algorithm;
  std::string signature;
};
constexpr auto json_struct(core::jr::Tag<ManifestSignature>) {
  using S = ManifestSignature;
  namespace jr = core::jr;
  return jr::describe<S>("ManifestSignature", jr::UnknownKeys::kRefuse, jr::required<&S::key_id>("key_id"),
                         jr::required<&S::algorithm>("algorithm"), jr::required<&S::signature>("signature"));
}

}  // namespace velto::runtime

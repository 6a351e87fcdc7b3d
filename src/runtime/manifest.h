#pragma once
// The signed runtime manifest: where it comes from, how it is fetched, the
// exact bytes its Ed25519 signature covers, the check against the built-in
// release key, the choice of a component for this machine and its minimum
// shell version, and the status and texts the diagnosis shows. Nothing is
// cached: every call reads and verifies the manifest afresh.
#include "runtime/manifest_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::runtime {

inline constexpr std::string_view kShellVersion = "1.0.0";
inline constexpr std::string_view kReleaseKeyId = "velto-runtime-release-v1";
inline constexpr std::string_view kFixtureKeyId = "velto-runtime-fixture-v1";
inline constexpr std::string_view kRuntimeComponentId = "asr-sidecar";
inline constexpr std::string_view kCudaComponentId = "asr-sidecar-cuda";

struct SplitRuntimeManifest {
  RawRuntimeManifestPayload payload;
  ManifestSignature signature;
  std::string signed_bytes;
};

struct VerifiedRuntimeManifest {
  std::string source;
  std::uint32_t manifest_version = 0;
  std::optional<std::string> published_at;
  std::vector<RawRuntimeComponent> components;
  std::string signature_key_id;
};

struct ShellVersion {
  std::vector<std::uint64_t> core;
  std::optional<std::vector<std::string>> pre_release;
};

struct RuntimeManifestStatus {
  std::string manifest_status;  // missing, source_rejected, error, signature_invalid, incompatible, ok
  std::optional<std::string> manifest_source;
  std::optional<std::string> manifest_issue;
  std::optional<std::string> manifest_signature_key_id;
  std::optional<std::string> available_version;
  std::optional<std::uint64_t> available_size_bytes;
};

// VELTO_LOCAL_RUNTIME_MANIFEST_URL trimmed, else the built-in URL; nothing when both are blank.
std::optional<std::string> runtime_manifest_url();
// https:// always; anything else only with VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST=1.
std::expected<void, std::string> check_manifest_source_policy(std::string_view url);
// A manifest read from a file (file:// or a plain path) must be a regular
// file of at most this size, as an http one is capped by its client:
// "manifest_read_failed: 文件超过读取上限" (or "…不是普通文件").
inline constexpr std::uint64_t kRuntimeManifestMaxBytes = 32ull << 20;

std::expected<std::string, std::string> fetch_manifest_bytes(const std::string& url);
std::expected<std::string, std::string> fetch_manifest_http(const std::string& url);
std::expected<SplitRuntimeManifest, std::string> split_manifest_signature(std::string_view bytes);
// The canonical text the signature covers: members sorted by key bytes, no
// white space, only quote, backslash and control characters escaped.
std::string canonical_manifest_bytes(const Json& value);
std::expected<void, std::string> verify_manifest_signature(std::string_view key_id, std::string_view algorithm,
                                                           std::string_view signature, std::string_view signed_bytes);
std::expected<VerifiedRuntimeManifest, std::string> fetch_verified_runtime_manifest();

// "linux-" and the machine's architecture.
std::string runtime_platform_key();
const RawRuntimeComponent* select_runtime_component(const VerifiedRuntimeManifest& manifest, std::string_view id);

std::optional<ShellVersion> parse_shell_version(std::string_view text);
bool shell_version_satisfies(std::string_view shell, std::string_view required);

RuntimeManifestStatus runtime_manifest_status();
std::optional<std::string> manifest_issue_message(std::string_view code);
std::string shell_version_incompatible_message();

// 64 hexadecimal digits once trimmed: the only digests the installers accept.
bool is_sha256_hex(std::string_view text);

}  // namespace velto::runtime

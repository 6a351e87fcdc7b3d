/*
 * Turns a configured location into a list of components whose signature has been checked: resolve
 * the URL, apply the source policy, read the bytes, split the signature off, then verify it over
 * the rest re-serialised. fetch_verified_runtime_manifest and runtime_manifest_status walk the
 * same steps in the same order; the first returns the failing step's error code, the second turns
 * it into a status with a text for the user. Those codes tie the parts together, because
 * manifest_issue_message looks them up by exact text or by prefix, so rewording a code here can
 * lose its message. The payload is parsed before the signature is verified, and nothing from it
 * may be acted on until verify_manifest_signature has succeeded.
 */
#include "runtime/manifest.h"

#include "core/base64.h"
#include "core/build_info.h"
#include "core/fs_util.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/json_struct.h"
#include "core/text.h"
#include "runtime/release_settings.h"
#include "runtime/runtime_folders.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdlib>
#include <memory>

namespace velto::runtime {

namespace {

// The version is written out in the text and does not follow kShellVersion, so a change to one
// needs a change to the other.
constexpr std::string_view kIncompatibleText =
    "当前桌面壳版本 1.0.0 低于侧车要求，无法下载安装该组件。请先升级应用。";
constexpr std::string_view kNoComponentText = "当前 manifest 不包含本平台的语音识别组件。";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// nlohmann's texts begin with "[json.exception.parse_error.101] "; the detail keeps what follows.
std::string reader_message(const std::exception& e) {
  std::string_view m = e.what();
  if (m.starts_with("[json.exception.")) {
    // Only the bracketed tag and the two characters "] " are cut; a text without that closing pair
    // is kept whole.
    if (const auto close = m.find("] "); close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return std::string(m);
}

// These deleters let unique_ptr free the OpenSSL objects on every early return of
// verify_manifest_signature.
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Two digits give one byte, so "1f00" becomes the bytes 31 and 0. Both letter cases are accepted,
// and an empty input gives an empty result, which leaves the length check to the caller.
std::expected<std::string, std::string> decode_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::unexpected(std::string("odd number of hexadecimal digits"));
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // from_chars reports success on "4g" after reading only the 4, so the end pointer has to be
    // checked as well. The offset named is that of the pair: "004g" fails at offset 2.
    if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) {
      return std::unexpected("invalid character at offset " + std::to_string(i));
    }
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// Checks every component's folder name and executable path: both become
// paths under the runtime root.
std::expected<void, std::string> check_component_paths(const std::vector<RawRuntimeComponent>& components) {
  // One bad entry refuses the whole manifest, even when that entry is for another platform.
  for (const auto& c : components) {
    if (!is_runtime_version_name(c.version)) {
      return std::unexpected("component `" + c.id + "` version `" + c.version +
                             "` is not a plain folder name (nor downloads, staging-…, rollback-…)");
    }
    if (!is_runtime_exe_relpath(c.exe_relpath)) {
      return std::unexpected("component `" + c.id + "` exe_relpath `" + c.exe_relpath +
                             "` is not a relative path inside its folder");
    }
  }
  return {};
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros pass, so "007" gives 7. An empty text, a sign or a value above
// 18446744073709551615 gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!is_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty input gives one empty piece.
// The pieces are views into s and are valid only as long as its characters are.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// -1, 0, 1 for a < b, a == b, a > b.
int compare_identifier(std::string_view a, std::string_view b) {
  // Two numbers compare by value, so 9 ranks below 10 although "10" sorts before "9" as text.
  // Digits too long for 64 bits do not parse and are compared as text.
  const auto na = parse_u64(a);
  const auto nb = parse_u64(b);
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;  // numeric identifiers rank below the others
  if (nb) return 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<std::string> runtime_manifest_url() {
  if (const char* env = std::getenv("VELTO_LOCAL_RUNTIME_MANIFEST_URL"); env != nullptr) {
    const std::string_view v(env);
    // A variable that is set but blank or not valid UTF-8 counts as unset and falls through to the
    // built-in URL.
    if (text::is_valid_utf8(v) && !text::trim(v).empty()) return trimmed(v);
  }
  const std::string built_in = trimmed(default_runtime_manifest_url());
  if (built_in.empty()) return std::nullopt;
  return built_in;
}

std::expected<void, std::string> check_manifest_source_policy(std::string_view url) {
  if (url.starts_with("https://")) return {};
  const char* allow = std::getenv("VELTO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST");
  if (allow != nullptr && std::string_view(allow) == "1") return {};
  return std::unexpected(std::string("local_runtime_manifest_source_rejected"));
}

std::expected<std::string, std::string> fetch_manifest_http(const std::string& url) {
  std::unique_ptr<net::http::Client> client;
  // Building the client can throw, while a failed request comes back as an error value; the catch
  // gives the first case its own code.
  try {
    net::http::ClientConfig config;
    config.name = "runtime-manifest";
    config.connect_timeout = std::chrono::seconds(10);
    config.total_timeout = std::chrono::seconds(10);
    client = std::make_unique<net::http::Client>(std::move(config));
  } catch (const std::exception& e) {
    return std::unexpected("manifest_client_build_failed: " + std::string(e.what()));
  }
  net::http::Request req;
  req.url = url;
  auto r = client->send(req);
  if (!r) {
    // A failure once the head has arrived is a body that could not be read.
    if (r.error().status) {
      // A bad status outranks the broken body: a 404 cut off halfway gives manifest_http_404,
      // while a 200 cut off halfway gives manifest_read_failed.
      if (*r.error().status < 200 || *r.error().status > 299) {
        return std::unexpected("manifest_http_" + std::to_string(*r.error().status));
      }
      return std::unexpected("manifest_read_failed: " + r.error().message);
    }
    return std::unexpected("manifest_fetch_failed: " + r.error().message);
  }
  // A response that arrived whole but without a success status uses the same manifest_http_ form
  // as above, so both cases map to one user message.
  if (!r->success()) return std::unexpected("manifest_http_" + std::to_string(r->status));
  return std::move(r->body);
}

// Does not apply the source policy itself; callers run check_manifest_source_policy on the URL
// first.
std::expected<std::string, std::string> fetch_manifest_bytes(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return fetch_manifest_http(url);
  const std::string path = url.starts_with("file://") ? url.substr(7) : url;
  auto bytes = core::read_regular_file(path, kRuntimeManifestMaxBytes);
  if (!bytes) return std::unexpected("manifest_read_failed: " + core::io_error_text(bytes.error()));
  return std::move(*bytes);
}

// The signature is compared against exactly these bytes, so white space and member order in the
// received document do not matter: {"b": 1, "a": 2} becomes {"a":2,"b":1}. Any change to the
// writer's output breaks verification of manifests that are already signed.
std::string canonical_manifest_bytes(const Json& value) {
  // Json keeps object members sorted by their UTF-8 bytes; the compact
  // writer escapes only quote, backslash and control characters.
  return to_compact(value);
}

std::expected<SplitRuntimeManifest, std::string> split_manifest_signature(std::string_view bytes) {
  // nlohmann's parser skips a leading byte-order mark, so without this test such a document would
  // be accepted.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("manifest_parse_failed: byte-order mark at the start of the document"));
  }
  // The signature is checked on the canonical form, which is written
  // recursively: nesting is bounded before anything is built.
  if (core::json_nesting_exceeds(bytes)) {
    return std::unexpected(fmt::format("manifest_parse_failed: nesting deeper than {} levels", core::kMaxJsonDepth));
  }
  Json root;
  try {
    root = Json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    return std::unexpected("manifest_parse_failed: " + reader_message(e));
  }
  // A document that is valid JSON but not an object gets the same code as one without the member.
  if (!root.is_object() || !root.contains("signature")) return std::unexpected(std::string("manifest_signature_missing"));
  SplitRuntimeManifest out;
  try {
    out.signature = core::jr::read<ManifestSignature>(root["signature"]);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected("manifest_signature_parse_failed: " + std::string(e.what()));
  }
  // The signature cannot cover itself, so it goes before the signed text is written. The payload
  // reader also refuses unknown keys and would fail on it.
  root.erase("signature");
  // The signed text and the payload below come from the same parsed tree, so the values handed out
  // are the ones the signature covers. Any edit to root between the two would break that.
  out.signed_bytes = canonical_manifest_bytes(root);
  try {
    out.payload = core::jr::read<RawRuntimeManifestPayload>(root);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected("manifest_parse_failed: " + std::string(e.what()));
  }
  // The prefix makes a bad folder name or path show up to the user as an invalid manifest
  // structure.
  if (auto ok = check_component_paths(out.payload.components); !ok) {
    return std::unexpected("manifest_parse_failed: " + ok.error());
  }
  return out;
}

// The manifest only names its key; the key bytes come from runtime_release_key_hex, so a document
// cannot bring its own. signed_bytes must be the canonical text from split_manifest_signature, not
// the bytes as fetched.
std::expected<void, std::string> verify_manifest_signature(std::string_view key_id, std::string_view algorithm,
                                                           std::string_view signature, std::string_view signed_bytes) {
  if (algorithm != "ed25519") {
    return std::unexpected(std::string("local_runtime_manifest_signature_algorithm_unsupported"));
  }
  // The fixture id would be refused by the next test anyway; testing it first gives it its own
  // code and message.
  if (key_id == kFixtureKeyId) return std::unexpected(std::string("local_runtime_manifest_fixture_key_not_allowed"));
  if (key_id != kReleaseKeyId) return std::unexpected(std::string("local_runtime_manifest_key_unknown"));
  const auto key = decode_hex(runtime_release_key_hex());
  if (!key) return std::unexpected("local_runtime_manifest_key_decode_failed: " + key.error());
  // A raw Ed25519 public key is 32 bytes, which is 64 hexadecimal digits in the setting.
  if (key->size() != 32) return std::unexpected(std::string("local_runtime_manifest_key_length_invalid"));
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
  if (!pkey) return std::unexpected(std::string("local_runtime_manifest_key_invalid: signature error"));
  const auto sig = core::base64_decode_canonical(signature);
  if (!sig) return std::unexpected("local_runtime_manifest_signature_decode_failed: " + sig.error());
  // An Ed25519 signature is 64 bytes, or 88 characters of padded base64.
  if (sig->size() != 64) return std::unexpected(std::string("local_runtime_manifest_signature_invalid: signature error"));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest here
  // and the one-shot EVP_DigestVerify below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(std::string("local_runtime_manifest_key_invalid: signature error"));
  }
  // Ed25519 as RFC 8032 has it: OpenSSL refuses an S at or above the group
  // order and compares the recomputed R byte for byte.
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                  reinterpret_cast<const unsigned char*>(signed_bytes.data()), signed_bytes.size());
  // OpenSSL returns 0 for a mismatch and may return a negative value for other failures, so only 1
  // may count as success; a plain truth test would accept the negative ones.
  if (ok != 1) return std::unexpected(std::string("local_runtime_manifest_signature_mismatch"));
  return {};
}

std::expected<VerifiedRuntimeManifest, std::string> fetch_verified_runtime_manifest() {
  const auto url = runtime_manifest_url();
  if (!url) return std::unexpected(std::string("local_runtime_manifest_missing"));
  // The policy is applied before fetching, so a rejected source is not contacted or opened.
  if (auto p = check_manifest_source_policy(*url); !p) return std::unexpected(p.error());
  auto bytes = fetch_manifest_bytes(*url);
  if (!bytes) return std::unexpected(bytes.error());
  auto split = split_manifest_signature(*bytes);
  if (!split) return std::unexpected(split.error());
  const auto& s = split->signature;
  if (auto v = verify_manifest_signature(s.key_id, s.algorithm, s.signature, split->signed_bytes); !v) {
    return std::unexpected(v.error());
  }
  // Filled only once verification has passed. The components still cover every platform, and the
  // minimum shell version has not been looked at; both are left to the caller.
  VerifiedRuntimeManifest m;
  m.source = *url;
  m.manifest_version = split->payload.manifest_version;
  m.published_at = std::move(split->payload.published_at);
  m.components = std::move(split->payload.components);
  m.signature_key_id = s.key_id;
  return m;
}

std::string runtime_platform_key() { return core::platform_os() + "-" + core::platform_arch(); }

// Returns a pointer into manifest.components, valid only while that vector lives unchanged, or
// null when nothing matches. When id and platform occur twice, the first entry wins.
const RawRuntimeComponent* select_runtime_component(const VerifiedRuntimeManifest& manifest, std::string_view id) {
  const std::string platform = runtime_platform_key();
  for (const auto& c : manifest.components) {
    if (c.id == id && c.platform == platform) return &c;
  }
  return nullptr;
}

// "1.2.0-rc.1+b5" gives core {1, 2, 0} and pre-release {"rc", "1"}. The core may have any number
// of parts, but each must be a number, so "v1.0" and "1..2" give nothing.
std::optional<ShellVersion> parse_shell_version(std::string_view text) {
  std::string_view t = text::trim(text);
  // Build metadata is cut off before the dash is looked for; otherwise "1.0.0+a-b" would appear to
  // have the pre-release "b".
  t = text::trim(t.substr(0, t.find('+')));
  const auto dash = t.find('-');
  const std::string_view core_text = text::trim(t.substr(0, dash));
  if (core_text.empty()) return std::nullopt;
  ShellVersion v;
  for (const auto piece : split(core_text, '.')) {
    const auto n = parse_u64(text::trim(piece));
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1". Empty pieces
  // are dropped, and "1.0.0-" ends with a pre-release list that is present but empty, which still
  // ranks below the plain release.
  if (dash != std::string_view::npos) {
    std::vector<std::string> pre;
    for (const auto piece : split(t.substr(dash + 1), '.')) {
      const auto p = text::trim(piece);
      if (!p.empty()) pre.emplace_back(p);
    }
    v.pre_release = std::move(pre);
  }
  return v;
}

bool shell_version_satisfies(std::string_view shell, std::string_view required) {
  const auto s = parse_shell_version(shell);
  const auto r = parse_shell_version(required);
  // A requirement that cannot be parsed counts as not met, so it blocks the component instead of
  // being ignored.
  if (!s || !r) return false;
  const std::size_t n = std::max(s->core.size(), r->core.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as zero, which makes "1.0" and "1.0.0" equal.
    const std::uint64_t a = i < s->core.size() ? s->core[i] : 0;
    const std::uint64_t b = i < r->core.size() ? r->core[i] : 0;
    if (a != b) return a > b;
  }
  // With equal cores a release ranks above its pre-releases: "1.0.0" satisfies "1.0.0-rc.1", and
  // the next line refuses the reverse.
  if (!s->pre_release) return true;
  if (!r->pre_release) return false;
  const auto& a = *s->pre_release;
  const auto& b = *r->pre_release;
  // The first differing identifier decides: "rc.2" does not satisfy "rc.10", because 2 is below
  // 10.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const int c = compare_identifier(a[i], b[i]);
    if (c != 0) return c > 0;
  }
  // When the shared identifiers are all equal the longer list ranks higher, so "rc.1" satisfies
  // "rc" but not the other way round; equal lists satisfy each other.
  return a.size() >= b.size();
}

RuntimeManifestStatus runtime_manifest_status() {
  RuntimeManifestStatus st;
  const auto url = runtime_manifest_url();
  if (!url) {
    st.manifest_status = "missing";
    st.manifest_issue = manifest_issue_message("local_runtime_manifest_missing");
    return st;
  }
  st.manifest_source = *url;
  if (auto p = check_manifest_source_policy(*url); !p) {
    st.manifest_status = "source_rejected";
    st.manifest_issue = manifest_issue_message(p.error());
    return st;
  }
  auto bytes = fetch_manifest_bytes(*url);
  if (!bytes) {
    st.manifest_status = "error";
    st.manifest_issue = manifest_issue_message(bytes.error());
    return st;
  }
  auto split = split_manifest_signature(*bytes);
  if (!split) {
    st.manifest_status = "error";
    st.manifest_issue = manifest_issue_message(split.error());
    return st;
  }
  const auto& sig = split->signature;
  // Set before verification, so a status of signature_invalid still shows which key the manifest
  // claims.
  st.manifest_signature_key_id = sig.key_id;
  if (auto v = verify_manifest_signature(sig.key_id, sig.algorithm, sig.signature, split->signed_bytes); !v) {
    st.manifest_status = "signature_invalid";
    st.manifest_issue = manifest_issue_message(v.error());
    return st;
  }
  VerifiedRuntimeManifest m;
  // This record only carries the components to select_runtime_component; its other fields stay at
  // their defaults.
  m.components = std::move(split->payload.components);
  const RawRuntimeComponent* c = select_runtime_component(m, kRuntimeComponentId);
  // The CUDA component is described only when this platform has no plain one.
  if (c == nullptr) c = select_runtime_component(m, kCudaComponentId);
  if (c == nullptr) {
    st.manifest_status = "error";
    st.manifest_issue = std::string(kNoComponentText);
    return st;
  }
  // Version and size are filled in before the shell check, so an incompatible result still tells
  // what is on offer.
  st.available_version = c->version;
  st.available_size_bytes = c->artifact.size_bytes;
  if (c->min_shell_version && !shell_version_satisfies(kShellVersion, *c->min_shell_version)) {
    st.manifest_status = "incompatible";
    st.manifest_issue = std::string(kIncompatibleText);
    return st;
  }
  st.manifest_status = "ok";
  return st;
}

std::optional<std::string> manifest_issue_message(std::string_view code) {
  struct Entry {
    std::string_view code;
    std::string_view text;
  };
  static constexpr Entry kExact[] = {
      {"local_runtime_manifest_missing", "未配置本机语音识别组件 manifest，无法应用内下载安装侧车。"},
      {"local_runtime_manifest_source_rejected",
       "当前 manifest 下载源不符合发行策略。Release 模式仅允许 HTTPS；`file://` / 明文 HTTP 仅限开发或内测显式开启。"},
      {"local_runtime_manifest_key_unknown", "当前 manifest 使用了未受信任的签名 key。"},
      {"local_runtime_manifest_fixture_key_not_allowed",
       "当前 manifest 使用了仅限开发/fixture 的签名 key，Release 策略下不可接受。"},
      {"local_runtime_manifest_signature_algorithm_unsupported", "当前 manifest 使用了桌面壳尚未支持的签名算法。"},
      {"local_runtime_manifest_signature_mismatch", "当前 manifest 签名校验失败，已拒绝下载安装。"},
  };
  static constexpr Entry kPrefix[] = {
      {"manifest_fetch_failed:", "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。"},
      {"manifest_http_", "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。"},
      {"manifest_client_build_failed:", "无法下载本机语音识别组件 manifest，请检查下载源或网络后重试。"},
      {"manifest_read_failed:", "无法读取本机语音识别组件 manifest，请检查下载源是否可访问。"},
      {"manifest_parse_failed:", "本机语音识别组件 manifest 结构无效，无法继续安装。"},
      {"local_runtime_manifest_signature_decode_failed:", "当前 manifest 的签名元数据无效，已拒绝下载安装。"},
      {"local_runtime_manifest_signature_invalid:", "当前 manifest 的签名元数据无效，已拒绝下载安装。"},
      {"local_runtime_manifest_key_", "当前 manifest 的签名元数据无效，已拒绝下载安装。"},
  };
  // Exact codes must be searched first: "local_runtime_manifest_key_unknown" also begins with the
  // prefix "local_runtime_manifest_key_" and would otherwise get the text about invalid metadata.
  for (const auto& e : kExact) {
    if (code == e.code) return std::string(e.text);
  }
  for (const auto& e : kPrefix) {
    if (code.starts_with(e.code)) return std::string(e.text);
  }
  // A code with no entry gives nothing, and runtime_manifest_status then leaves manifest_issue
  // empty.
  return std::nullopt;
}

std::string shell_version_incompatible_message() { return std::string(kIncompatibleText); }

// The test is on the trimmed text and allows both letter cases, so a true result does not mean
// that text itself is 64 characters long or in lower case.
bool is_sha256_hex(std::string_view text) {
  const std::string_view t = text::trim(text);
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace velto::runtime

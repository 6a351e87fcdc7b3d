#pragma once
// Minisign public keys and signatures, verified with OpenSSL: Ed25519 over
// the file ("Ed", legacy) or over its BLAKE2b-512 digest ("ED", pre-hashed,
// minisign's default), plus the global signature that binds the trusted
// comment. Files are read in chunks; nothing is held whole except legacy
// signed files, which are capped.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers BLAKE2b-512 of the file
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Legacy ("Ed") signatures cover the whole file, which must then fit in memory.
inline constexpr std::uint64_t kMaxLegacySignedBytes = 256u << 20;

// Strict Base64 (RFC 4648 alphabet, padding required); nothing when malformed.
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

// The key file's text: "untrusted comment: ..." and the Base64 key line.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);
// The Base64 form of a whole key file (the updater's build setting).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64_file);

// The .minisig file's text, or that text in Base64 as release documents carry it.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text_or_base64);

// Key id as minisign prints it (16 upper-case hex digits, little-endian).
std::string key_id_text(const MinisignKeyId& id);

// Verifies `file` against the signature and the key. Error texts name the
// signature ("update signature ...") so callers can tell them apart.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                                                      const std::filesystem::path& file);

}  // namespace velto::shell

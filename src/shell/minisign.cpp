/*
 * Turns minisign text into fixed-size key and signature structs, then checks a file against them
 * with OpenSSL. The parsers split their text into lines, run the Base64 lines through the strict
 * decoder and accept only exact lengths, so the copies into the arrays cannot overrun.
 * Verification compares key ids before it opens the file, then checks the signature over the
 * file's contents, and last the global signature over that signature plus the trusted comment.
 * Failures come back as error text, and success needs both signatures to hold.
 */
#include "shell/minisign.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace velto::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Unlike the prefix above, this one ends in a space, because its length is also used to cut out
// the comment text that the global signature covers.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kChunk = 1u << 20;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Lines at LF, a CR before it dropped; no empty last line for a final LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so that buffer must outlive the result. Blank lines count:
  // "a\r\nb\n" gives two lines but "a\nb\n\n" gives three, which the key parser's exact count
  // refuses.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, const void* msg,
                    std::size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 does its own hashing, so the digest argument must stay null and the message has to go
  // in whole, through the single call below.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results both count as failure. Exactly 64 bytes are read
  // from `sig`, whatever the caller passes.
  return EVP_DigestVerify(ctx.get(), sig, 64, static_cast<const unsigned char*>(msg), len) == 1;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string io_text(const std::filesystem::path& file) {
  return "无法读取更新包 " + file.string() + "：" + std::strerror(errno);
}

}  // namespace

std::expected<std::string, std::string> base64_decode_strict(std::string_view in) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (in.empty() || in.size() % 4 != 0) return std::unexpected(std::string("not Base64"));
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = in[i + k];
      std::uint32_t d = 0;
      if (c == '=') {
        // Padding only in the last group, and only at its end.
        if (i + 4 != in.size() || k < 2) return std::unexpected(std::string("not Base64"));
        ++pad;
      } else {
        if (pad > 0) return std::unexpected(std::string("not Base64"));
        const auto pos = kAlphabet.find(c);
        if (pos == std::string_view::npos) return std::unexpected(std::string("not Base64"));
        d = static_cast<std::uint32_t>(pos);
      }
      // '=' shifts in six zero bits, so the group stays 24 bits wide and `pad` tells how many
      // bytes to leave out. "QUI=" has digits 16, 20 and 8, which makes 0x414200 with one pad, so
      // 0x41 and 0x42 come out as "AB".
      v = (v << 6) | d;
    }
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("not a minisign public key file"));
  }
  const auto raw = base64_decode_strict(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id and the 32-byte key, which gives
  // the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
    return std::unexpected(std::string("not an Ed25519 minisign public key"));
  }
  MinisignPublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64_file) {
  const auto text = base64_decode_strict(base64_file);
  if (!text) return std::unexpected(std::string("the public key is not Base64"));
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text_or_base64) {
  std::string text(text_or_base64);
  if (!text.starts_with(kUntrusted)) {
    // The Base64 form may be wrapped over several lines, and the strict decoder refuses any
    // character outside its alphabet, so line breaks and spaces go first.
    std::string compact;
    for (char c : text) {
      if (c != '\n' && c != '\r' && c != ' ') compact.push_back(c);
    }
    auto decoded = base64_decode_strict(compact);
    if (!decoded) return std::unexpected(std::string("update signature is malformed (neither a minisign file nor its Base64 form)"));
    text = std::move(*decoded);
  }
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("update signature is malformed (expected the four lines of a minisign signature)"));
  }
  const auto raw = base64_decode_strict(lines[1]);
  const auto global = base64_decode_strict(lines[3]);
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
  // is bare, with neither tag nor id.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string("update signature is malformed (wrong signature length)"));
  }
  MinisignSignature s;
  // The tags differ only in the case of the second letter. The choice decides whether verification
  // digests the file chunk by chunk or holds it whole.
  if (raw->starts_with("ED")) {
    s.prehashed = true;
  } else if (raw->starts_with("Ed")) {
    s.prehashed = false;
  } else {
    return std::unexpected(std::string("update signature uses an unknown algorithm"));
  }
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks the bytes backwards because the id is stored little-endian: bytes 01 02 ... 08 print as
  // "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 15];
  }
  return out;
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                                                      const std::filesystem::path& file) {
  // Comparing ids first names the wrong key in the error instead of reporting a corrupt download.
  // A matching id proves nothing by itself; the signature checks below decide.
  if (sig.key_id != key.key_id) {
    return std::unexpected("update signature was made with another key (key id " + key_id_text(sig.key_id) +
                           ", expected " + key_id_text(key.key_id) + ")");
  }
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(io_text(file));
  std::vector<unsigned char> buf(kChunk);

  bool ok = false;
  if (sig.prehashed) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_blake2b512(), nullptr) != 1) {
      return std::unexpected(std::string("update signature check failed: BLAKE2b-512 is unavailable"));
    }
    for (;;) {
      const ssize_t n = ::read(in.fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(io_text(file));
      if (n == 0) break;
      EVP_DigestUpdate(md.get(), buf.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[64];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md.get(), digest, &len);
    ok = len == 64 && ed25519_verify(key.key, sig.signature.data(), digest, len);
  } else {
    std::string whole;
    for (;;) {
      const ssize_t n = ::read(in.fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(io_text(file));
      if (n == 0) break;
      // Checked before the append, so `whole` never grows past the cap; a file of exactly 256 MiB
      // still passes.
      if (whole.size() + static_cast<std::size_t>(n) > kMaxLegacySignedBytes) {
        return std::unexpected(std::string("update signature is a legacy one over a file too large to check"));
      }
      whole.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    ok = ed25519_verify(key.key, sig.signature.data(), whole.data(), whole.size());
  }
  if (!ok) return std::unexpected(std::string("update signature does not match the package (tampered or corrupt download)"));

  // The global signature covers the 64 raw signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix or line ending. Any change to the order or to the
  // trimming in the parser makes valid signatures fail here.
  std::string bound(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  bound += sig.trusted_comment;
  if (!ed25519_verify(key.key, sig.global_signature.data(), bound.data(), bound.size())) {
    return std::unexpected(std::string("update signature's trusted comment does not verify"));
  }
  return {};
}

}  // namespace velto::shell

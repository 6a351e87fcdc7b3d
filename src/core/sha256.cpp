/*
 * Feeds bytes into one OpenSSL digest context, piece by piece, and finalises it into 64 hex
 * digits.
 */
#include "core/sha256.h"

#include "core/text.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace velto::core {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    // A throwing constructor never reaches the destructor, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(ctx_);
    throw std::runtime_error("SHA-256 unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, md.data(), &len);
  return text::hex_encode_lower(std::span<const std::uint8_t>(md.data(), len));
}

}  // namespace velto::core

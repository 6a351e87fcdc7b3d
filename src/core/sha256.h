#pragma once
// Incremental SHA-256 (OpenSSL), its digest as lower-case hex.
#include <cstddef>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace velto::core {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t size);
  void update(std::string_view s) { update(s.data(), s.size()); }
  // Ends this hash.
  std::string hex();

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace velto::core

// OpenSSL's libcrypto for digests, signatures and random bytes, from
// libvelto-crypto.so: opened with the first hash instead of at every start,
// and still the system's libcrypto (its security updates included).
#include "platform/library_forwarders.h"

#pragma GCC visibility push(hidden)
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#pragma GCC visibility pop

// The names are listed once and handed to whatever macro is passed as X, so anything generated
// from the list covers the same functions. The sixteen names match the sixteen VELTO_FORWARD lines
// below; a function added to one place belongs in the other too. List only real functions: a name
// that the OpenSSL headers define as a macro would be expanded instead of naming a symbol. The
// headers are included under hidden visibility, so definitions of these functions in this program
// are not exported and cannot take the place of libcrypto's own symbols.
#define VELTO_CRYPTO_FUNCTIONS(X)                                                                               \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)         \
  X(EVP_sha256) X(EVP_blake2b512) X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(EVP_PKEY_new_raw_public_key) \
  X(EVP_PKEY_free) X(EVP_EncodeBlock) X(HMAC) X(SHA256) X(RAND_bytes) X(CRYPTO_memcmp)

// Ties the tag crypto to the list and the library name. Each forwarder below starts with that tag,
// then gives the return type, name, parameters and arguments. The arguments must repeat the
// parameters in order: in RAND_bytes, (buf, num) passes on (unsigned char* buf, int num).
VELTO_FORWARDED_LIBRARY(crypto, CryptoApi, VELTO_CRYPTO_FUNCTIONS, "libvelto-crypto.so")

VELTO_FORWARD(crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
VELTO_FORWARD(crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
VELTO_FORWARD(crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))
VELTO_FORWARD(crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))
VELTO_FORWARD(crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))
VELTO_FORWARD(crypto, const EVP_MD*, EVP_sha256, (void), ())
VELTO_FORWARD(crypto, const EVP_MD*, EVP_blake2b512, (void), ())
VELTO_FORWARD(crypto, int, EVP_DigestVerifyInit,
              (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
              (ctx, pctx, type, e, pkey))
VELTO_FORWARD(crypto, int, EVP_DigestVerify,
              (EVP_MD_CTX * ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen),
              (ctx, sig, siglen, tbs, tbslen))
VELTO_FORWARD(crypto, EVP_PKEY*, EVP_PKEY_new_raw_public_key,
              (int type, ENGINE* e, const unsigned char* pub, size_t len), (type, e, pub, len))
VELTO_FORWARD(crypto, void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
VELTO_FORWARD(crypto, int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
VELTO_FORWARD(crypto, unsigned char*, HMAC,
              (const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len,
               unsigned char* md, unsigned int* md_len),
              (evp_md, key, key_len, data, data_len, md, md_len))
VELTO_FORWARD(crypto, unsigned char*, SHA256, (const unsigned char* d, size_t n, unsigned char* md), (d, n, md))
VELTO_FORWARD(crypto, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
VELTO_FORWARD(crypto, int, CRYPTO_memcmp, (const void* a, const void* b, size_t len), (a, b, len))

/*
 * Makes random version 4 UUIDs as text and checks whether a text has the form of a UUID.
 */
#include "core/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace velto {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  // The kernel's generator directly: OpenSSL's would first set up its DRBG
  // and providers, a millisecond of every start-up that makes one record.
  std::size_t got = 0;
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    // A signal can interrupt the call, which is then repeated; a short read keeps its bytes and
    // asks for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("random source unavailable");
    got += static_cast<std::size_t>(n);
  }
  // Sets the version to 4 and the variant bits to binary 10: 0xFF becomes 0x4F in byte 6 and 0xBF
  // in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where is_uuid_text
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

bool is_uuid_text(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace velto

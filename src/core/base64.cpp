/*
 * Encodes bytes as padded Base64 text and decodes such text back. Both directions rest on one
 * alphabet string, since the reverse table is derived from it at compile time. The encoder packs
 * three bytes into 24 bits and cuts them into four symbols. The decoder rebuilds the 24 bits per
 * group and stops at the first group that breaks the canonical form.
 */
#include "core/base64.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace velto::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: 'B' maps to 1, and a byte outside it maps to -1. '=' is also -1, so the
// decoder has to test for it before the lookup.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise spread its
    // sign bits over the others.
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One left-over byte gives two symbols and "==": "M" is 0x4D, v is 0x4D0000, the indexes are
    // 19 and 16, and the text is "TQ==".
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::expected<std::string, std::string> base64_decode_canonical(std::string_view in) {
  if (in.size() % 4 != 0) return std::unexpected(fmt::format("invalid input length {}", in.size()));
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last_group = i + 4 == in.size();
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      if (c == '=') {
        // Padding only at the end of the last group, at most two.
        if (!last_group || k < 2) return std::unexpected(fmt::format("invalid padding at offset {}", i + k));
        ++pad;
        // The shift keeps the earlier symbols in their places, so the bytes below are cut at the
        // same positions with or without padding.
        v <<= 6;
        continue;
      }
      if (pad > 0) return std::unexpected(fmt::format("invalid padding at offset {}", i + k));
      const int d = kTable[c];
      if (d < 0) return std::unexpected(fmt::format("invalid symbol {} at offset {}", static_cast<int>(c), i + k));
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // Bits the padding leaves unused must be zero, or two texts would decode alike.
    if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) {
      // Names the last symbol before the padding: "TR==" gives v = 0x4D1000, whose low 16 bits are
      // not zero, so offset 1 is reported.
      return std::unexpected(fmt::format("invalid last symbol at offset {}", i + 3 - static_cast<std::size_t>(pad)));
    }
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

}  // namespace velto::core

#pragma once
// Base64 with the RFC 4648 standard alphabet. The decoder accepts only the
// canonical form: "=" padding required, no white space, no URL-safe letters,
// unused bits of the last symbol zero. So one byte string has exactly one
// accepted text, which is what signature fields need.
#include <expected>
#include <string>
#include <string_view>

namespace velto::core {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or an English reason naming the offending offset.
std::expected<std::string, std::string> base64_decode_canonical(std::string_view text);

}  // namespace velto::core

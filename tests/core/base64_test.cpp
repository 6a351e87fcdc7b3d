#include "core/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace velto::core {
namespace {

TEST(Base64, OnlyTheCanonicalFormDecodes) {
  for (const std::string& bytes : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\xff\xfe\x00", 3)}) {
    EXPECT_EQ(base64_decode_canonical(base64_encode(bytes)).value(), bytes);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  // Unpadded, URL-safe letters, white space, padding inside, non-zero spare bits.
  for (const char* bad : {"Zm9vYg", "Zm9v-_==", "Zm9v\nYg==", "Zg==Zg==", "Zh==", "Zm9=", "Z===", "===="}) {
    EXPECT_FALSE(base64_decode_canonical(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace velto::core

#include "shell/prefix_hash.h"

#include "core/sha256.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace velto::shell {
namespace {

std::string sha256_of(std::string_view bytes) {
  core::Sha256 h;
  h.update(bytes);
  return h.hex();
}

void write_at(const std::filesystem::path& p, std::uint64_t offset, std::string_view bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(PrefixHash, FollowsTheWrittenPrefixAndStartsOverWhenHashedBytesAreGivenBack) {
  test::TempDir dir;
  const auto file = dir.path() / "upload.wav";
  // A later range is written first; the prefix reaches it once the gap fills.
  const std::string big(3 << 20, 'z');
  write_at(file, 4, "bbbb");
  PrefixHash hash(file);
  write_at(file, 0, "AAAA");
  ASSERT_TRUE(hash.reached(8));
  EXPECT_FALSE(hash.reached(8));  // a pass is due already
  hash.run();
  EXPECT_FALSE(hash.reached(8));  // nothing new to hash
  // The range of bytes 4.. broke off after its bytes were hashed; its
  // next try writes other bytes, and more after them.
  hash.rewind(4);
  write_at(file, 4, "CCCC");
  write_at(file, 8, big);
  EXPECT_EQ(hash.finish(8 + big.size()), sha256_of("AAAACCCC" + big));
}

TEST(PrefixHash, KeepsWhatItHashedBeforeAGapAndFailsOnBytesThatAreNotThere) {
  test::TempDir dir;
  const auto file = dir.path() / "upload.wav";
  write_at(file, 0, "abcd");
  PrefixHash hash(file);
  ASSERT_TRUE(hash.reached(4));
  hash.run();
  hash.rewind(6);  // past what was hashed: nothing to do again
  write_at(file, 4, "ef");
  EXPECT_EQ(hash.finish(6), sha256_of("abcdef"));

  PrefixHash short_file(file);
  EXPECT_FALSE(short_file.finish(10));  // the file holds 6 bytes
  PrefixHash gone(dir.path() / "missing.wav");
  EXPECT_FALSE(gone.finish(1));
}

}  // namespace
}  // namespace velto::shell

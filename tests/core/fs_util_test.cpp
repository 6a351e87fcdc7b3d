// Files that must never be half-written or written over.
#include "core/fs_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velto::core {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileNew, CreatesButNeverReplaces) {
  test::TempDir dir;
  const fs::path target = dir / "out.json";
  ASSERT_TRUE(write_file_new(target, "first"));
  EXPECT_EQ(test::read_file(target), "first");

  // A file, a folder and a dangling link all hold the name; nothing is left beside them.
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "missing", dir / "link");
  for (const fs::path& taken : {target, dir / "folder", dir / "link"}) {
    auto again = write_file_new(taken, "second");
    ASSERT_FALSE(again) << taken;
    EXPECT_EQ(again.error(), std::errc::file_exists);
  }
  EXPECT_EQ(test::read_file(target), "first");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(entries(dir.path()), 3u);

  auto no_dir = write_file_new(dir / "absent" / "x.json", "x");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), std::errc::no_such_file_or_directory);
}

TEST(ReadFileText, GivesTheSystemsError) {
  test::TempDir dir;
  test::write_file(dir / "a.txt", std::string("a\0b", 3));
  EXPECT_EQ(read_file_text(dir / "a.txt"), std::string("a\0b", 3));
  EXPECT_EQ(read_file_text(dir.path()).error(), std::errc::is_a_directory);
  EXPECT_EQ(read_file_text(dir / "none").error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace velto::core

namespace velto::core {
namespace {

// Files from outside: anything but a regular file is refused at once (a
// FIFO without a writer must not block), and reads stop at the cap.
TEST(ReadRegularFile, RefusesSpecialFilesAndStopsAtTheCap) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  test::write_file(dir / "ten", "0123456789");
  EXPECT_EQ(read_regular_file(dir / "fifo", 100).error(), FileReadErrc::kNotRegularFile);
  EXPECT_EQ(read_regular_file(dir / "zero.csv", 100).error(), FileReadErrc::kNotRegularFile);
  EXPECT_EQ(io_error_text(read_regular_file(dir / "zero.csv", 100).error()), "不是普通文件");
  EXPECT_EQ(read_regular_file(dir.path(), 100).error(), std::errc::is_a_directory);
  EXPECT_EQ(read_regular_file(dir / "gone", 100).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_regular_file(dir / "ten", 9).error(), FileReadErrc::kTooLarge);
  EXPECT_EQ(*read_regular_file(dir / "ten", 10), "0123456789");
}

}  // namespace
}  // namespace velto::core

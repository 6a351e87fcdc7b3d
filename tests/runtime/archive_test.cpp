/*
 * Tests the steps that turn a downloaded archive into files on disk: hashing, the estimate of
 * space needed, the mapping of entry names to relative paths, and extraction. Archives are made on
 * the spot by a helper that takes a kind, and each is unpacked into its own directory, so the
 * tests can look at what remains after a refusal. Extraction doesn't roll back: entries written
 * before an error stay.
 */
#include "runtime/archive_steps.h"

#include "runtime/runtime_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto::runtime {
namespace {

namespace fs = std::filesystem;
namespace rt = test::rt;

TEST(RuntimeArchive, DigestMatchesSha256sum) {
  test::TempDir tmp;
  // An empty file, exactly 1 MiB and one byte more, to cover reads that end on a round size and
  // just past it.
  for (std::size_t n : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    const fs::path f = tmp / ("f" + std::to_string(n));
    std::string body(n, '\0');
    for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>(i * 31 + 7);
    test::write_file(f, body);
    EXPECT_EQ(*sha256_file_hex(f), rt::sha256sum(f)) << n;
  }
  EXPECT_TRUE(sha256_file_hex(tmp / "missing").error().starts_with("open_download_failed: No such file"));
}

TEST(RuntimeArchive, FreeSpaceAndNeed) {
  test::TempDir tmp;
  EXPECT_TRUE(free_disk_bytes(tmp.path()).has_value());
  EXPECT_TRUE(free_disk_bytes(tmp / "not-yet").has_value());
  // One missing level is tolerated, two are not.
  EXPECT_FALSE(free_disk_bytes(tmp / "not-yet" / "deeper").has_value());
  // Three times the size plus 512 MiB: 3,000,000,000 + 536,870,912.
  EXPECT_EQ(required_install_bytes(1'000'000'000), 3'536'870'912u);
  // Three times this value still fits in 64 bits; adding 512 MiB passes the maximum by 2, and the
  // result stays at the maximum instead of wrapping round to a tiny need.
  EXPECT_EQ(required_install_bytes(6'148'914'691'057'560'235u), UINT64_MAX);
}

TEST(RuntimeArchive, EntryNamesStayInside) {
  // "a/../x" is accepted because it never climbs above its start, while "a/../../x" does. Drive
  // letters, share prefixes and leading slashes are dropped, and backslashes count as separators.
  const struct {
    const char* name;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"../x", nullptr},        {"a/../../x", nullptr}, {"a/../x", "x"},         {"./a/b", "a/b"},
      {"/abs/x", "abs/x"},      {"C:\\opt\\x", "opt/x"}, {"\\\\srv\\share\\x", "x"}, {"dir\\", "dir"},
      {"d/e/f.txt", "d/e/f.txt"}, {"..\\x", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = zip_entry_relative_path(c.name);
    // Tested first because a path can't be built from a null pointer.
    if (!c.want) EXPECT_FALSE(r.has_value()) << c.name;
    else EXPECT_EQ(r.value_or("<refused>"), fs::path(c.want)) << c.name;
  }
  // The length is given because a view made from the literal alone would end at the NUL.
  EXPECT_FALSE(zip_entry_relative_path(std::string_view("a\0b", 3)).has_value());
}

TEST(RuntimeArchive, HostileArchivesAreRefused) {
  test::TempDir tmp;
  core::CancelToken cancel;
  auto extract = [&](const std::string& kind, std::vector<std::string> extra = {}) {
    const fs::path zip = tmp / (kind + ".zip");
    std::vector<std::string> args = {kind, zip.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    rt::make_archive(args);
    const fs::path dest = tmp / ("out-" + kind);
    auto r = extract_runtime_zip(zip, dest, cancel);
    return std::make_pair(r ? std::string("<ok>") : r.error(), dest);
  };
  auto [traversal, t_dest] = extract("traversal");
  EXPECT_EQ(traversal, "zip_path_traversal");
  EXPECT_TRUE(fs::exists(t_dest / "ok.txt"));
  // This is where "../x" would land, seen from the output directory.
  EXPECT_FALSE(fs::exists(tmp / "x"));

  // The limit is noticed during extraction: 20,000 files are written before entry 20,001 is
  // refused.
  auto [many, m_dest] = extract("many", {"20001"});
  EXPECT_EQ(many, "local_runtime_extract_too_many_entries");
  std::size_t written = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dest / "f")) ++written;
  EXPECT_EQ(written, 20'000u);

  EXPECT_TRUE(extract("bzip2").first.starts_with("read_zip_entry_failed: ")) << extract("bzip2").first;
  auto [sizes, s_dest] = extract("sizes");
  EXPECT_EQ(sizes, "local_runtime_extract_size_limit_exceeded");
  // The size limit is applied before the output file is created.
  EXPECT_FALSE(fs::exists(s_dest / "f.bin"));

  // Links become plain files holding their text; modes lose group and other write.
  auto [links, l_dest] = extract("links");
  EXPECT_EQ(links, "<ok>");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(l_dest / "link")));
  EXPECT_EQ(test::read_file(l_dest / "link"), "/etc/passwd");
  struct stat st {};
  ASSERT_EQ(::stat((l_dest / "wide.sh").c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits too, so none of them may survive.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // An entry holding more than its header declares is not written past that size.
  auto [liar, liar_dest] = extract("liar");
  EXPECT_EQ(liar, "extract_file_failed: entry holds more data than its declared size");
  EXPECT_LE(fs::file_size(liar_dest / "big.bin"), 16u);

  test::write_file(tmp / "not.zip", "plain text");
  EXPECT_TRUE(extract_runtime_zip(tmp / "not.zip", tmp / "o", cancel).error().starts_with("open_zip_failed: "));
}

TEST(RuntimeArchive, CancelAndOverwrite) {
  test::TempDir tmp;
  rt::make_archive({"runtime", (tmp / "r.zip").string(), rt::fake_runtime_exe(), "healthy"});
  core::CancelToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(extract_runtime_zip(tmp / "r.zip", tmp / "c", cancelled).error(), "cancelled");
  // The destination is created before the token is looked at, but no entry is written.
  EXPECT_TRUE(fs::is_directory(tmp / "c"));
  EXPECT_TRUE(fs::is_empty(tmp / "c"));

  core::CancelToken go;
  // Longer than the new content, so a file overwritten without being cut would keep a tail of the
  // old text.
  test::write_file(tmp / "o/mode.txt", "old content that is longer");
  ASSERT_TRUE(extract_runtime_zip(tmp / "r.zip", tmp / "o", go));
  EXPECT_EQ(test::read_file(tmp / "o/mode.txt"), "healthy");
  EXPECT_EQ(test::read_file(tmp / "o/velto-asr-sidecar"), test::read_file(rt::fake_runtime_exe()));
  // Entries without Unix modes are plain files; the installer makes the executable runnable.
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "o/velto-asr-sidecar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace velto::runtime

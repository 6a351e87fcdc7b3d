/*
 * Checks hashing, copying and source measuring against real files in temporary folders, with the
 * sha256sum program as an independent reference for digests. Test bodies come from a seeded
 * generator, so a failing size can be reproduced exactly. Error texts are compared word for word,
 * including the operating system's part, so a change in wording shows up here.
 */
#include "projects/import_provenance.h"

#include "support/audio.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <random>

namespace velto::projects {
namespace {

namespace fs = std::filesystem;

// The same length and seed give the same bytes. Only the low eight bits of each generated number
// are kept, so zero bytes and bytes above 127 occur too.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// sha256sum prints the digest before the file name, and the first 64 characters are its hex form.
// A run that fails gives an empty string, which no real digest equals, so the comparison fails
// instead of passing unnoticed.
std::string sha256_of_text(const std::string& body) {
  core::ProcessOptions o;
  o.argv = {"sha256sum"};
  o.stdin_data = body;
  auto r = core::run_process(o);
  return r ? r->out.substr(0, 64) : "";
}

TEST(ContentHash, MatchesSha256sumAcrossChunkBoundaries) {
  test::TempDir dir;
  // (3 << 20) + 17 is 3145745, an odd number, so a read loop with a power-of-two buffer ends on a
  // partly filled one.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{3} << 20) + 17}) {
    const fs::path f = dir / ("f" + std::to_string(size));
    test::write_file(f, random_bytes(size, static_cast<unsigned>(size)));
    EXPECT_EQ(content_sha256_hex(f).value(), test::sha256sum_of(f)) << size;
  }
  EXPECT_EQ(content_sha256_hex(dir / "missing").error(), "读取文件失败: No such file or directory (os error 2)");
}

TEST(SegmentHash, CoversIndexTimesAndTextOnly) {
  EXPECT_EQ(segments_sha256_hex({{0, 1.5, 2.0, "a"}}), sha256_of_text("0|1.500000|2.000000|a\n---\n"));
  EXPECT_EQ(segments_sha256_hex({}), sha256_of_text(""));
  // 0.0000004 rounds to 0.000000 at six decimals, 1e7 is written without an exponent, and the line
  // break in the text goes into the hash unescaped.
  EXPECT_EQ(segments_sha256_hex({{-3, 0.0000004, 1e7, "x\ny"}, {1, 2.25, 3.125, ""}}),
            sha256_of_text("-3|0.000000|10000000.000000|x\ny\n---\n1|2.250000|3.125000|\n---\n"));
}

TEST(CopySourceFile, CopiesAndHashesInOneReadWithNothingLeftBehind) {
  test::TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, (std::size_t{9} << 20) + 3}) {
    const fs::path src = dir / ("src" + std::to_string(size) + ".bin");
    const fs::path dst = dir / "out" / ("dst" + std::to_string(size) + ".bin");
    fs::create_directories(dst.parent_path());
    test::write_file(src, random_bytes(size, 7));
    ::chmod(src.c_str(), 0640);
    // The destination already holds longer text than the 0 and 5 byte sources, so leftovers of the
    // old content would show.
    test::write_file(dst, "old content is replaced");
    auto r = copy_source_file(src, dst);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->bytes, size);
    EXPECT_EQ(r->sha256, test::sha256sum_of(src));
    EXPECT_EQ(test::read_file(dst), test::read_file(src));
    struct stat st {};
    ::stat(dst.c_str(), &st);
    // st_mode also carries the file type, so the mask leaves just the permission bits, which must
    // follow the source.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++entries;
  EXPECT_EQ(entries, 3u);  // no temporary files
}

TEST(CopySourceFile, FailuresNameSourceAndDestination) {
  test::TempDir dir;
  test::write_file(dir / "a.wav", "x");
  const auto missing_dest = dir / "nofolder" / "b.wav";
  // A missing destination folder and a missing source give the same system error, so the message
  // carries both paths.
  EXPECT_EQ(copy_source_file(dir / "a.wav", missing_dest).error(),
            "导入音频失败: No such file or directory (os error 2) (source: " + (dir / "a.wav").string() +
                ", dest: " + missing_dest.string() + ")");
  EXPECT_EQ(copy_source_file(dir / "gone.wav", dir / "b.wav").error(),
            "导入音频失败: No such file or directory (os error 2) (source: " + (dir / "gone.wav").string() +
                ", dest: " + (dir / "b.wav").string() + ")");
  EXPECT_FALSE(fs::exists(dir / "b.wav"));
}

TEST(CopySourceFile, RefusedAccessAddsThePermissionAdvice) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  test::write_file(dir / "locked.wav", "x");
  ::chmod((dir / "locked.wav").c_str(), 0);
  // Mode 0 does not stop root from reading, so the copy runs through run_unprivileged. The folder
  // is open to everyone, which leaves the file's own mode as the reason for the refusal.
  const auto err = test::run_unprivileged([&] {
                     auto r = copy_source_file(dir / "locked.wav", dir / "b.wav");
                     return r ? std::string("copied") : r.error();
                   }).value_or("<no answer>");
  EXPECT_TRUE(err.starts_with("导入音频失败: Permission denied (os error 13) (source: ")) << err;
  EXPECT_TRUE(err.ends_with(")。权限不足（os error 13），请确认源文件可读、项目目录可写；若音频来自外部磁盘/受保护目录，请为应用授予文件访问权限。"))
      << err;
}

TEST(Provenance, MeasuresTheSourceThroughLinks) {
  test::TempDir dir;
  test::write_file(dir / "real.srt", "1\n");
  // UTIME_OMIT leaves the access time alone. The 123999999 nanoseconds are 123.999999 ms and must
  // be cut to 123, not rounded to 124.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "real.srt").c_str(), times, 0), 0);
  fs::create_symlink(dir / "real.srt", dir / "link.srt");

  const auto p = import_provenance_of((dir / "link.srt").string()).value();
  EXPECT_EQ(p.source_path, fs::canonical(dir / "real.srt").string());
  EXPECT_EQ(p.size, 2);
  EXPECT_EQ(p.modified_ms, 1'700'000'000'123);
  EXPECT_EQ(p.content_sha256, test::sha256sum_of(dir / "real.srt"));
  // A digest passed in is returned as it is, without hashing the file.
  EXPECT_EQ(import_provenance_of((dir / "link.srt").string(), std::string("given")).value().content_sha256, "given");

  EXPECT_EQ(import_provenance_of((dir / "none.srt").string()).error(), "源文件不存在: " + (dir / "none.srt").string());
  // A folder is reported just like a missing file.
  EXPECT_EQ(import_provenance_of(dir.path().string()).error(), "源文件不存在: " + dir.path().string());

  // Ten seconds before 1970 is an error, not a negative count of milliseconds.
  const timespec old[2] = {{0, UTIME_OMIT}, {-10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "real.srt").c_str(), old, 0), 0);
  EXPECT_TRUE(source_size_and_modified_ms(dir / "real.srt").error().starts_with("读取文件时间失败: "));
}

TEST(Provenance, CanonicalPathFallsBackToTheTrimmedText) {
  // The path cannot be resolved, so the text itself is the result, with both blanks and the
  // ideographic space U+3000 trimmed.
  EXPECT_EQ(canonical_source_path("  /no/such/file.wav \u3000"), "/no/such/file.wav");
}

}  // namespace
}  // namespace velto::projects

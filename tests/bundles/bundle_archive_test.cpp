// The guards of every bundle reader, on ZIPs crafted with Python's zipfile
// and patched headers, and the writer's archive settings checked by zipinfo
// and unzip.
#include "bundles/bundle_archive.h"
#include "bundles/bundle_support.h"
#include "bundles/bundle_writer.h"
#include "bundles/staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velto::test {
namespace {

using bundles::BundleArchive;
using projects::ProjectErrorKind;

// Describes an entry by name and text alone. Cases that need a patched header write the object out
// with further keys such as size, crc or method.
OJson entry(const std::string& name, const std::string& text) { return OJson{{"name", name}, {"text", text}}; }

// Converting the vector explicitly gives a JSON array for one entry or none as well, where a brace
// list could be taken for an object.
OJson spec(std::vector<OJson> entries) {
  OJson s;
  s["entries"] = OJson(entries);
  return s;
}

// Copies into a std::string, so that comparing with the const char* of the case tables compares
// text and not pointers.
std::string code_of(const projects::ProjectError& e) { return std::string(e.code()); }

// The ZIP64 end-of-central-directory record's signature.
bool has_zip64_end_record(const fs::path& zip) {
  return read_file(zip).find(std::string("PK\x06\x06", 4)) != std::string::npos;
}

// GoogleTest builds a new fixture for each test, so the folder and the counter start afresh every
// time.
class Guards : public ::testing::Test {
 protected:
  TempDir dir;
  // Numbers the files b0.zip, b1.zip and so on, so a test can craft many bundles without
  // overwriting one that is still open.
  fs::path craft(std::vector<OJson> entries) {
    const fs::path p = dir / ("b" + std::to_string(n_++) + ".zip");
    craft_zip(p, spec(std::move(entries)));
    return p;
  }

 private:
  int n_ = 0;
};

TEST_F(Guards, ScanRefusesUnsafeNamesAndOversizedBundlesBeforeReadingAnything) {
  // The two large sizes are 2^32 - 2, because a ZIP reserves 2^32 - 1 in a 32-bit size field as
  // the marker for ZIP64. Twice 4294967294 is 8589934588; adding 2147483652 gives 10737418240,
  // exactly 10 GiB, and adding 2147483653 goes one byte over.
  struct Case {
    std::vector<OJson> entries;
    const char* code;  // empty: opens
  } cases[] = {
      {{entry("manifest.json", "{}"), entry("../x", "x")}, "bundle_unsafe_zip_path"},
      {{entry("/x", "x")}, "bundle_unsafe_zip_path"},
      {{entry("\\x", "x")}, "bundle_unsafe_zip_path"},
      // Inside the root, yet refused: ".." anywhere in a name.
      {{entry("audio/a..b.wav", "x")}, "bundle_unsafe_zip_path"},
      // Folder entries are passed over, their size not counted.
      {{entry("audio/", ""), entry("peaks\\", ""), entry("audio/a.wav", "x")}, ""},
      // Declared sizes adding up to exactly 10 GiB pass; one byte more does not.
      {{{{"name", "a"}, {"text", "x"}, {"size", 4294967294LL}},
        {{"name", "b"}, {"text", "x"}, {"size", 4294967294LL}},
        {{"name", "c"}, {"text", "x"}, {"size", 2147483652LL}}},
       ""},
      {{{{"name", "a"}, {"text", "x"}, {"size", 4294967294LL}},
        {{"name", "b"}, {"text", "x"}, {"size", 4294967294LL}},
        {{"name", "c"}, {"text", "x"}, {"size", 2147483653LL}}},
       "bundle_uncompressed_too_large"},
  };
  for (auto& c : cases) {
    // The entries are copied, not moved, because the failure messages below still print the last
    // one.
    const fs::path p = craft(c.entries);
    auto opened = bundles::open_bundle_archive(p);
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a result that holds an archive.
    if (*c.code == '\0') {
      EXPECT_TRUE(opened.has_value()) << c.entries.back().dump() << ": " << opened.error().message();
    } else {
      ASSERT_FALSE(opened.has_value()) << c.entries.back().dump();
      EXPECT_EQ(code_of(opened.error()), c.code);
      if (std::string(c.code) == "bundle_uncompressed_too_large") {
        EXPECT_EQ(opened.error().message(), "无法导入：项目包解压体积过大（>10737418240 字节）。");
      }
    }
  }
}

// Two codes keep the causes apart: bundle_open when the path cannot be opened, bundle_read when
// the file opens but its content is no ZIP.
TEST_F(Guards, OpenFailuresTellAMissingFileFromOneThatIsNoZip) {
  auto missing = bundles::open_bundle_archive(dir / "nothing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "bundle_open");
  write_file(dir / "text.zip", "plain text, no archive");
  auto not_zip = bundles::open_bundle_archive(dir / "text.zip");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(code_of(not_zip.error()), "bundle_read");
}

TEST_F(Guards, EntryReadsStopAtTheDeclaredSizeAndCheckTheCrc) {
  const std::string body(1000, 'a');
  // The false sizes err in both directions. "inflates" declares 100 bytes and yields 1000, while
  // "stored-longer" is off by a single byte, 999 against 1000. "huge-json" holds two bytes but
  // declares 134217729, one over the 128 MiB limit, so it has to be refused by its header and not
  // by what it inflates to.
  const fs::path p = craft({
      entry("manifest.json", "{\"kind\":\"k\"}"),
      {{"name", "inflates"}, {"text", body}, {"size", 100}},
      {{"name", "stored-longer"}, {"text", body}, {"store", true}, {"size", 999}},
      {{"name", "bad-crc"}, {"text", body}, {"crc", 12345}},
      {{"name", "bzip2"}, {"text", body}, {"method", 12}},
      {{"name", "huge-json"}, {"text", "{}"}, {"size", 134217729}},
      // Small text, but each value costs memory once parsed.
      {{"name", "many-values"}, {"text", "[" + std::string(bundles::kBundleMaxJsonValues, ',') + "]"}},
  });
  auto archive = bundles::open_bundle_archive(p);
  // Opening succeeds despite these headers: the declared sizes add up to far less than 10 GiB, and
  // the other faults show only once an entry is read.
  ASSERT_TRUE(archive) << archive.error().message();

  auto ok = bundles::read_bundle_entry(*archive, "manifest.json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "{\"kind\":\"k\"}");

  struct Case {
    const char* name;
    const char* code;
    const char* why;
  } cases[] = {
      {"inflates", "bundle_read_entry", "larger than its declared size"},
      {"stored-longer", "bundle_read_entry", "larger than its declared size"},
      {"bad-crc", "bundle_read_entry", "CRC"},
      {"bzip2", "bundle_read_entry", "not supported"},
      {"huge-json", "bundle_entry_too_large", "134217728"},
      {"many-values", "bundle_json_parse", "JSON 值超过 4000000 个的上限"},
      {"Manifest.json", "bundle_missing_entry", "No such file"},
  };
  // The last case shows that entry names are matched with their case: "Manifest.json" does not
  // find "manifest.json". The "many-values" text is no valid JSON either, yet the expected message
  // is about the number of values, not the syntax.
  for (const auto& c : cases) {
    auto r = bundles::read_bundle_entry(*archive, c.name);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(code_of(r.error()), c.code) << c.name << ": " << r.error().message();
    EXPECT_NE(r.error().message().find(c.name), std::string::npos) << r.error().message();
    EXPECT_NE(r.error().message().find(c.why), std::string::npos) << r.error().message();
  }

  // Streaming into a file: the partial file never stays behind.
  const fs::path target = dir / "out.bin";
  auto copied = bundles::copy_bundle_entry_to_file(*archive, "inflates", target);
  ASSERT_FALSE(copied);
  EXPECT_EQ(code_of(copied.error().error), "bundle_read_entry");
  EXPECT_FALSE(fs::exists(target));
  // Uses the same target again. As an existing file is refused, this copy can succeed only if the
  // failed one removed its partial output.
  ASSERT_TRUE(bundles::copy_bundle_entry_to_file(*archive, "manifest.json", target));
  EXPECT_EQ(read_file(target), "{\"kind\":\"k\"}");
  // An existing file is never overwritten.
  auto again = bundles::copy_bundle_entry_to_file(*archive, "manifest.json", target);
  ASSERT_FALSE(again);
  // The error of a copy also says which side failed: writing is true here because the target
  // refused, not the archive.
  EXPECT_TRUE(again.error().writing);
}

// Version 9 passes, since the peek looks at the kind and leaves the version to the later import.
// Text after the closing brace fails, so the manifest is parsed to its end.
TEST_F(Guards, KindPeekNeedsANonEmptyStringKind) {
  struct Case {
    const char* manifest;
    const char* expect;  // kind, or the error code
  } cases[] = {
      {R"({"kind":"velto_library_bundle","version":9})", "velto_library_bundle"},
      {R"({"kind":""})", "bundle_unsupported_kind"},
      {R"({"kind":5})", "bundle_unsupported_kind"},
      {R"({"version":2})", "bundle_unsupported_kind"},
      {R"({"kind":"x"} trailing)", "bundle_json_parse"},
  };
  for (const auto& c : cases) {
    const fs::path p = craft({entry("manifest.json", c.manifest)});
    auto kind = bundles::read_bundle_kind(p);
    // One column serves both outcomes: the kind when the peek succeeds, otherwise the error code.
    EXPECT_EQ(kind ? *kind : code_of(kind.error()), c.expect) << c.manifest;
  }
  auto no_manifest = bundles::read_bundle_kind(craft({entry("other.json", "{}")}));
  ASSERT_FALSE(no_manifest);
  EXPECT_EQ(code_of(no_manifest.error()), "bundle_missing_entry");
}

TEST_F(Guards, WrittenEntriesHaveTheFixedSettingsAndNoZip64) {
  const fs::path target = dir / "x.bak";
  write_file(dir / "rec.bin", std::string(300000, 'r'));
  auto writer = bundles::BundleZipWriter::create(target);
  ASSERT_TRUE(writer);
  // The extension is replaced, so "x.bak" is written as "x.zip.part." plus a suffix that varies;
  // the 11 characters compared are the fixed part.
  EXPECT_EQ(writer->temp_path().filename().string().substr(0, 11), "x.zip.part.");
  ASSERT_TRUE(writer->add_file("audio/f.wav", dir / "rec.bin"));
  ASSERT_TRUE(writer->add_bytes("manifest.json", "{}"));
  ASSERT_TRUE(writer->finish());
  ASSERT_TRUE(writer->commit());

  int entries = 0;
  for (const auto& line : lines_of(run_tool({"zipinfo", target.string()}).out)) {
    // zipinfo also prints header and summary lines. Only lines for regular files begin with '-',
    // the first character of the permissions.
    if (line.empty() || line[0] != '-') continue;
    ++entries;
    EXPECT_EQ(line.substr(0, 10), "-rw-r--r--") << line;
    // "defN" is normal deflate, and 1 January 1980 is the earliest date a ZIP can hold. With a
    // fixed date the entry does not depend on when it was written.
    EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
  }
  // Without this count the loop above would pass on empty zipinfo output.
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(run_tool({"unzip", "-tq", target.string()}).exit_code, 0);
  // No 64-bit size fields and no ZIP64 end records in a small bundle.
  EXPECT_EQ(run_tool({"zipinfo", "-v", target.string()}).out.find("64-bit"), std::string::npos);
  EXPECT_FALSE(has_zip64_end_record(target));
  // Only the target remains beside it.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"rec.bin", "x.bak"}));
}

TEST_F(Guards, FinalMoveRefusesATargetThatAppearedMeanwhile) {
  const fs::path target = dir / "late.zip";
  fs::path temp;
  {
    // The writer lives in its own block, so its destructor has run before the checks below look
    // for the temporary file.
    auto writer = bundles::BundleZipWriter::create(target);
    ASSERT_TRUE(writer);
    temp = writer->temp_path();
    ASSERT_TRUE(writer->add_bytes("a", "1"));
    ASSERT_TRUE(writer->finish());
    // The target appears after create() and finish() have both succeeded, so only the check within
    // commit() can notice it.
    write_file(target, "someone else's");
    auto moved = writer->commit();
    ASSERT_FALSE(moved);
    EXPECT_EQ(code_of(moved.error()), "target_file_exists");
  }
  EXPECT_EQ(read_file(target), "someone else's");
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(Guards, SeventyThousandEntriesGetZip64RecordsThatEveryReaderAccepts) {
  const fs::path target = dir / "many.zip";
  auto writer = bundles::BundleZipWriter::create(target);
  ASSERT_TRUE(writer);
  // A plain end record counts entries in 16 bits, at most 65535. A reader that cut 70000 down to
  // 16 bits would see 4464 entries.
  constexpr int kEntries = 70000;
  for (int i = 0; i < kEntries; ++i) ASSERT_TRUE(writer->add_bytes("e/" + std::to_string(i), "x"));
  ASSERT_TRUE(writer->finish());
  ASSERT_TRUE(writer->commit());

  EXPECT_EQ(run_tool({"unzip", "-tq", target.string()}).exit_code, 0);
  auto info = run_tool({"zipinfo", "-1", target.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(lines_of(info.out).size(), static_cast<std::size_t>(kEntries));
  auto archive = bundles::open_bundle_archive(target);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(archive->entry_count(), static_cast<std::uint64_t>(kEntries));
  EXPECT_TRUE(has_zip64_end_record(target));
  // The entry added last lies beyond the 16-bit range, so finding it shows that the whole
  // directory was read.
  auto last = bundles::read_bundle_entry(*archive, "e/69999");
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "x");
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// Start-up removes the staging folders of killed operations, never one a
// running operation holds.
TEST(StagingDirs, OnlyAbandonedOnesAreRemoved) {
  test::TempDir dir;
  core::AppState state;
  state.app_data_root = dir.path();
  const fs::path abandoned = dir / "tmp" / "library-import-staging-dead01";
  fs::create_directories(abandoned);
  test::write_file(abandoned / "0.zip", "partial");
  fs::create_directories(dir / "tmp" / "other-folder");
  // The guard stays in scope to the end of the test, so this folder is held while the clean-up
  // runs. It has the same prefix as the abandoned one; only the hold tells them apart.
  // "other-folder" checks that names without the prefix are left alone.
  auto live = bundles::StagingDir::create(state, "library-import-staging-");
  ASSERT_TRUE(live);
  test::write_file(live->path() / "0.zip", "in use");

  bundles::remove_abandoned_staging_dirs(state);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(live->path() / "0.zip"));
  EXPECT_TRUE(fs::exists(dir / "tmp" / "other-folder"));
}

}  // namespace
}  // namespace velto::test

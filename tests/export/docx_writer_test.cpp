// The file around the document: the settings pass, the temporary file and
// the final rename, and the exclusive text file.
#include "export/docx_writer.h"
#include "export/settings_pass.h"
#include "export/text_export.h"
#include "export/zip_memory.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

namespace velto::exporter {
namespace {

namespace fs = std::filesystem;

// The namespace URI is a made-up one, yet w: elements are recognised; the last case uses the same
// URI with the prefix x and is left alone. Recognition therefore goes by the written prefix.
const std::string kHead = "<?xml version=\"1.0\"?>\n<w:settings xmlns:w=\"urn:w\">";
const std::string kTrack = "<w:trackRevisions w:val=\"true\"/>";
const std::string kView = "<w:revisionView w:markup=\"true\" w:insDel=\"true\" w:formatting=\"true\"/>";

TEST(SettingsRewrite, Cases) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Whole texts are compared, so the double space, the single quotes, the XML comment and the
  // final newline must survive unchanged. In the third case the inner element of the same name
  // must not be taken for the end of the outer one.
  const Case cases[] = {
      {"neither element: both before the end tag",
       kHead + "<w:zoom  w:percent='100' />\n  <!-- c --></w:settings>\n",
       kHead + "<w:zoom  w:percent='100' />\n  <!-- c -->" + kTrack + kView + "</w:settings>\n"},
      {"a self-closed false becomes true in place",
       kHead + "<w:zoom/><w:trackRevisions w:val=\"false\" /><w:b/></w:settings>",
       kHead + "<w:zoom/>" + kTrack + "<w:b/>" + kView + "</w:settings>"},
      {"an element with content is replaced whole",
       kHead + "<w:trackRevisions><w:trackRevisions/>x</w:trackRevisions><w:b/></w:settings>",
       kHead + kTrack + "<w:b/>" + kView + "</w:settings>"},
      {"an own empty view is kept",
       kHead + "<w:revisionView w:insDel=\"false\"/></w:settings>",
       kHead + "<w:revisionView w:insDel=\"false\"/>" + kTrack + "</w:settings>"},
      {"a view with content does not count",
       kHead + "<w:revisionView></w:revisionView></w:settings>",
       kHead + "<w:revisionView></w:revisionView>" + kTrack + kView + "</w:settings>"},
      {"another prefix is not recognised",
       "<x:settings xmlns:x=\"urn:w\"><x:trackRevisions/></x:settings>",
       "<x:settings xmlns:x=\"urn:w\"><x:trackRevisions/></x:settings>"},
  };
  for (const auto& c : cases) {
    auto r = rewrite_settings_xml(c.in);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.out) << c.name;
  }
  auto bad = rewrite_settings_xml(kHead + "<w:zoom></w:zom></w:settings>");
  ASSERT_FALSE(bad);
  // rfind with position 0 tests for a prefix, which leaves the rest of the parser's message open.
  EXPECT_EQ(bad.error().rfind("解析 settings.xml 失败: mismatched tag", 0), 0u) << bad.error();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
std::string package(const std::vector<std::tuple<std::string, std::string, std::int32_t>>& entries) {
  MemoryZipWriter w;
  for (const auto& [name, data, method] : entries) EXPECT_TRUE(w.add(name, data, method));
  auto bytes = w.finish();
  EXPECT_TRUE(bytes) << bytes.error();
  return *bytes;
}

struct Listed {
  std::string name;
  std::int32_t method;
  std::string data;
  std::uint16_t dos_date, dos_time;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> list(const std::string& bytes) {
  std::vector<Listed> out;
  auto r = MemoryZipReader::open(bytes);
  EXPECT_TRUE(r);
  // DOS date and time from the central directory via libzip's stat.
  zip_error_t err;
  zip_error_init(&err);
  // The 0 means libzip does not take over the buffer, so bytes must outlive the archive handle.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  for (std::uint64_t i = 0; i < r->size(); ++i) {
    auto e = r->read(i);
    EXPECT_TRUE(e);
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::tm tm{};
    // libzip converts the stored DOS time to a time_t as local time. Converting back with
    // localtime_r cancels the zone, so the expected values hold in any time zone.
    localtime_r(&st.mtime, &tm);
    // DOS packs the year since 1980 from bit 9, the month from bit 5 and the day below. tm_year
    // counts from 1900 and tm_mon from 0, hence - 80 and + 1. 1 January 1980 gives 0 | 1 << 5 | 1
    // = 0x21, with time 0 for midnight.
    out.push_back({e->name, e->method, e->data, static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday),
                   static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2))});
  }
  // Closes the archive without writing anything and releases the source along with it.
  zip_discard(za);
  zip_error_fini(&err);
  return out;
}

TEST(SettingsPass, EntriesKeepNamesOrderAndMethodsAtTheFixedTime) {
  const std::string settings = "<w:settings xmlns:w=\"urn:w\"></w:settings>";
  // The names are out of alphabetical order and the methods mixed, so sorting the entries or
  // recompressing them all alike would show.
  const auto patched = enable_track_revisions(package({{"b.xml", "<b/>", ZIP_CM_STORE},
                                                       {"word/settings.xml", settings, ZIP_CM_DEFLATE},
                                                       {"a.bin", std::string(5000, 'z'), ZIP_CM_DEFLATE}}));
  ASSERT_TRUE(patched) << patched.error();
  const auto entries = list(*patched);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (Listed{"b.xml", ZIP_CM_STORE, "<b/>", 0x21, 0}));
  EXPECT_EQ(entries[1], (Listed{"word/settings.xml", ZIP_CM_DEFLATE,
                                "<w:settings xmlns:w=\"urn:w\">" + kTrack + kView + "</w:settings>", 0x21, 0}));
  EXPECT_EQ(entries[2], (Listed{"a.bin", ZIP_CM_DEFLATE, std::string(5000, 'z'), 0x21, 0}));

  // Without a settings part only the times change.
  const auto plain = enable_track_revisions(package({{"x", "1", ZIP_CM_DEFLATE}}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(list(*plain), (std::vector<Listed>{{"x", ZIP_CM_DEFLATE, "1", 0x21, 0}}));

  const auto bad = enable_track_revisions(package({{"word/settings.xml", "<a></b>", ZIP_CM_DEFLATE}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("解析 settings.xml 失败: ", 0), 0u);
  EXPECT_EQ(enable_track_revisions("not a zip").error().rfind("读取 DOCX 失败: ", 0), 0u);
}

DocxExportRequest small_request() {
  DocxExportRequest r;
  r.title = "T";
  projects::SegmentDto s;
  s.text = "你好";
  r.segments = {s};
  return r;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The extension is first set to .docx, replacing .doc or filling in a missing one, and .tmp is
// then appended. The file lands in the target's folder, so the final rename stays within one
// directory.
TEST(DocxWriter, TemporaryNameBesideTheTarget) {
  EXPECT_EQ(docx_temp_stem("/d/report.docx"), fs::path("/d/report.docx.tmp"));
  EXPECT_EQ(docx_temp_stem("/d/report"), fs::path("/d/report.docx.tmp"));
  EXPECT_EQ(docx_temp_stem("/d/report.doc"), fs::path("/d/report.docx.tmp"));
}

TEST(DocxWriter, ReplacesTheTargetAndLeavesTheUsersTmpFileAlone) {
  test::TempDir dir;
  test::write_file(dir / "report.docx", "old");
  // This file has exactly the name docx_temp_stem() gives for the target, so the export must write
  // its temporary file under another name.
  test::write_file(dir / "report.docx.tmp", "mine");
  ASSERT_TRUE(write_docx_export(dir / "report.docx", small_request()));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"report.docx", "report.docx.tmp"}));
  EXPECT_EQ(test::read_file(dir / "report.docx.tmp"), "mine");
  // A zip file begins with the letters PK, which shows that the old content was replaced by a
  // package.
  EXPECT_EQ(test::read_file(dir / "report.docx").substr(0, 2), "PK");
  // A name without extension is written as it is.
  ASSERT_TRUE(write_docx_export(dir / "plain", small_request()));
  EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
}

TEST(DocxWriter, FailuresLeaveNoTemporaryFile) {
  test::TempDir dir;
  // A folder that is not empty stands at the target path, so the export gets as far as the rename
  // and fails there, when the temporary file already exists and has to be removed.
  test::write_file(dir / "folder.docx" / "inside.txt", "keep");
  const auto r = write_docx_export(dir / "folder.docx", small_request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("重命名 DOCX 文件失败: ", 0), 0u) << r.error();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder.docx"}));
  EXPECT_EQ(test::read_file(dir / "folder.docx" / "inside.txt"), "keep");

  // This fails one step earlier: without the folder the temporary file cannot be created.
  const auto missing = write_docx_export(dir / "no-such-dir" / "a.docx", small_request());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "创建 DOCX 临时文件失败: No such file or directory (os error 2)");
}

TEST(TextExport, ExclusiveCreateWritesTheBytesAsGiven) {
  test::TempDir dir;
  // A byte order mark and a CRLF must arrive unchanged. The literal is split because the a would
  // otherwise be read as part of the hex escape.
  const std::string bytes = "\xEF\xBB\xBF" "a\r\nb";
  ASSERT_TRUE(write_new_text_file(dir / "out", bytes));
  EXPECT_EQ(test::read_file(dir / "out"), bytes);
  EXPECT_TRUE(target_exists(dir / "out"));

  const auto again = write_new_text_file(dir / "out", "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "target_file_exists");
  EXPECT_EQ(test::read_file(dir / "out"), bytes);

  // A dangling symlink is something at the path too: never written through.
  fs::create_symlink(dir / "elsewhere", dir / "link");
  // fs::exists follows links and would report a dangling one as absent, so the refusal must come
  // from creating the file exclusively. The next check uses the same behaviour to show that
  // nothing was created behind the link.
  EXPECT_EQ(write_new_text_file(dir / "link", "x").error().code(), "target_file_exists");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  // Empty content is no error and still creates the file.
  ASSERT_TRUE(write_new_text_file(dir / "empty", ""));
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
  const auto failed = write_new_text_file(dir / "missing" / "x", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "写入文件失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto::exporter

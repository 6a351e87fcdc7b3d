// Word documents opened by LibreOffice (headless, a fresh profile, one
// instance at a time): the verbatim text in order, and the tracked
// revisions with their author.
#include "export/export_support.h"

#include <gtest/gtest.h>

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// Converts `docx` with soffice into `format` inside `out_dir`; gives the
// converted file.
fs::path convert(const ExportRun& run, const fs::path& docx, const std::string& format, const std::string& ext) {
  // One folder per extension keeps the results of several conversions in the same test apart.
  const fs::path out_dir = run.dir / ("converted-" + ext);
  // The profile lives in the run's own folder, so the user's LibreOffice settings play no part.
  // Later conversions in the same test use it again, and so does lo_revisions.py, which gets the
  // same path.
  const std::string profile = "file://" + (run.dir / "lo-profile").string();
  auto r = tool({"soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore", "--convert-to", format,
                 "--outdir", out_dir.string(), docx.string()},
                {{"HOME", run.dir.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // soffice names its output after the source file, so c.docx converted to pdf becomes c.pdf. The
  // existence check below is needed because the exit code alone does not prove that a file was
  // written.
  const fs::path converted = out_dir / (docx.stem().string() + "." + ext);
  EXPECT_TRUE(fs::exists(converted)) << r.out << r.err;
  return converted;
}

OJson seg(int idx, double start, double end, const std::string& text) {
  return OJson{{"idx", idx}, {"start_sec", start}, {"end_sec", end}, {"text", text}};
}

TEST(ExportDocxOffice, VerbatimTextInOrder) {
  ExportRun run;
  // The angle brackets check that markup characters in a segment come through as text.
  OJson annotated = seg(1, 4, 6, "第二段<文字>");
  annotated["annotation"] = "备注内容";
  const OJson args{{"defaultFilename", "v.docx"},
                   {"title", "口述访谈"},
                   {"exportMode", "verbatim"},
                   {"segments", OJson::array({seg(0, 1, 3, "第一段文字"), annotated})},
                   {"recordingFileName", "a.wav"}};
  const fs::path target = run.out("v.docx");
  ASSERT_EQ(run.invoke("export_docx", args, target.string()).exit_code, 0);
  // The part after "txt:" picks LibreOffice's encoded text filter and UTF-8, so the result does
  // not depend on the locale.
  std::string txt = read_file(convert(run, target, "txt:Text (encoded):UTF8", "txt"));
  // A byte order mark would stick to the title and break the comparison, so its three bytes are
  // removed if present.
  if (txt.rfind("\xEF\xBB\xBF", 0) == 0) txt.erase(0, 3);
  std::vector<std::string> lines;
  std::istringstream in(txt);
  for (std::string l; std::getline(in, l);) {
    // Carriage returns and empty lines are dropped, so line endings and spacer paragraphs do not
    // affect the result. The expected list has no annotation text: it belongs to a comment, not to
    // the body.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"口述访谈", "[00:00:01 – 00:00:03]", "第一段文字", "[00:00:04 – 00:00:06]",
                                             "第二段<文字>", "录音文件名称：a.wav"}))
      << txt;
}

TEST(ExportDocxOffice, TrackedRevisionsOpenWithTheirAuthor) {
  ExportRun run;
  const OJson args{{"defaultFilename", "c.docx"},
                   {"title", "讲座"},
                   {"exportMode", "clean"},
                   {"segments", OJson::array({seg(0, 0, 2, "那个时候大家都很穷")})},
                   {"polishedParagraphs", {"那时候大家都很穷。"}},
                   {"polishBeforeJoined", "那个时候大家都很穷"},
                   {"polishCorrectedLines", {"那时候大家都很穷。"}},
                   {"polishTrackChanges", true},
                   {"polishTrackAuthor", "审校甲"}};
  const fs::path target = run.out("c.docx");
  ASSERT_EQ(run.invoke("export_docx", args, target.string()).exit_code, 0);
  const fs::path pdf = convert(run, target, "pdf", "pdf");
  EXPECT_EQ(read_file(pdf).rfind("%PDF", 0), 0u);
  // Flat ODT is one XML file, so the tracked changes can be searched as plain text without
  // unpacking.
  const std::string fodt = read_file(convert(run, target, "fodt", "fodt"));
  const auto changes = fodt.find("<text:tracked-changes");
  // Must stop the test here, since substr from npos would throw.
  ASSERT_NE(changes, std::string::npos);
  // Narrows the search to the block of tracked changes, so a dc:creator in the document's metadata
  // cannot satisfy the author check.
  const std::string region = fodt.substr(changes, fodt.find("</text:tracked-changes>") - changes);
  EXPECT_NE(region.find("<dc:creator>审校甲</dc:creator>"), std::string::npos) << region;
  EXPECT_NE(region.find("text:deletion"), std::string::npos);
  EXPECT_NE(region.find("text:insertion"), std::string::npos);
}

// LibreOffice accepting and rejecting every change itself: the polish and
// the transcript, paragraph by paragraph, the space between English lines
// included.
TEST(ExportDocxOffice, AcceptAllGivesThePolishRejectAllTheTranscript) {
  ExportRun run;
  const OJson args{{"defaultFilename", "r.docx"},
                   {"title", "讲座"},
                   {"exportMode", "lecture"},
                   {"segments", OJson::array({seg(0, 0, 2, "首先我们回顾一下"), seg(1, 2, 4, "and mr john guess would"),
                                              seg(2, 4, 6, "have been glad")})},
                   {"polishedParagraphs", {"首先请大家回顾一下。", "And Mr John Dashwood would have been glad."}},
                   {"polishBeforeJoined", "首先我们回顾一下\x1E" "and mr john guess would\x1E" "have been glad"},
                   {"polishCorrectedLines", {"首先请大家回顾一下。", "And Mr John Dashwood would", "have been glad."}},
                   {"polishTrackChanges", true}};
  const fs::path target = run.out("r.docx");
  ASSERT_EQ(run.invoke("export_docx", args, target.string()).exit_code, 0);
  auto r = tool({"/usr/bin/python3", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/export/lo_revisions.py",
                 (run.dir / "lo-profile").string(), target.string()},
                {{"HOME", run.dir.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const OJson read = OJson::parse(r.out);
  // Leaves the body text alone: empty paragraphs, the title and the line with the recording name
  // are the same on both sides and would only clutter the lists.
  const auto body = [](const OJson& paragraphs) {
    std::vector<std::string> out;
    for (const auto& p : paragraphs) {
      const std::string t = p.get<std::string>();
      if (!t.empty() && t != "讲座" && t.rfind("录音文件名称", 0) != 0) out.push_back(t);
    }
    return out;
  };
  // Accepting drops the deletions and keeps the insertions, which must give the polish. Rejecting
  // does the opposite and must give the transcript, with its two English lines in one paragraph as
  // in the polish.
  EXPECT_EQ(body(read["accepted"]),
            (std::vector<std::string>{"首先请大家回顾一下。", "And Mr John Dashwood would have been glad."}));
  EXPECT_EQ(body(read["rejected"]), (std::vector<std::string>{"首先我们回顾一下", "and mr john guess would have been glad"}));
}

// A transcript line holding U+001E (a subtitle import keeps it) given
// directly, as a list and as the joined text older callers send, and a
// polish whose lines all came back empty: LibreOffice rejecting every change
// gives the transcript without the control character, accepting every change
// the polish.
TEST(ExportDocxOffice, ALineHoldingARecordSeparatorAndAnEmptyPolish) {
  ExportRun run;
  // The second and third segments hold U+001E inside their text, the same character that separates
  // lines in the joined form.
  const OJson segments = OJson::array({seg(0, 0, 2, "首先我们回顾一下"), seg(1, 2, 4, "那个时候\x1E大家都很穷"),
                                       seg(2, 4, 6, "and we were\x1E glad")});
  const OJson base{{"defaultFilename", "s.docx"},
                   {"title", "讲座"},
                   {"exportMode", "clean"},
                   {"segments", segments},
                   {"polishedParagraphs", {"首先请大家回顾一下。那个时候大家都很穷。", "And we were glad."}},
                   {"polishCorrectedLines", {"首先请大家回顾一下。", "那个时候大家都很穷。", "And we were glad."}},
                   {"polishTrackChanges", true}};
  OJson as_list = base;
  // The list form keeps the line boundaries by itself, so a U+001E inside an item cannot be
  // mistaken for one.
  as_list["polishBeforeLines"] = {"首先我们回顾一下", "那个时候\x1E大家都很穷", "and we were\x1E glad"};
  OJson joined = base;
  // Splitting this at U+001E gives five pieces for three segments, so the character alone does not
  // tell where lines end. The result must still equal that of the list form.
  joined["polishBeforeJoined"] = "首先我们回顾一下\x1E那个时候\x1E大家都很穷\x1E" "and we were\x1E glad";
  // Built from the joined form, with the numbers of paragraphs and lines unchanged and just their
  // text emptied.
  OJson empty = joined;
  empty["polishedParagraphs"] = {"", ""};
  empty["polishCorrectedLines"] = {"", "", ""};
  std::vector<std::string> paths;
  // The order here sets the indexes used below: 0 is the list form, 1 the joined form and 2 the
  // empty polish.
  for (const auto& [name, args] : {std::pair{"list", as_list}, std::pair{"joined", joined}, std::pair{"empty", empty}}) {
    paths.push_back(run.out(std::string(name) + ".docx").string());
    ASSERT_EQ(run.invoke("export_docx", args, paths.back()).exit_code, 0) << name;
  }
  // All three documents go to one run of the script, which prints one JSON line per document in
  // the order of the paths.
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/export/lo_revisions.py",
                                    (run.dir / "lo-profile").string()};
  argv.insert(argv.end(), paths.begin(), paths.end());
  auto r = tool(argv, {{"HOME", run.dir.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<OJson> read;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) read.push_back(OJson::parse(l));
  }
  // Stops before read[0] to read[2] are used if a line is absent.
  ASSERT_EQ(read.size(), 3u) << r.out;
  const auto body = [](const OJson& paragraphs) {
    std::vector<std::string> out;
    for (const auto& p : paragraphs) {
      const std::string t = p.get<std::string>();
      if (!t.empty() && t != "讲座" && t.rfind("录音文件名称", 0) != 0) out.push_back(t);
    }
    return out;
  };
  // The first two lines share a paragraph because the first polished paragraph covers both. U+001E
  // is gone, and the space after it remains, giving "were glad".
  const std::vector<std::string> transcript = {"首先我们回顾一下那个时候大家都很穷", "and we were glad"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(body(read[i]["accepted"]), (std::vector<std::string>{"首先请大家回顾一下。那个时候大家都很穷。", "And we were glad."})) << paths[i];
    EXPECT_EQ(body(read[i]["rejected"]), transcript) << paths[i];
  }
  // With an empty polish accepting and rejecting give the same text, so the transcript is not
  // shown as deleted. It also stays one paragraph per line, not merged as above.
  const std::vector<std::string> lines = {"首先我们回顾一下", "那个时候大家都很穷", "and we were glad"};
  EXPECT_EQ(body(read[2]["accepted"]), lines);
  EXPECT_EQ(body(read[2]["rejected"]), lines);
}

}  // namespace
}  // namespace velto::test

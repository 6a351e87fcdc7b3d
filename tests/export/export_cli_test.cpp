// export_docx and export_text_file through the real binary, checked with
// unzip, zipinfo, xmllint and python-docx.
#include "export/export_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace velto::test {
namespace {

namespace fs = std::filesystem;

OJson seg(int idx, double start, double end, const std::string& text) {
  return OJson{{"idx", idx}, {"start_sec", start}, {"end_sec", end}, {"text", text}};
}

// Two segments, the second annotated, so one document shows both plain and commented text. The
// fractional times check that seconds are cut, not rounded: 3.9 must read 00:00:03 and 6.5 must
// read 00:00:06. The line break in exportMetaLine must give two paragraphs.
OJson verbatim_args() {
  OJson segments = OJson::array();
  segments.push_back(seg(0, 1.2, 3.9, "第一段文字"));
  OJson annotated = seg(1, 4, 6.5, "第二段文字");
  annotated["annotation"] = "请核对人名";
  segments.push_back(annotated);
  return OJson{{"defaultFilename", "访谈.docx"},
               {"title", "口述访谈"},
               {"exportMode", "verbatim"},
               {"segments", segments},
               {"exportMetaLine", "口述者：张三\n地点：北京"},
               {"recordingFileName", "interview.wav"}};
}

// Gives a string error without its JSON quotes, so it compares directly with the expected message.
// Other values come back as JSON text.
std::string json_text(const OJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

TEST(ExportDocxCli, VerbatimDocumentReadsTheSameInEveryReader) {
  ExportRun run;
  const fs::path target = run.out("访谈.docx");
  auto r = run.invoke("export_docx", verbatim_args(), target.string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The command prints the chosen path as a JSON string, so the expected value is dumped too and
  // not compared as a bare path.
  EXPECT_EQ(r.out, OJson(target.string()).dump());
  EXPECT_EQ(read_file(run.script()), "");  // the queued answer was taken

  EXPECT_EQ(tool({"unzip", "-t", "-q", target.string()}).exit_code, 0);
  const auto parts = unpack(target, run.dir / "parts");
  // Compared as a set, so the order of the entries in the package does not matter, but an extra or
  // absent part fails.
  EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()),
            (std::set<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "word/document.xml",
                                   "word/_rels/document.xml.rels", "word/styles.xml", "word/settings.xml",
                                   "word/comments.xml"}));
  // With --noout xmllint prints no document and just checks that the part is well-formed XML.
  for (const auto& p : parts) {
    auto lint = tool({"xmllint", "--noout", (run.dir / "parts" / p).string()});
    EXPECT_EQ(lint.exit_code, 0) << p << ": " << lint.err;
  }

  const OJson doc = read_with_python_docx(target);
  std::vector<std::string> texts;
  for (const auto& p : doc["paragraphs"]) texts.push_back(p["text"].get<std::string>());
  // The indexes used below refer to this list: 0 is the title, 1 the first meta line, 5 the plain
  // segment, 8 the annotated one and 11 the recording name. The empty strings are spacer
  // paragraphs and count as well.
  EXPECT_EQ(texts, (std::vector<std::string>{"口述访谈", "口述者：张三", "地点：北京", "", "[00:00:01 – 00:00:03]",
                                             "第一段文字", "", "[00:00:04 – 00:00:06]", "第二段文字", "", "",
                                             "录音文件名称：interview.wav"}));
  const auto& p = doc["paragraphs"];
  EXPECT_EQ(p[0]["size"], 20.0);
  EXPECT_EQ(p[1]["color"], "6B6B6B");
  EXPECT_EQ(p[1]["size"], 10.0);
  EXPECT_EQ(p[5]["size"], 12.0);
  EXPECT_FALSE(p[5]["yellow"].get<bool>());
  EXPECT_EQ(p[8]["size"], 12.0);
  EXPECT_TRUE(p[8]["yellow"].get<bool>());
  EXPECT_TRUE(p[11]["right"].get<bool>());

  const std::string comments = read_file(run.dir / "parts" / "word/comments.xml");
  // The clock time differs from run to run, so only its shape is matched. The offset is fixed at
  // +08:00 because ExportRun sets the time zone to Asia/Shanghai.
  EXPECT_TRUE(std::regex_search(
      comments, std::regex(R"(<w:comment w:id="1" w:author="备注" w:date="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00">)")))
      << comments;
  EXPECT_NE(comments.find("请核对人名"), std::string::npos);
}

// Arguments for a polish that lines up with its transcript: U+001E splits polishBeforeJoined into
// two lines, matching the two segments and the two corrected lines. The single polished paragraph
// is those two corrected lines joined.
OJson polish_args(const std::string& mode, const std::string& author) {
  OJson segments = OJson::array();
  segments.push_back(seg(0, 0, 2, "今天我们讲讲村里的历史"));
  segments.push_back(seg(1, 2, 4, "那个时候大家都很穷"));
  return OJson{{"defaultFilename", "p.docx"},
               {"title", "讲座"},
               {"exportMode", mode},
               {"segments", segments},
               {"polishedParagraphs", {"今天我们讲讲村里的历史。那时候大家都很穷。"}},
               {"polishBeforeJoined", "今天我们讲讲村里的历史\x1E那个时候大家都很穷"},
               {"polishCorrectedLines", {"今天我们讲讲村里的历史。", "那时候大家都很穷。"}},
               {"polishTrackChanges", true},
               {"polishTrackAuthor", author}};
}

TEST(ExportDocxCli, AlignedPolishIsTrackedWithTrackingSwitchedOn) {
  // The same author is passed in both modes. Mode "clean" must use it, while "lecture" must write
  // "Velto" instead.
  struct Case {
    const char* mode;
    const char* expected_author;
  } cases[] = {{"clean", "审校甲"}, {"lecture", "Velto"}};
  for (const auto& c : cases) {
    ExportRun run;
    const fs::path target = run.out("p.docx");
    auto r = run.invoke("export_docx", polish_args(c.mode, "审校甲"), target.string());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    unpack(target, run.dir / "parts");
    const std::string document = read_file(run.dir / "parts" / "word/document.xml");
    std::set<std::string> authors, dates;
    // The raw string needs its own delimiter, because the pattern itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    const std::regex revision(R"re(<w:(ins|del) w:id="\d+" w:author="([^"]*)" w:date="([^"]*)">)re");
    int count = 0;
    for (std::sregex_iterator it(document.begin(), document.end(), revision), end; it != end; ++it, ++count) {
      authors.insert((*it)[2]);
      dates.insert((*it)[3]);
    }
    EXPECT_GE(count, 3) << c.mode;  // 。 inserted twice, 个 deleted
    EXPECT_NE(document.find("<w:del "), std::string::npos);
    EXPECT_EQ(authors, (std::set<std::string>{c.expected_author})) << c.mode;
    // All revisions of one export share a single timestamp. The assertion also guards the
    // dereference of dates.begin() below.
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_TRUE(std::regex_match(*dates.begin(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00)")));

    const std::string settings = read_file(run.dir / "parts" / "word/settings.xml");
    const std::string tail =
        "<w:trackRevisions w:val=\"true\"/>"
        "<w:revisionView w:markup=\"true\" w:insDel=\"true\" w:formatting=\"true\"/></w:settings>";
    // Without this check a shorter file would make the unsigned subtraction wrap, and substr would
    // throw instead of the test failing cleanly. The comparison then fixes these two elements as
    // the last ones in the settings.
    ASSERT_GE(settings.size(), tail.size());
    EXPECT_EQ(settings.substr(settings.size() - tail.size()), tail);

    const auto listing = tool({"zipinfo", target.string()});
    int entries = 0;
    // Matches the zipinfo lines of regular files and captures compression method, date and time.
    // The header and the totals line do not match and are skipped, so they do not add to the entry
    // count.
    const std::regex line(R"(^-\S+\s+\S+\s+unx\s+\d+\s+\S+\s+(\S+)\s+(\S+)\s+(\S+)\s+\S+$)");
    std::istringstream lines(listing.out);
    for (std::string l; std::getline(lines, l);) {
      std::smatch m;
      if (!std::regex_match(l, m, line)) continue;
      ++entries;
      EXPECT_EQ(m[1], "defN") << l;  // the writer deflates every part, and the pass keeps that
      // Midnight on 1 January 1980 is the earliest time a zip entry can hold, so the archive shows
      // no trace of when it was written.
      EXPECT_EQ(m[2], "80-Jan-01") << l;
      EXPECT_EQ(m[3], "00:00") << l;
    }
    // One fewer than the eight parts of the verbatim document, which has word/comments.xml for its
    // annotated segment. No segment is annotated here.
    EXPECT_EQ(entries, 7) << listing.out;
  }
}

TEST(ExportDocxCli, TitleIsEscapedAndCleaned) {
  ExportRun run;
  OJson args = verbatim_args();
  // XML 1.0 cannot hold U+0001 even as a character reference, so it has to be dropped, while the
  // other five characters must survive through escaping. The title is read back from both the
  // first paragraph and the document properties.
  args["title"] = "<&\"'>\u0001";
  const fs::path target = run.out("t.docx");
  ASSERT_EQ(run.invoke("export_docx", args, target.string()).exit_code, 0);
  const OJson doc = read_with_python_docx(target);
  EXPECT_EQ(doc["paragraphs"][0]["text"], "<&\"'>");
  EXPECT_EQ(doc["title"], "<&\"'>");
}

TEST(ExportDocxCli, FailuresAndRefusals) {
  ExportRun run;
  // A target that is a folder with content: the rename fails and nothing is left.
  const fs::path folder = run.out("folder.docx");
  write_file(folder / "keep.txt", "k");
  auto r = run.invoke("export_docx", verbatim_args(), folder.string());
  EXPECT_EQ(r.exit_code, 1);
  // Tests only the start of the message, since the system's own reason follows the colon.
  EXPECT_EQ(json_text(OJson::parse(r.out)).rfind("重命名 DOCX 文件失败: ", 0), 0u) << r.out;
  std::set<std::string> left;
  // Listing the output folder shows that no temporary file stays behind after the failed rename.
  for (const auto& e : fs::directory_iterator(run.dir / "out")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"folder.docx"}));
  EXPECT_EQ(read_file(folder / "keep.txt"), "k");

  // Bad arguments are refused before the dialog: its answer stays queued.
  struct Bad {
    const char* name;
    OJson args;
    std::string error;
  };
  // Each case starts from valid arguments and breaks one thing, so the error can come from that
  // change alone.
  OJson no_mode = verbatim_args();
  no_mode.erase("exportMode");
  OJson bad_block = verbatim_args();
  bad_block["deliveryTimeBlocks"] = OJson::array({OJson{{"startSec", 1}, {"endSec", 2}}});
  OJson string_flag = verbatim_args();
  string_flag["polishTrackChanges"] = "true";
  const Bad cases[] = {
      {"missing exportMode", no_mode,
       "invalid args `exportMode` for command `export_docx`: command export_docx missing required key exportMode"},
      {"block without unitCount", bad_block,
       "invalid args `deliveryTimeBlocks` for command `export_docx`: missing field `unitCount`"},
      {"flag as a string", string_flag,
       "invalid args `polishTrackChanges` for command `export_docx`: invalid type: string \"true\", expected a "
       "boolean"},
  };
  for (const auto& c : cases) {
    auto b = run.invoke("export_docx", c.args, run.out("never.docx").string());
    EXPECT_EQ(b.exit_code, 1) << c.name;
    EXPECT_EQ(json_text(OJson::parse(b.out)), c.error) << c.name;
    // invoke() writes the answer and a line break to the script file. Finding both unchanged shows
    // that the dialog did not take the answer.
    EXPECT_EQ(read_file(run.script()), run.out("never.docx").string() + "\n") << c.name;
  }

  // Cancelling is a normal outcome, not an error: exit code 0 and a JSON null. The last check also
  // covers the refused calls above, which had been given never.docx as their target.
  auto cancelled = run.invoke("export_docx", verbatim_args(), "cancel");
  EXPECT_EQ(cancelled.exit_code, 0);
  EXPECT_EQ(cancelled.out, "null");
  EXPECT_FALSE(fs::exists(run.out("never.docx")));
}

TEST(ExportTextFileCli, BytesAsSentNeverOverwritten) {
  ExportRun run;
  const fs::path target = run.out("transcript.txt");
  const OJson args{{"defaultFilename", "transcript.txt"}, {"content", "\ufeffa\r\nb"}};
  auto r = run.invoke("export_text_file", args, target.string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, OJson(target.string()).dump());
  // U+FEFF in the content is these three bytes in UTF-8. The literal is split because the "a"
  // after \xBF would otherwise be read as another hex digit. Comparing with cmp shows that the CR
  // LF is kept as well.
  write_file(run.dir / "expected", "\xEF\xBB\xBF" "a\r\nb");
  EXPECT_EQ(tool({"cmp", (run.dir / "expected").string(), target.string()}).exit_code, 0);

  // The target now exists, so new content must be refused with a structured error, and the first
  // file must stay byte for byte the same.
  OJson other = args;
  other["content"] = "replaced";
  auto again = run.invoke("export_text_file", other, target.string());
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(OJson::parse(again.out),
            (OJson{{"code", "target_file_exists"}, {"message", "目标文件已存在，请另选文件名或先删除该文件。"}}));
  EXPECT_EQ(tool({"cmp", (run.dir / "expected").string(), target.string()}).exit_code, 0);

  auto cancelled = run.invoke("export_text_file", args, "cancel");
  EXPECT_EQ(cancelled.out, "null");
  auto missing = run.invoke("export_text_file", OJson{{"defaultFilename", "x"}}, run.out("x").string());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(json_text(OJson::parse(missing.out)),
            "invalid args `content` for command `export_text_file`: command export_text_file missing required key "
            "content");
  // Neither the refused overwrite, the cancelled dialog nor the incomplete arguments may leave a
  // file behind.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(run.dir / "out")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"transcript.txt"}));

  // ExportRun creates "out" but not "no-dir", so the write itself fails and reports its own code.
  auto failed = run.invoke("export_text_file", args, run.out("no-dir/x.txt").string());
  EXPECT_EQ(OJson::parse(failed.out)["code"], "write_file");
}

}  // namespace
}  // namespace velto::test

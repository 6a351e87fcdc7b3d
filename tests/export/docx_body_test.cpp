// Document layouts read back from the written document.xml, one line per
// paragraph (see docx_xml.h for the notation).
#include "export/docx_body.h"
#include "export/polish_alignment.h"
#include "export/polish_input.h"
#include "export/polish_track.h"

#include "core/text.h"
#include "export/docx_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace velto::exporter {
namespace {

using Lines = std::vector<std::string>;

// The default times 0 and 1 print as "[00:00:00 – 00:00:01]", so tests that don't look at times
// can leave them out.
projects::SegmentDto seg(std::string text, double start = 0, double end = 1,
                         std::optional<std::string> annotation = std::nullopt) {
  projects::SegmentDto s;
  s.text = std::move(text);
  s.start_sec = start;
  s.end_sec = end;
  s.annotation = std::move(annotation);
  return s;
}

// The options stay at their defaults here; a test sets on the result just the ones it examines.
DocxExportRequest request(ExportMode mode, std::vector<projects::SegmentDto> segments, std::string title = "T") {
  DocxExportRequest r;
  r.title = std::move(title);
  r.mode = mode;
  r.segments = std::move(segments);
  return r;
}

// Reads back the XML text itself, so escaping, run formatting and revision marks pass through a
// parser before a test compares them.
test::DocxXmlView view(const DocxExportRequest& r) {
  return test::read_document_xml(build_docx_document(r).document_xml());
}
Lines lines(const DocxExportRequest& r) { return view(r).paragraphs; }

// The document's body: everything between the blank after the meta lines and
// the footer's blank.
Lines body(const DocxExportRequest& r) {
  // Needs two different "blank" lines in the document, one after the meta lines and one before the
  // footer; with fewer the range built below would not be valid. A blank that belongs to the last
  // unit stays in the result.
  Lines all = lines(r);
  const auto first_blank = std::find(all.begin(), all.end(), "blank");
  // The search runs backwards, so base() points one past the blank it found, and base() - 1 is
  // that blank, which the range leaves out.
  const auto footer = std::find_if(all.rbegin(), all.rend(), [](const std::string& l) { return l == "blank"; });
  return Lines(first_blank + 1, footer.base() - 1);
}

// The label is written even when no recording name is set, so this is the last line of documents
// with default footer options.
const std::string kFooter = "right:录音文件名称：";

TEST(DocxBody, ModesAndTitles) {
  struct Mode {
    const char* value;
    ExportMode mode;
  } modes[] = {{" clean ", ExportMode::kClean}, {"\tlecture\n", ExportMode::kLecture},
               {"Clean", ExportMode::kVerbatim}, {"", ExportMode::kVerbatim}, {"other", ExportMode::kVerbatim}};
  // Surrounding whitespace is ignored but case counts: " clean " is clean, while "Clean", the
  // empty string and unknown words fall back to verbatim.
  for (const auto& m : modes) EXPECT_EQ(parse_export_mode(m.value), m.mode) << m.value;

  EXPECT_EQ(lines(request(ExportMode::kVerbatim, {}, " \t ")).front(), "title:未命名");
  // The limit counts characters, not bytes: each 题 takes three bytes in UTF-8, and 200 of the 250
  // must remain whole.
  std::string long_title;
  for (int i = 0; i < 250; ++i) long_title += "题";
  EXPECT_EQ(lines(request(ExportMode::kVerbatim, {}, long_title)).front(), "title:" + text::take_chars(long_title, 200));
}

TEST(DocxBody, VerbatimLayout) {
  // Five kinds of segment: plain; with text and a note, both trimmed; a note without text, which
  // gets an empty note paragraph and no time line; neither, which is skipped; and one with a NaN
  // start, shown as zero. 3725.9 s is 3600 + 120 + 5 with the fraction dropped, so 01:02:05, and
  // the end of -2 becomes 00:00:00.
  auto r = request(ExportMode::kVerbatim, {seg("你好", 1, 3), seg("  世界 ", 3725.9, -2, " 注 "),
                                           seg("", 5, 6, "仅备注"), seg("   ", 7, 8), seg("再见", NAN, 9)});
  // The meta text is split at line breaks, its empty line is dropped and each remaining line is
  // trimmed into a grey paragraph of its own.
  r.options.export_meta_line = "口述者：甲\r\n\r\n  地点：乙  ";
  EXPECT_EQ(lines(r), (Lines{"title:T", "grey:口述者：甲", "grey:地点：乙", "blank",
                             "grey:[00:00:01 – 00:00:03]", "body:你好", "blank",
                             "grey:[01:02:05 – 00:00:00]", "note[1]:世界", "blank",
                             "note[2]:", "blank",
                             "grey:[00:00:00 – 00:00:09]", "body:再见", "blank",
                             "blank", kFooter}));
}

TEST(DocxBody, NoTextGivesThePlaceholderInEveryMode) {
  for (auto mode : {ExportMode::kVerbatim, ExportMode::kLecture, ExportMode::kClean}) {
    // The segment has a note but only blank text, so the note does not count as body text. Just
    // the presence of the placeholder is checked, because the lines around it may differ by mode.
    const Lines all = lines(request(mode, {seg(" ", 0, 1, "仅备注")}));
    EXPECT_NE(std::find(all.begin(), all.end(), "body:（无正文）"), all.end());
  }
}

TEST(DocxBody, ClockTimes) {
  EXPECT_EQ(format_clock_time(3725.9), "01:02:05");
  EXPECT_EQ(format_clock_time(-2), "00:00:00");
  EXPECT_EQ(format_clock_time(INFINITY), "00:00:00");
  // Hours are not wrapped at a day or kept to two digits: 360000 / 3600 = 100.
  EXPECT_EQ(format_clock_time(360000), "100:00:00");
  // 18446744073709551615 = 5124095576030431 * 3600 + 15, hence zero minutes and 15 seconds.
  EXPECT_EQ(format_clock_time(1e30), "5124095576030431:00:15");  // saturates at 2^64 - 1 seconds
}

// Long texts are compared by their length in the view.
Lines sized(Lines l) {
  // The prefix before the first colon is ASCII, so its byte offset equals its character offset and
  // can be subtracted from the character count. "body:" and a million letters make 1000005 - 4 - 1
  // = 1000000. The limit of 100 is in bytes; the longer truncation notice has 83 and stays
  // readable.
  for (auto& s : l) {
    if (s.size() > 100) s = s.substr(0, s.find(':') + 1) + std::to_string(text::char_count(s) - s.find(':') - 1);
  }
  return l;
}

TEST(DocxBody, BudgetCutsTheBodyAndTheRestFollows) {
  // The budget is 2,000,000 characters for the whole body. The first text leaves 1,000,000, so the
  // second loses its last 10 and "after" is not written at all, not even its time line. The notice
  // appears once, and the appendix and footer follow regardless.
  auto r = request(ExportMode::kVerbatim,
                   {seg(std::string(1'000'000, 'a')), seg(std::string(1'000'010, 'b')), seg("after")});
  r.options.appendix_lines = {"改动一"};
  EXPECT_EQ(sized(lines(r)),
            (Lines{"title:T", "blank", "grey:[00:00:00 – 00:00:01]", "body:1000000", "blank",
                   "grey:[00:00:00 – 00:00:01]", "body:1000000", "blank", "body:…（正文过长已截断，请分批导出）",
                   "blank", "heading:附录：修订摘要", "blank", "grey:改动一", "blank", kFooter}));
}

TEST(DocxBody, BudgetExactlySpentNeedsAFurtherUnitForTheNotice) {
  // Spending the budget to the last character is not yet truncation. The blank segment is no unit,
  // so nothing was lost and no notice appears; "z" is a unit that no longer fits, so the notice
  // follows.
  const std::string full(2'000'000, 'x');
  const std::string notice = "body:…（正文过长已截断，请改用「逐字稿」导出或分批导出）";
  EXPECT_EQ(sized(body(request(ExportMode::kLecture, {seg(full), seg(" ")}))), (Lines{"body:2000000"}));
  EXPECT_EQ(sized(body(request(ExportMode::kLecture, {seg(full), seg("z")}))), (Lines{"body:2000000", notice}));
  // With blocks the spent budget marks the next block truncated even with no
  // segment left.
  auto r = request(ExportMode::kClean, {seg(full)});
  // The first block takes the only unit and uses up the budget. The second still writes its start
  // and end lines, with nothing between them, and the notice comes after its end line.
  r.options.delivery_time_blocks = {{0, 1, 1}, {2, 3, 5}};
  EXPECT_EQ(sized(body(r)), (Lines{"grey:起始时间：00:00:00", "body:2000000", "blank", "right:结束时间：00:00:01",
                                   "blank", "grey:起始时间：00:00:02", "right:结束时间：00:00:03", notice}));
}

TEST(DocxBody, TimeBlocks) {
  // Six segments but five units: the blank one between 二 and 三 must not use up a place in a
  // block's count.
  const std::vector<projects::SegmentDto> five = {seg("一"), seg("二"), seg(" "), seg("三"), seg("四"), seg("五")};
  struct Case {
    const char* name;
    ExportMode mode;
    std::vector<DocxDeliveryTimeBlockDto> blocks;
    Lines expected;
  };
  // Each block takes up to its count of units from where the block before it stopped. A blank
  // separates blocks, with none after the last. A NaN start or an infinite end leaves out that
  // time line, unlike a segment's time, which falls back to 00:00:00. In the third case 4 + 1
  // units use up the segments, yet the last block still writes its start line.
  const Case cases[] = {
      {"lecture 2/1/2, a segment without content is no unit",
       ExportMode::kLecture,
       {{0, 10, 2}, {10, 20, 1}, {20, 30, 2}},
       {"grey:起始时间：00:00:00", "body:一", "body:二", "right:结束时间：00:00:10", "blank",
        "grey:起始时间：00:00:10", "body:三", "right:结束时间：00:00:20", "blank",
        "grey:起始时间：00:00:20", "body:四", "body:五", "right:结束时间：00:00:30"}},
      {"clean writes a blank after every unit",
       ExportMode::kClean,
       {{0, 10, 2}, {10, 20, 1}, {20, 30, 2}},
       {"grey:起始时间：00:00:00", "body:一", "blank", "body:二", "blank", "right:结束时间：00:00:10", "blank",
        "grey:起始时间：00:00:10", "body:三", "blank", "right:结束时间：00:00:20", "blank",
        "grey:起始时间：00:00:20", "body:四", "blank", "body:五", "blank", "right:结束时间：00:00:30"}},
      {"segments run out before the blocks; leftovers are not written",
       ExportMode::kLecture,
       {{0, 10, 4}, {NAN, 20, 9}, {20, INFINITY, 1}},
       {"grey:起始时间：00:00:00", "body:一", "body:二", "body:三", "body:四", "right:结束时间：00:00:10", "blank",
        "body:五", "right:结束时间：00:00:20", "blank", "grey:起始时间：00:00:20"}},
      {"a huge count ends with the segments",
       ExportMode::kLecture,
       {{0, 1, std::numeric_limits<std::size_t>::max()}},
       {"grey:起始时间：00:00:00", "body:一", "body:二", "body:三", "body:四", "body:五", "right:结束时间：00:00:01"}},
  };
  for (const auto& c : cases) {
    auto r = request(c.mode, five);
    r.options.delivery_time_blocks = c.blocks;
    EXPECT_EQ(body(r), c.expected) << c.name;
  }
}

TEST(DocxBody, AppendixAndFooter) {
  auto r = request(ExportMode::kVerbatim, {seg("a")});
  // Entry 5 is blank and the others have spaces around them to be trimmed. The list is longer than
  // the 120 entries the appendix takes.
  for (int i = 1; i <= 130; ++i) r.options.appendix_lines.push_back(i == 5 ? "   " : " L" + std::to_string(i) + " ");
  Lines all = lines(r);
  const auto heading = std::find(all.begin(), all.end(), "heading:附录：修订摘要");
  ASSERT_NE(heading, all.end());
  EXPECT_EQ(*(heading - 1), "blank");
  EXPECT_EQ(*(heading + 1), "blank");
  EXPECT_EQ(*(heading + 2), "grey:L1");
  EXPECT_EQ(*(heading + 6), "grey:L6");  // the blank fifth entry is skipped
  // The limit counts entries before blank ones are dropped. L1 stands at heading + 2, and after
  // the skipped fifth entry Ln stands at heading + n, so L120 is the last of 119 written lines.
  // Were blanks dropped first, L121 would stand where the next check expects a blank.
  EXPECT_EQ(*(heading + 120), "grey:L120");
  EXPECT_EQ(*(heading + 121), "blank");

  // The three fields treat emptiness differently. The recording line is written even without a
  // value; the transcriber line is left out when unset but keeps its bare label for an empty
  // string; the time line is left out when unset or blank.
  struct Footer {
    std::optional<std::string> recording, transcriber, at;
    Lines expected;
  } footers[] = {
      {std::nullopt, "", "  ", {"right:录音文件名称：", "right:转录人："}},
      {" a.wav ", std::nullopt, " 2024-05-01 ", {"right:录音文件名称：a.wav", "right:转录时间：2024-05-01"}},
      {"b.wav", " 张三 ", std::nullopt, {"right:录音文件名称：b.wav", "right:转录人：张三"}},
  };
  for (const auto& f : footers) {
    auto fr = request(ExportMode::kVerbatim, {seg("a")});
    fr.options.recording_file_name = f.recording;
    fr.options.footer_transcriber_name = f.transcriber;
    fr.options.footer_transcribed_at = f.at;
    const Lines l = lines(fr);
    EXPECT_EQ(Lines(l.end() - static_cast<long>(f.expected.size()), l.end()), f.expected);
    // The blank directly above the expected lines proves that the footer holds no further line.
    EXPECT_EQ(*(l.end() - static_cast<long>(f.expected.size()) - 1), "blank");
  }
}

// The arguments describe one polish three ways: the final paragraphs, the transcript's lines
// joined by U+001E, and the corrected lines, which must match the transcript's lines one to one
// for revisions to be written. Tracking is on unless a test turns it off.
DocxExportRequest polished(ExportMode mode, Lines paragraphs, std::string before, Lines corrected,
                           std::vector<projects::SegmentDto> segments = {}) {
  auto r = request(mode, std::move(segments));
  r.options.polished_paragraphs = std::move(paragraphs);
  r.options.polish_before_joined = std::move(before);
  r.options.polish_corrected_lines = std::move(corrected);
  r.options.polish_track_changes = true;
  return r;
}

TEST(DocxBody, MisalignedPolishIsNotedAndWrittenWithoutRevisions) {
  const std::string note = "grey:（未写入 Word 修订轨：语段行数与润色前未对齐，正文为润色定稿。）";
  // The transcript has two lines and the corrected text one, so they cannot be paired. The blank
  // second paragraph is dropped from the body as well.
  auto r = polished(ExportMode::kClean, {"甲乙。", " "}, "甲\x1E乙", {"甲乙。"}, {seg("甲"), seg("乙")});
  EXPECT_EQ(lines(r), (Lines{"title:T", note, "blank", "body:甲乙。", "blank", "blank", kFooter}));
  r.options.export_meta_line = "口述者：丙";
  // The note comes after the meta lines and before the blank, so one meta line moves it from index
  // 1 to index 2.
  EXPECT_EQ(lines(r)[1], "grey:口述者：丙");
  EXPECT_EQ(lines(r)[2], note);
  // Verbatim keeps its own body but carries the note too.
  r.mode = ExportMode::kVerbatim;
  EXPECT_EQ(lines(r)[2], note);
  EXPECT_EQ(lines(r)[4], "grey:[00:00:00 – 00:00:01]");
}

TEST(DocxBody, PolishedParagraphsCarryTheNotesOfTheirLines) {
  // The blank segment is no transcript line. If it were counted, b and c would each move down one
  // line and their notes would land on the wrong paragraphs.
  const std::vector<projects::SegmentDto> segs = {seg("a", 0, 1, "n1"), seg(" "), seg("b", 0, 1, "n2"),
                                                  seg("c", 0, 1, "n3")};
  // The literals are split after \x1E because a hex escape takes in all hex digits that follow,
  // and b and c are hex digits. The first paragraph spans lines a and b, so it carries both notes,
  // and its inner line break is not written.
  auto r = polished(ExportMode::kLecture, {"A\nB", "C"}, "a\x1E" "b\x1E" "c", {"A", "B", "C"}, segs);
  r.options.polish_track_changes = false;
  EXPECT_EQ(body(r), (Lines{"note[1,2]:AB", "note[3]:C"}));
  // Paragraphs that do not spell the lines: by position when the counts agree.
  r.options.polished_paragraphs = Lines{"X", "Y", "Z"};
  EXPECT_EQ(body(r), (Lines{"note[1]:X", "note[2]:Y", "note[3]:Z"}));
  // Two paragraphs that neither spell the three lines nor match their number cannot be tied to
  // notes, so the notes are dropped and plain text is written.
  r.options.polished_paragraphs = Lines{"X", "Y"};
  EXPECT_EQ(body(r), (Lines{"body:X", "body:Y"}));
}

TEST(PolishTrack, OneParagraphOfThreeLinesWithTheSecondChanged) {
  // The polish merges the three lines into one paragraph. Comparing line by line confines the
  // revision to the full stop added to the second line; its neighbours stay plain text.
  auto r = polished(ExportMode::kLecture, {"我们开始今天讲课。结束了"}, "我们开始\x1E今天讲课\x1E结束了",
                    {"我们开始", "今天讲课。", "结束了"});
  r.options.polish_track_author = "张三";
  const auto v = view(r);
  // Cuts off the title and blank in front and the blank and footer behind; lecture mode writes no
  // blank after a paragraph.
  EXPECT_EQ(Lines(v.paragraphs.begin() + 2, v.paragraphs.end() - 2), (Lines{"rev:我们开始今天讲课{+。+}结束了"}));
  EXPECT_EQ(v.revision_authors, (std::set<std::string>{"Velto"}));  // lecture ignores the asked author
}

TEST(PolishTrack, AuthorsAndOneDate) {
  // The author is trimmed, loses control characters and is cut to 80 characters, counted before
  // XML escaping: <王>& is 4 and 76 letters n fill the rest. A blank or unset name gives "Velto",
  // as lecture mode does for any name.
  struct Case {
    ExportMode mode;
    std::optional<std::string> author;
    std::string expected;
  } cases[] = {
      {ExportMode::kClean, " 张三 ", "张三"},
      {ExportMode::kClean, std::nullopt, "Velto"},
      {ExportMode::kClean, "   ", "Velto"},
      {ExportMode::kClean, "\x01<王>&" + std::string(100, 'n'), "<王>&" + std::string(76, 'n')},
      {ExportMode::kLecture, "张三", "Velto"},
  };
  for (const auto& c : cases) {
    // Here the transcript's lines are joined by a newline, which separates lines just as U+001E
    // does.
    auto r = polished(c.mode, {"甲，乙。丙，丁。"}, "甲乙\n丙丁", {"甲，乙。", "丙，丁。"});
    r.options.polish_track_author = c.author;
    const auto v = view(r);
    EXPECT_EQ(v.revision_authors, (std::set<std::string>{c.expected}));
    // All revisions of a document share one timestamp, and the pattern below wants it with a
    // numeric offset, not a Z.
    EXPECT_EQ(v.revision_dates.size(), 1u);
    EXPECT_EQ(v.revision_ids.size(), 4u);  // two insertions per line, ids unique
    EXPECT_TRUE(std::regex_match(*v.revision_dates.begin(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
  }
}

TEST(PolishTrack, ParagraphsWithAndWithoutChangesAndNotes) {
  const std::vector<projects::SegmentDto> segs = {seg("甲", 0, 1, "注一"), seg("乙"), seg("丙", 0, 1, "注三")};
  // Notes are numbered in the order they are written, not by segment: 乙 has none, so 注三 on the
  // third segment becomes note 2. The unchanged paragraphs come out as ordinary ones without
  // revision marks.
  auto r = polished(ExportMode::kClean, {"甲。", "乙", "丙"}, "甲\x1E乙\x1E丙", {"甲。", "乙", "丙"}, segs);
  const auto doc = build_docx_document(r);
  EXPECT_EQ(body(r), (Lines{"rev note[1]:甲{+。+}", "blank", "body:乙", "blank", "note[2]:丙", "blank"}));
  // Inserted and deleted runs are never highlighted; equal runs are.
  const std::string xml = doc.document_xml();
  EXPECT_EQ(xml.find("<w:ins w:id=\"3\""), xml.find("<w:ins"));  // revision ids follow the two comments
  EXPECT_TRUE(std::regex_search(xml, std::regex("<w:highlight w:val=\"yellow\"/></w:rPr><w:t xml:space=\"preserve\">甲")));
  EXPECT_FALSE(std::regex_search(xml, std::regex("<w:ins [^>]*><w:r><w:rPr>[^/]*<w:highlight")));
}

TEST(PolishTrack, GroupsCutFromTheCorrectedTextByParagraphLengths) {
  // X occurs in no corrected line, so the paragraphs serve only as lengths. Lengths 4 and 2 cut
  // the five characters 甲乙丙丁戊 into 甲乙丙丁 and 戊. The first group carries both lines with their
  // revision; the second has no line of its own and is written as plain text.
  auto r = polished(ExportMode::kLecture, {"甲乙丙X", "丁戊"}, "甲乙\x1E丙丁午", {"甲乙", "丙丁戊"});
  EXPECT_EQ(body(r), (Lines{"rev:甲乙丙丁[-午-]{+戊+}", "body:戊"}));
  // Line breaks alone do not cut: the paragraphs are used as they are.
  r = polished(ExportMode::kLecture, {"甲乙\r\n", "丙丁戊"}, "甲乙\x1E丙丁午", {"甲乙", "丙丁戊"});
  EXPECT_EQ(body(r), (Lines{"body:甲乙", "rev:丙丁[-午-]{+戊+}"}));
}

TEST(PolishTrack, EnglishLinesKeepTheSpaceTheirParagraphHolds) {
  const std::vector<projects::SegmentDto> segs = {seg("He left"), seg("She stayed", 0, 1, "n2"),
                                                  seg("and waited", 0, 1, "n3"), seg("Then it rained")};
  // The first paragraph has 19 characters while its two lines have 8 + 10 = 18, the difference
  // being the joining space. Cutting by bare line lengths would drift by one character for each
  // such space.
  auto r = polished(ExportMode::kLecture, {"He left. She stayed", "and waited. Then it rained."},
                    "He left\x1E" "She stayed\x1E" "and waited\x1E" "Then it rained",
                    {"He left.", "She stayed", "and waited.", "Then it rained."}, segs);
  // The space is plain text, not a revision; each note stays with its own
  // paragraph although the spaces make the paragraphs longer than their lines.
  EXPECT_EQ(body(r), (Lines{"rev note[1]:He left{+.+} She stayed", "rev note[2]:and waited{+.+} Then it rained{+.+}"}));
  r.options.polish_track_changes = false;
  EXPECT_EQ(body(r), (Lines{"note[1]:He left. She stayed", "note[2]:and waited. Then it rained."}));
}

// The body's paragraphs as Word reads them with every change rejected
// (insertions dropped, deletions kept) and with every change accepted, and
// the number of revisions.
struct Readings {
  Lines rejected, accepted;
  std::size_t revisions = 0;
};

// Rebuilds both readings in one pass: inserted text goes to the accepted one, deleted text to the
// rejected one, and a plain run to both. Each w:ins and w:del counts as one revision, so a
// replaced word counts as two.
Readings read_revisions(const std::string& xml) {
  Readings out;
  pugi::xml_document doc;
  // Runs of only a space are text too.
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata));
  for (const auto& p : doc.child("w:document").child("w:body").children("w:p")) {
    std::string rejected, accepted;
    for (const auto& n : p.children()) {
      const std::string name = n.name();
      if (name == "w:ins" || name == "w:del") ++out.revisions;
      // Deleted text is stored in w:delText, other text in w:t. For a plain run the node is itself
      // the w:r, so this lookup ends in pugixml's null node and gives an empty string; the branch
      // for w:r reads the text instead.
      const std::string t = n.child("w:r").child(name == "w:del" ? "w:delText" : "w:t").text().get();
      if (name == "w:ins") accepted += t;
      if (name == "w:del") rejected += t;
      if (name == "w:r") {
        rejected += n.child("w:t").text().get();
        accepted += n.child("w:t").text().get();
      }
    }
    out.rejected.push_back(rejected);
    out.accepted.push_back(accepted);
  }
  return out;
}

TEST(PolishTrack, RejectAllGivesTheTranscriptAcceptAllThePolish) {
  struct Case {
    const char* name;
    Lines before, corrected, paragraphs;
    // The transcript's paragraphs (the segments of each as running text)
    // and the revisions Word shows.
    Lines transcript;
    // Worked out by hand: in the first case four words are replaced (4 * 2) and a full stop is
    // inserted, which makes 9, with the spaces between the words unchanged. In the last, Word,
    // 2019 and the emoji are replaced whole (3 * 2) and a full stop is added, which makes 7.
    std::size_t revisions;
  };
  const Case cases[] = {
      {"words replaced whole, capitals, a full stop",
       {"and mr john guess would have been glad"},
       {"And Mr John Dashwood would have been glad."},
       {"And Mr John Dashwood would have been glad."},
       {"and mr john guess would have been glad"},
       9},
      {"a Chinese rewording and a typo across two paragraphs",
       {"首先我们回顾一下上节课的内容", "传讨文化这门课程", "一共分为三个部分"},
       {"首先请大家回顾一下上节课的内容。", "传统文化这门课程", "一共分为三个部分。"},
       {"首先请大家回顾一下上节课的内容。", "传统文化这门课程一共分为三个部分。"},
       {"首先我们回顾一下上节课的内容", "传讨文化这门课程一共分为三个部分"},
       6},
      {"English lines joined by their space, a word deleted and one inserted",
       {"I I think we go", "home now"},
       {"I think we will go", "home now."},
       {"I think we will go home now."},
       {"I I think we go home now"},
       3},
      {"the polish adds a fullwidth comma where the transcript had a space",
       {"hello", "world"},
       {"hello", "，world"},
       {"hello，world"},
       {"hello world"},
       2},
      {"the polish writes English where the transcript had Chinese",
       {"你好", "世界"},
       {"Hi", "there"},
       {"Hi there"},
       {"你好世界"},
       4},
      {"mixed Chinese, Latin words, digits and an emoji; one line untouched",
       {"今天用Word写成2019年", "大家都很开心👍", "没有改动"},
       {"今天用word写成2020年。", "大家都很开心👍🏽", "没有改动"},
       {"今天用word写成2020年。", "大家都很开心👍🏽", "没有改动"},
       {"今天用Word写成2019年", "大家都很开心👍", "没有改动"},
       7},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The separator is added only once some text is there, so the first line of a case must not be
    // empty.
    for (const auto& l : c.before) joined += (joined.empty() ? "" : "\x1E") + l;
    const auto r = polished(ExportMode::kLecture, c.paragraphs, joined, c.corrected);
    const Readings got = read_revisions(build_docx_document(r).document_xml());
    // The body lies between the blank after the title and the footer's blank.
    const auto slice = [](const Lines& l) { return Lines(l.begin() + 2, l.end() - 2); };
    EXPECT_EQ(slice(got.rejected), c.transcript) << c.name;
    Lines accepted;
    for (const auto& p : c.paragraphs) accepted.emplace_back(text::trim(p));
    EXPECT_EQ(slice(got.accepted), accepted) << c.name;
    EXPECT_EQ(got.revisions, c.revisions) << c.name;
  }
}

// A transcript line holding a control character (a subtitle import keeps
// U+001E) stays one line however the transcript's lines arrive, and Word's
// reject-all gives it back without the character.
TEST(PolishTrack, ALineHoldingARecordSeparatorStaysOneLine) {
  // The separator character occurs inside two of the texts, and the blank segment between them is
  // no line, so the transcript has two lines to match the two corrected ones.
  const std::vector<projects::SegmentDto> segs = {seg("甲乙\x1E丙"), seg(" "), seg("dear\x1E sir\x01")};
  const Lines corrected = {"甲乙丙。", "Dear sir."};
  const Lines paragraphs = {"甲乙丙。Dear sir."};
  // Splitting the joined text at each U+001E would give four pieces, so the segments' own texts
  // must show where its two lines end. A list of lines takes precedence: the joined x, y, z beside
  // it would make three lines and is ignored.
  struct Case {
    const char* name;
    std::optional<Lines> before_lines;
    std::optional<std::string> before_joined;
  } cases[] = {
      {"as a list", Lines{"甲乙\x1E丙", "dear\x1E sir\x01"}, std::nullopt},
      {"as a list beside the joined text", Lines{"甲乙\x1E丙", "dear\x1E sir\x01"}, "x\x1Ey\x1Ez"},
      {"joined, the segments telling its lines", std::nullopt, "甲乙\x1E丙\x1E" "dear\x1E sir\x01"},
  };
  for (const auto& c : cases) {
    auto r = polished(ExportMode::kClean, paragraphs, c.before_joined.value_or(""), corrected, segs);
    // polished() takes a plain string, so the field holds an empty text at this point; reset() is
    // what makes it absent.
    if (!c.before_joined) r.options.polish_before_joined.reset();
    r.options.polish_before_lines = c.before_lines;
    const auto v = view(r);
    EXPECT_EQ(v.paragraphs[1], "blank") << c.name;  // no note of misaligned lines
    const Readings got = read_revisions(build_docx_document(r).document_xml());
    EXPECT_EQ(got.rejected[2], "甲乙丙dear sir") << c.name;
    EXPECT_EQ(got.accepted[2], "甲乙丙。Dear sir.") << c.name;
    EXPECT_GT(got.revisions, 0u) << c.name;
  }
}

TEST(PolishTrack, DroppingWordInvalidCharactersAgreesWithTheRunCleaner) {
  // The control character is the eighth byte after "seven b" and the ninth after "eight by", on
  // either side of an eight-byte boundary. U+FFFE and U+FFFF are not allowed in XML 1.0, while
  // their neighbour U+FFFD is.
  const std::string cases[] = {"", "plain text", "中文，标点。", "\t\n\r kept", "a\x1E" "b", "\x01\x7F",
                               "\u0085 NEL stays", "\xC2\x80\xC2\x9F C1", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD",
                               "seven b\x1F", "eight by\x1F", "一二三，\x7F", "（全角）「引号」\xEF\xBF\xBF"};
  for (const auto& c : cases) {
    EXPECT_EQ(drop_word_invalid_chars(c), text::strip_xml_invalid_chars(c)) << c;
    // A text made up only of dropped characters and whitespace counts as having no text, so it is
    // no line.
    EXPECT_EQ(has_line_text(c), !text::trim(text::strip_xml_invalid_chars(c)).empty()) << c;
  }
}

// A corrected line that came back empty is no polish of its line: the
// transcript's line stays, untracked, where the line stood.
TEST(PolishTrack, EmptyPolishLinesKeepTheTranscript) {
  const std::vector<projects::SegmentDto> segs = {seg("甲乙"), seg("丙丁"), seg("戊己")};
  const std::string joined = "甲乙\x1E丙丁\x1E戊己";
  // The restored line goes to the paragraph of its neighbours. An empty first line joins the
  // paragraph after it, an empty last line the one before it, even across a paragraph break.
  // Restored text carries no revision marks, so 丙丁戊己 is an ordinary paragraph.
  struct Case {
    const char* name;
    Lines paragraphs, corrected, body;
  } cases[] = {
      {"every line empty", {"", ""}, {"", " ", ""}, {"body:甲乙", "blank", "body:丙丁", "blank", "body:戊己", "blank"}},
      {"one paragraph of empty lines", {""}, {"", "", ""}, {"body:甲乙", "blank", "body:丙丁", "blank", "body:戊己", "blank"}},
      {"the middle line empty", {"甲乙。戊己。"}, {"甲乙。", "", "戊己。"}, {"rev:甲乙{+。+}丙丁戊己{+。+}", "blank"}},
      {"the first line empty", {"丙丁。", "戊己"}, {"", "丙丁。", "戊己"}, {"rev:甲乙丙丁{+。+}", "blank", "body:戊己", "blank"}},
      {"the last line empty, after a paragraph break", {"甲乙。", "丙丁"}, {"甲乙。", "丙丁", ""},
       {"rev:甲乙{+。+}", "blank", "body:丙丁戊己", "blank"}},
  };
  for (const auto& c : cases) {
    auto r = polished(ExportMode::kClean, c.paragraphs, joined, c.corrected, segs);
    EXPECT_EQ(body(r), c.body) << c.name;
    // Without the transcript's lines there is nothing to give back, and an
    // all-blank polish is no polish: the body is the transcript.
    r.options.polish_before_joined.reset();
    // Selects the first case alone, the one with two empty paragraphs.
    if (c.paragraphs.size() == 2 && c.paragraphs[0].empty()) {
      EXPECT_EQ(body(r), (Lines{"body:甲乙", "blank", "body:丙丁", "blank", "body:戊己", "blank"})) << c.name;
    }
  }
  // English lines take their space back.
  auto r = polished(ExportMode::kLecture, {"Well said. Thanks."}, "well said\x1E" "i think\x1E" "thanks",
                    {"Well said.", "", "Thanks."});
  // The full stop after "said" is an insertion of its own because the word is unchanged. After the
  // replaced "thanks" it adjoins the inserted word, and both form one insertion.
  EXPECT_EQ(body(r), (Lines{"rev:[-well-]{+Well+} said{+.+} i think [-thanks-]{+Thanks.+}"}));
}

TEST(PolishTrack, LinesAlignWithParagraphsAcrossAtMostOneSpace) {
  struct Case {
    Lines lines, paragraphs;
    // Offsets count characters through all paragraphs, without line breaks. In "a. B" the line
    // "a." takes 0 and 1, the space 2, so B starts at 3. An empty line takes no room: in "a b" it
    // starts at 1 and b at 2. Two spaces, a leading space or leftover text give no alignment.
    std::optional<std::vector<std::size_t>> starts;
  } cases[] = {
      {{"a.", "B"}, {"a. B"}, std::vector<std::size_t>{0, 3}},
      {{"甲", "乙", "丙"}, {"甲乙", "丙"}, std::vector<std::size_t>{0, 1, 2}},
      {{"a\n", "b"}, {"a\r\nb"}, std::vector<std::size_t>{0, 1}},
      {{"a", "", "b"}, {"a b"}, std::vector<std::size_t>{0, 1, 2}},
      {{"a", "b"}, {"a  b"}, std::nullopt},
      {{"a", "b"}, {" ab"}, std::nullopt},
      {{"a", "b"}, {"a b", "c"}, std::nullopt},
      {{"a", "b"}, {"ab."}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = align_lines_to_paragraphs(c.lines, c.paragraphs);
    // Stops the test when only one side has a value, so the expected offsets can be dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.starts.has_value()) << c.paragraphs[0];
    if (got) {
      EXPECT_EQ(got->start, *c.starts) << c.paragraphs[0];
    }
  }
}

TEST(PolishTrack, MismatchedLineCountsFallBackToThePolishedParagraphs) {
  DocxDocument doc;
  // Five transcript lines against four corrected ones cannot be paired, so the paragraphs are
  // written as given. Called directly, the writer adds no title, note or footer.
  write_polish_track_changes(doc, Lines{"一", "二", "三", "四", "五"}, Lines{"一", "二", "三", "四"},
                             Lines{"一二", "三四"}, {}, false, {}, "Velto");
  EXPECT_EQ(test::read_document_xml(doc.document_xml()).paragraphs, (Lines{"body:一二", "body:三四"}));
}

TEST(PolishTrack, BudgetEndsInsideARevisionParagraph) {
  std::string big;
  // Four characters over the budget of 2,000,000, before the changed character is even reached. A
  // paragraph with revisions is still written whole, and the budget stops the next one, so "after"
  // gives way to the notice.
  for (int i = 0; i < 2'000'004; ++i) big += "甲";
  auto r = polished(ExportMode::kClean, {big + "乙", "after"}, big + "丙\x1E" "after", {big + "乙", "after"});
  const Lines b = sized(body(r));
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].substr(0, 4), "rev:");
  // Compares the full text, since sized() would leave only a length and hide a lost revision at
  // the end.
  EXPECT_EQ(view(r).paragraphs[2], "rev:" + big + "[-丙-]{+乙+}");
  EXPECT_EQ(b[1], "blank");
  EXPECT_EQ(b[2], "body:…（正文过长已截断，请改用「逐字稿」导出或分批导出）");
}

TEST(DocxDocument, TextsAreCleanedAndEscaped) {
  DocxDocument doc;
  doc.begin_paragraph();
  // Line breaks and the control character vanish without a space in their place, which leaves
  // "abc", while U+0085 is kept. All five XML special characters are escaped.
  doc.add_run("a\r\nb\rc\x01<&\"'>\u0085", RunFormat{});
  doc.end_paragraph();
  // The author and date end up in attributes, where an unescaped quote would end the value early;
  // the author is also cleaned of control characters.
  doc.add_comment("<备注\x02>", "d\"", "x\ny");
  const std::string xml = doc.document_xml();
  EXPECT_NE(xml.find(">abc&lt;&amp;&quot;&apos;&gt;\u0085</w:t>"), std::string::npos);
  const std::string comments = doc.comments_xml();
  EXPECT_NE(comments.find("w:author=\"&lt;备注&gt;\" w:date=\"d&quot;\""), std::string::npos);
  EXPECT_NE(comments.find(">xy</w:t>"), std::string::npos);
}

}  // namespace
}  // namespace velto::exporter

#include "projects/transcript_parse.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velto::projects {
namespace {

std::vector<ParsedSegment> srt_ok(std::string_view text) {
  auto r = parse_srt_cues(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : std::vector<ParsedSegment>{};
}

std::string replace_lf(std::string s, std::string_view with) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out.append(with);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

constexpr const char* kThreeCues =
    "1\n00:00:01,000 --> 00:00:02,500\nfirst line\nsecond line\n\n"
    "2\n00:00:03,000 --> 00:00:04,000\n第二句\n\n"
    "3\n00:01:00,000 --> 00:01:02,250\nthird\n";

TEST(SrtTimestamp, AcceptedAndRefusedForms) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"00:00:01,000", 1.0},
      {"1:2:3,4", 3723.004},  // milliseconds count, not a fraction
      {"00:00:01,5", 1.005},
      {"\u3000 00:00:02,000 \t", 2.0},  // Unicode white space trimmed
      {"00:90:00,000", 5400.0},         // no range limit
      {"+1:0:0.5,0", 3600.5},
      {"00:00:01.500", std::nullopt},
      {"00:01,000", std::nullopt},
      {"00:00:01,000,1", std::nullopt},
      {"inf:00:00,000", std::nullopt},
      {"00: 00:01,000", std::nullopt},  // pieces are not trimmed again
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_srt_timestamp(c.text);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    }
  }
}

TEST(SrtCues, LfAndCrLfFilesGiveTheSameThreeSegments) {
  const auto lf = srt_ok(kThreeCues);
  ASSERT_EQ(lf.size(), 3u);
  EXPECT_EQ(lf[0], (ParsedSegment{0, 1.0, 2.5, "first line\nsecond line"}));
  EXPECT_EQ(lf[1], (ParsedSegment{1, 3.0, 4.0, "第二句"}));
  EXPECT_EQ(lf[2], (ParsedSegment{2, 60.0, 62.25, "third"}));
  EXPECT_EQ(srt_ok(replace_lf(kThreeCues, "\r\n")), lf);
}

TEST(SrtCues, BlocksOfOtherShapesAreSkipped) {
  // number + timing only; timing first; arrow without spaces; two spaces each side accepted.
  const auto segs = srt_ok(
      "1\n00:00:01,000 --> 00:00:02,000\n\n"
      "00:00:01,000 --> 00:00:02,000\ntext\n\n"
      "2\n00:00:01,000-->00:00:02,000\ntext\n\n"
      "3\n00:00:05,000  -->  00:00:06,000\nkept\n");
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0], (ParsedSegment{0, 5.0, 6.0, "kept"}));
  EXPECT_TRUE(srt_ok("").empty());
}

TEST(SrtCues, BlankLineRunsFollowTheBlockRule) {
  // Two blank lines: the next block starts with an empty line and is skipped.
  EXPECT_EQ(srt_ok("1\n00:00:01,000 --> 00:00:02,000\na\n\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n").size(), 1u);
  // Three blank lines separate normally, also with CR LF.
  EXPECT_EQ(srt_ok("1\n00:00:01,000 --> 00:00:02,000\na\n\n\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n").size(), 2u);
  EXPECT_EQ(
      srt_ok("1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\n\r\n\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nb\r\n")
          .size(),
      2u);
  // A byte-order mark sits on the ignored number line.
  EXPECT_EQ(srt_ok("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\na\n").size(), 1u);
}

TEST(SrtCues, ATimingSideThatIsNoTimestampFailsTheWholeParse) {
  for (const char* text : {"1\n00:00:01.000 --> 00:00:02.000\na\n",
                           "1\n00:00:01,000 --> 00:00:02,000 align:start\na\n",
                           "1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:0x,000 --> 00:00:04,000\nb\n"}) {
    const auto r = parse_srt_cues(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), "SRT 时间戳格式错误");
  }
}

TEST(VttCues, HeaderIdsSettingsNotesAndShortTimestamps) {
  const std::string vtt =
      "\xEF\xBB\xBFWEBVTT - interview\nKind: captions\n\n"
      "NOTE written by hand\n--> not a cue\n\n"
      "STYLE\n::cue { color: red }\n\n"
      "intro-1\n00:00:01.000 --> 00:00:02.500 align:start position:10%\nHello\nthere\n\n"
      "00:03.000 --> 00:04.000\n第二句\n\n"
      "2\n01:00:00.000 --> 01:00:01.500 line:0\nlast\n";
  for (const std::string& text : {vtt, replace_lf(vtt, "\r\n")}) {
    const auto r = parse_vtt_cues(text);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0], (ParsedSegment{0, 1.0, 2.5, "Hello\nthere"}));
    EXPECT_EQ((*r)[1], (ParsedSegment{1, 3.0, 4.0, "第二句"}));
    EXPECT_EQ((*r)[2], (ParsedSegment{2, 3600.0, 3601.5, "last"}));
  }
}

TEST(VttCues, MalformedTimestampsFailAndEmptyFilesGiveNothing) {
  for (const char* text : {"WEBVTT\n\n00:00:01,000 --> 00:00:02,000\nsrt style\n",
                           "WEBVTT\n\n00:00:01.0 --> 00:00:02.000\nshort ms\n",
                           "WEBVTT\n\n00:61.000 --> 00:62.000\nbad seconds\n"}) {
    const auto r = parse_vtt_cues(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), "VTT 时间戳格式错误");
  }
  EXPECT_TRUE(parse_vtt_cues("WEBVTT\n")->empty());
  EXPECT_TRUE(parse_vtt_cues("")->empty());
  // A cue without a text line is no segment.
  EXPECT_TRUE(parse_vtt_cues("WEBVTT\n\n00:01.000 --> 00:02.000\n")->empty());
}

TEST(TextBlocks, ParagraphsGetEstimatedTimesLaidEndToEnd) {
  const auto segs = parse_text_blocks("  0123456789 \n\nabc\r\n\r\n\r\n\r\n第一行\n第二行\n\n \u3000 \n\n");
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].text, "0123456789");
  EXPECT_NEAR(segs[0].end_sec - segs[0].start_sec, 2.4, 1e-9);
  EXPECT_EQ(segs[1].text, "abc");
  EXPECT_DOUBLE_EQ(segs[1].start_sec, segs[0].end_sec);
  EXPECT_DOUBLE_EQ(segs[1].end_sec - segs[1].start_sec, 1.0);
  EXPECT_EQ(segs[2].text, "第一行 第二行");
  EXPECT_EQ(segs[2].idx, 2);
  EXPECT_TRUE(parse_text_blocks("").empty());
  // A lone CR stays in the text; a byte-order mark is not white space.
  EXPECT_EQ(parse_text_blocks("a\rb")[0].text, "a\rb");
  EXPECT_EQ(parse_text_blocks("\xEF\xBB\xBFhi")[0].text, "\xEF\xBB\xBFhi");
}

TEST(TranscriptFormat, ExtensionsChooseTheParser) {
  EXPECT_EQ(source_extension("/x/访谈.SRT"), "srt");
  EXPECT_EQ(source_extension("a.b.txt"), "txt");
  EXPECT_EQ(source_extension(".srt"), std::nullopt);
  EXPECT_EQ(source_extension("noext"), std::nullopt);
  EXPECT_EQ(source_extension("trailing."), "");
  EXPECT_EQ(source_extension("bad.\xff"), std::nullopt);

  EXPECT_EQ(import_transcript_format("访谈.SRT"), TranscriptFormat::kSrt);
  EXPECT_EQ(import_transcript_format("a.vtt"), TranscriptFormat::kVtt);
  EXPECT_EQ(import_transcript_format(".srt"), TranscriptFormat::kText);
  EXPECT_EQ(import_transcript_format("notes.md"), TranscriptFormat::kText);

  EXPECT_EQ(duplicate_check_transcript_format("a.TXT"), TranscriptFormat::kText);
  EXPECT_EQ(duplicate_check_transcript_format("a.Vtt"), TranscriptFormat::kVtt);
  EXPECT_EQ(duplicate_check_transcript_format("a.docx"), std::nullopt);
  EXPECT_EQ(duplicate_check_transcript_format("a"), std::nullopt);
}

TEST(TranscriptFile, ReadsUtf8AndRefusesOtherEncodings) {
  test::TempDir dir;
  test::write_file(dir / "ok.txt", "你好");
  test::write_file(dir / "gbk.txt", "\xc4\xe3\xba\xc3");
  EXPECT_EQ(read_transcript_text(dir / "ok.txt").value(), "你好");
  EXPECT_EQ(read_transcript_text(dir / "gbk.txt").error(), "读取文件失败: stream did not contain valid UTF-8");
  EXPECT_EQ(read_transcript_text(dir / "missing.txt").error(), "读取文件失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto::projects

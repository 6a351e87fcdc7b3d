/*
 * Checks the SRT, VTT and plain text parsers, the choice of a parser by file extension, and the
 * reading of transcript files. Most tests compare segments with values written out by hand. One
 * SRT test instead writes each sample to disk, lets ffprobe read it, decodes the hex dump in its
 * output and compares the cues with the parser's, so it needs ffprobe on the path. The parsers
 * report malformed timestamps as errors, while input without cues is a success with no segments.
 */
#include "projects/transcript_parse.h"

#include "support/temp_dir.h"

#include "core/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace velto::projects {
namespace {

// A parse error is recorded as a test failure and an empty list is returned, so the caller runs
// on. Callers that index the result have to assert its size first.
std::vector<ParsedSegment> srt_ok(std::string_view text) {
  auto r = parse_srt_cues(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : std::vector<ParsedSegment>{};
}

// Expects text with bare LF line ends. A CR LF already in the input would come out as CR CR LF
// when replacing with CR LF.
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
  // The part after the comma is a count of milliseconds: "1:2:3,4" is 3600 + 120 + 3 + 0.004. The
  // seconds piece may carry a decimal point of its own, so "+1:0:0.5,0" is 3600 + 0.5, yet the
  // comma part must be there.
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
    // Stops the test on a mismatch, so c.seconds is known to hold a value when it is read below.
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

// What FFmpeg's SRT reader makes of the same bytes: (start, end, text) per
// cue, times in whole milliseconds, CR LF as LF. Lines of only white space
// at the ends of a cue's text are dropped, as this reader drops them.
struct Cue {
  long long start_ms;
  // While ffprobe_cues reads its input this holds the duration; the start is added once all
  // packets are in.
  long long end_ms;
  std::string text;
  bool operator==(const Cue&) const = default;
};

// Lets the test library print cues readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Cue& c) {
  return os << "{" << c.start_ms << ", " << c.end_ms << ", \"" << c.text << "\"}";
}

// The line must be at least ten characters long, or substr throws. The caller keeps blank lines
// and section marks away from it.
std::string hex_bytes(std::string_view line) {
  // "00000000: 7061 7261 310a  para1." : 40 columns of hex after the offset.
  std::string out;
  // Skips "00000000: ", ten characters. Sixteen bytes fill the 40 columns as eight groups of four
  // digits, each followed by a space; the readable column after them is cut off.
  const std::string_view hex = line.substr(10, 40);
  // A space moves on by one column and a digit pair by two, through the extra step at the end of
  // the body. "7061 310a" gives the bytes 70, 61, 31 and 0a. Short last lines are padded with
  // spaces, which are skipped.
  for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    ++i;
  }
  return out;
}

// Blank lines between lines of text stay, and so do spaces within a kept line: "\n a \n\nb\n"
// becomes " a \n\nb".
std::string without_blank_end_lines(std::string text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    const auto nl = text.find('\n', pos);
    // The piece after the last LF is added too, so text ending in LF gets an empty last line,
    // which is dropped below.
    lines.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  auto blank = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  while (!lines.empty() && blank(lines.front())) lines.erase(lines.begin());
  std::string out;
  // Testing out for emptiness is enough to place the separators, because the first line left is
  // never blank.
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// Reads the output line by line. "[PACKET]" opens a cue, and the lines after it fill in that cue,
// so it has to come before them: back() on an empty list is undefined. If the process could not be
// run, the list is empty and the caller's size check stops the test.
std::vector<Cue> ffprobe_cues(const std::filesystem::path& file) {
  core::ProcessOptions o;
  // "-f srt" fixes the reader whatever the content looks like, and "-show_data" adds the hex dump
  // from which the text is rebuilt.
  o.argv = {"ffprobe", "-v", "error", "-f", "srt", "-show_packets", "-show_data", file.string()};
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  std::vector<Cue> cues;
  if (!r) return cues;
  std::istringstream in(r->out);
  bool in_data = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "[PACKET]") cues.emplace_back();
    // Rounded, not cut off, since a decimal time times 1000 may land just below the whole
    // millisecond.
    if (line.starts_with("pts_time=")) cues.back().start_ms = std::llround(std::stod(line.substr(9)) * 1000);
    if (line.starts_with("duration_time=")) cues.back().end_ms = std::llround(std::stod(line.substr(14)) * 1000);
    if (line == "data=") {
      in_data = true;
      continue;
    }
    // Has to come before the append, so that the blank line ending the dump never reaches
    // hex_bytes.
    if (line.empty() || line == "[/PACKET]") in_data = false;
    if (in_data) cues.back().text += hex_bytes(line);
  }
  for (auto& c : cues) {
    // A start of 3000 and a duration of 1500 give an end of 4500.
    c.end_ms += c.start_ms;
    std::string lf;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      // Drops a CR only when an LF follows; a lone CR belongs to the text.
      if (c.text[i] == '\r' && i + 1 < c.text.size() && c.text[i + 1] == '\n') continue;
      lf.push_back(c.text[i]);
    }
    c.text = without_blank_end_lines(lf);
  }
  return cues;
}

TEST(SrtCues, ReadsWhatFfmpegReadsFromTheSameBytes) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string t1 = "00:00:01,000 --> 00:00:02,000\n";
  const std::string t2 = "00:00:03,000 --> 00:00:04,500\n";
  // No expected cues are listed: they come from ffprobe at run time, so the results follow the
  // installed FFmpeg.
  const Case cases[] = {
      {"no number lines", t1 + "a\n\n" + t2 + "b\n"},
      {"arrow without spaces", "1\n00:00:01,000-->00:00:02,000\na\n\n2\n00:00:03,000-->00:00:04,500\nb\n"},
      {"two blank lines between cues", "1\n" + t1 + "a\n\n\n2\n" + t2 + "b\n"},
      {"three blank lines between cues", "1\n" + t1 + "a\n\n\n\n2\n" + t2 + "b\n"},
      {"separator line of spaces", "1\n" + t1 + "a\n   \n2\n" + t2 + "b\n"},
      {"blank line inside a cue's text", "1\n" + t1 + "first paragraph\n\nsecond paragraph\n\n2\n" + t2 + "b\n"},
      {"no blank line between cues", "1\n" + t1 + "a\n2\n" + t2 + "b\n"},
      {"CR LF throughout", replace_lf("1\n" + t1 + "a\nline two\n\n2\n" + t2 + "b\n", "\r\n")},
      {"byte-order mark", "\xEF\xBB\xBF" "1\n" + t1 + "a\n\n2\n" + t2 + "b\n"},
      {"byte-order mark without number", "\xEF\xBB\xBF" + t1 + "a\n"},
      {"cue numbers out of order", "7\n" + t1 + "a\n\n3\n" + t2 + "b\n"},
      {"arrow inside the text", "1\n" + t1 + "a --> b\n\n2\n" + t2 + "  indented  \n"},
      {"prose before the first cue", "Title\n\n1\n" + t1 + "a\n42\nmore\n"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "cues.srt";
    test::write_file(file, c.bytes);
    const auto expected = ffprobe_cues(file);
    // Without this, a failed ffprobe run and a parser that finds nothing would compare as equal.
    ASSERT_GE(expected.size(), 1u);
    std::vector<Cue> got;
    for (const auto& s : srt_ok(c.bytes)) {
      // Segments are numbered from 0 in order of output, whatever number the file gives the cue,
      // as in the sample that starts with 7 and then 3.
      EXPECT_EQ(s.idx, static_cast<int>(got.size()));
      got.push_back({std::llround(s.start_sec * 1000), std::llround(s.end_sec * 1000), s.text});
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SrtCues, CuesWithoutTextAndFilesWithoutCuesGiveNoSegments) {
  // The first cue has no text and the second only white space, including U+3000. The third becomes
  // segment 0, so skipped cues leave no gap in the numbering.
  const auto segs = srt_ok(
      "1\n00:00:01,000 --> 00:00:02,000\n\n"
      "2\n00:00:03,000  -->  00:00:04,000\n \u3000\n"
      "3\n00:00:05,000 --> 00:00:06,000\nkept\n");
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0], (ParsedSegment{0, 5.0, 6.0, "kept"}));
  EXPECT_TRUE(srt_ok("").empty());
  EXPECT_TRUE(srt_ok("Just a paragraph of prose.\n\nAnd another one.\n").empty());
}

TEST(SrtCues, ATimingSideThatIsNoTimestampFailsTheWholeParse) {
  // The third sample has a good cue before the bad one, and even that cue is not returned.
  // Settings after the end time, which the VTT parser accepts, make that side no timestamp here.
  for (const char* text : {"1\n00:00:01.000 --> 00:00:02.000\na\n",
                           "1\n00:00:01,000 --> 00:00:02,000 align:start\na\n",
                           "1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:0x,000 --> 00:00:04,000\nb\n",
                           "00:00:01.000 --> 00:00:02.000\nno number line\n"}) {
    const auto r = parse_srt_cues(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), "SRT 时间戳格式错误");
  }
}

TEST(VttCues, HeaderIdsSettingsNotesAndShortTimestamps) {
  // The NOTE block holds a line with an arrow, which would fail as a timing line if such blocks
  // were not skipped whole. The second cue leaves out the hours, and the last has a number as its
  // id.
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
  // A comma, a single millisecond digit, and seconds above 59 are refused in turn. The SRT parser
  // has no such range limit.
  for (const char* text : {"WEBVTT\n\n00:00:01,000 --> 00:00:02,000\nsrt style\n",
                           "WEBVTT\n\n00:00:01.0 --> 00:00:02.000\nshort ms\n",
                           "WEBVTT\n\n00:61.000 --> 00:62.000\nbad seconds\n"}) {
    const auto r = parse_vtt_cues(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), "VTT 时间戳格式错误");
  }
  // Lines of only white space separate cues like empty ones.
  const auto spaced = parse_vtt_cues("WEBVTT\n \n00:01.000 --> 00:02.000\na\n\t\n00:03.000 --> 00:04.000\nb\n");
  ASSERT_TRUE(spaced.has_value());
  ASSERT_EQ(spaced->size(), 2u);
  EXPECT_EQ((*spaced)[0].text, "a");
  EXPECT_EQ((*spaced)[1].text, "b");
  EXPECT_TRUE(parse_vtt_cues("WEBVTT\n")->empty());
  EXPECT_TRUE(parse_vtt_cues("")->empty());
  // A cue without a text line is no segment.
  EXPECT_TRUE(parse_vtt_cues("WEBVTT\n\n00:01.000 --> 00:02.000\n")->empty());
}

TEST(TextBlocks, ParagraphsGetEstimatedTimesLaidEndToEnd) {
  const auto segs = parse_text_blocks("  0123456789 \n\nabc\r\n\r\n\r\n\r\n第一行\n第二行\n\n \u3000 \n\n");
  // The paragraph of only white space yields no segment and takes up no time.
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].text, "0123456789");
  // Ten characters last 2.4 seconds, or 0.24 each. At that rate "abc" would last 0.72 seconds, but
  // it gets a full second.
  EXPECT_NEAR(segs[0].end_sec - segs[0].start_sec, 2.4, 1e-9);
  EXPECT_EQ(segs[1].text, "abc");
  EXPECT_DOUBLE_EQ(segs[1].start_sec, segs[0].end_sec);
  EXPECT_DOUBLE_EQ(segs[1].end_sec - segs[1].start_sec, 1.0);
  // Lines within a paragraph are joined by one space.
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
  // A name that only begins with a dot has no extension, while a trailing dot gives an empty one.
  // Invalid UTF-8 in the extension counts as none.
  EXPECT_EQ(source_extension(".srt"), std::nullopt);
  EXPECT_EQ(source_extension("noext"), std::nullopt);
  EXPECT_EQ(source_extension("trailing."), "");
  EXPECT_EQ(source_extension("bad.\xff"), std::nullopt);

  // Import treats every extension other than srt and vtt here as plain text, a missing one
  // included. The duplicate check below gives no format for those it doesn't know.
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
  // C4 opens a two-byte sequence in UTF-8, but E3 can't continue it, so the check fails at the
  // first character.
  test::write_file(dir / "gbk.txt", "\xc4\xe3\xba\xc3");
  EXPECT_EQ(read_transcript_text(dir / "ok.txt").value(), "你好");
  EXPECT_EQ(read_transcript_text(dir / "gbk.txt").error(), "读取文件失败: stream did not contain valid UTF-8");
  EXPECT_EQ(read_transcript_text(dir / "missing.txt").error(), "读取文件失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto::projects

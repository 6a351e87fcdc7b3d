/*
 * Turns the text of SRT, VTT or plain files into segments with times in seconds and indexes that
 * count up from 0. The format comes from the file extension, and `parse_transcript` sends the text
 * to the matching parser. Each parser first unifies line ends in a string of its own and then
 * works on views into it, so that string must outlive the views. SRT is searched by timing line,
 * VTT by block, and plain text gets made-up times from its length.
 */
#include "projects/transcript_parse.h"

#include "core/fs_util.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>

namespace velto::projects {

namespace {

// CR LF becomes LF; a CR elsewhere stays where it is.
std::string unify_line_ends(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only the CR directly before an LF is dropped, in a single pass: "a\r\r\nb" becomes "a\r\nb",
    // with the first CR kept.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Pieces between occurrences of LF LF, left to right; a trailing empty piece
// counts, and a run of three LFs leaves a piece that begins with LF.
std::vector<std::string_view> cut_blocks(std::string_view s) {
  std::vector<std::string_view> blocks;
  std::size_t pos = 0;
  for (;;) {
    const auto found = s.find("\n\n", pos);
    if (found == std::string_view::npos) break;
    blocks.push_back(s.substr(pos, found - pos));
    pos = found + 2;
  }
  // The remainder is added even when empty, so text without a double LF comes back as one block.
  // The views point into `s`.
  blocks.push_back(s.substr(pos));
  return blocks;
}

// Lines at LF; a final LF opens no empty last line.
std::vector<std::string_view> split_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  if (block.empty()) return lines;
  std::size_t pos = 0;
  for (;;) {
    const auto nl = block.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(block.substr(pos));
      break;
    }
    lines.push_back(block.substr(pos, nl - pos));
    pos = nl + 1;
    // Stops after a final LF: "a\n\nb\n" gives "a", "", "b". The blank line in the middle is kept,
    // because the SRT parser looks at it.
    if (pos == block.size()) break;
  }
  return lines;
}

// Returns one piece more than there are separators, empty pieces included, so callers test for an
// exact separator count by the size. `sep` must not be empty, or the position would never advance.
std::vector<std::string_view> split_all(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    const auto f = s.find(sep, pos);
    if (f == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, f - pos));
    pos = f + sep.size();
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point literal: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent. No "inf" or "nan".
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::size_t digits = i - int_start;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while a lone
    // "." does not.
    digits += i - frac_start;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return std::nullopt;
  }
  // The whole view must be used up, so "12abc" and "5 " are refused; callers trim beforehand where
  // spaces are allowed.
  if (i != s.size()) return std::nullopt;
  std::string_view body = s;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);  // from_chars takes no '+'
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Out of range (1e400) is no usable time either.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Unlike `parse_decimal` it takes no sign, point or exponent. The length limits include leading
// zeros: with 2 and 2, "05" gives 5 but "5" is refused.
std::optional<int> fixed_digits(std::string_view s, std::size_t min_len, std::size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    // Tested after each digit, so `v` cannot overflow and the result fits an int.
    if (v > 1'000'000'000) return std::nullopt;
  }
  return static_cast<int>(v);
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool is_blank_line(std::string_view line) { return text::trim(line).empty(); }

// Only a whole number (the cue counter), white space around it allowed.
bool is_cue_number(std::string_view line) {
  const auto t = text::trim(line);
  // `all_of` is true for an empty range, so without the first test a blank line would pass as a
  // cue number.
  return !t.empty() && std::all_of(t.begin(), t.end(), is_digit);
}

// Two SRT timestamps joined by "-->", blanks around the arrow optional.
std::optional<std::pair<double, double>> read_timing_line(std::string_view line) {
  const auto sides = split_all(text::trim(line), "-->");
  // Two pieces mean exactly one arrow. Both sides must then be complete timestamps, so a line with
  // further text after the end time is not a timing line.
  if (sides.size() != 2) return std::nullopt;
  const auto start = parse_srt_timestamp(sides[0]);
  const auto end = parse_srt_timestamp(sides[1]);
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

bool starts_with_keyword(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return false;
  // The word must end the line or be followed by a blank, so a line starting with "NOTES" is not
  // taken for a "NOTE" block.
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

}  // namespace

// The part after the comma is a count of milliseconds, not a decimal fraction: "00:01:02,500"
// gives 60 + 2 + 0.5 = 62.5, and "0:1:2,5" gives 62.005. Digit counts and ranges are not checked,
// so loosely written files still load.
std::optional<double> parse_srt_timestamp(std::string_view text) {
  const auto pieces = split_all(text::trim(text), ":");
  if (pieces.size() != 3) return std::nullopt;
  const auto sec_ms = split_all(pieces[2], ",");
  if (sec_ms.size() != 2) return std::nullopt;
  const auto h = parse_decimal(pieces[0]);
  const auto m = parse_decimal(pieces[1]);
  const auto s = parse_decimal(sec_ms[0]);
  const auto ms = parse_decimal(sec_ms[1]);
  if (!h || !m || !s || !ms) return std::nullopt;
  return *h * 3600.0 + *m * 60.0 + *s + *ms / 1000.0;
}

// Stricter than the SRT form: two digits each for minutes and seconds, up to 59, and three for
// milliseconds. Hours may be absent, so "01:02.500" gives 62.5 while "1:02.5" is refused.
std::optional<double> parse_vtt_timestamp(std::string_view text) {
  const auto pieces = split_all(text::trim(text), ":");
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  const auto sec_ms = split_all(pieces.back(), ".");
  if (sec_ms.size() != 2) return std::nullopt;
  int hours = 0;
  if (pieces.size() == 3) {
    const auto h = fixed_digits(pieces[0], 1, 9);
    if (!h) return std::nullopt;
    hours = *h;
  }
  // Counted from the back, so the index finds the minutes with or without hours in front.
  const auto m = fixed_digits(pieces[pieces.size() - 2], 2, 2);
  const auto s = fixed_digits(sec_ms[0], 2, 2);
  const auto ms = fixed_digits(sec_ms[1], 3, 3);
  if (!m || !s || !ms || *m > 59 || *s > 59) return std::nullopt;
  return hours * 3600.0 + *m * 60.0 + *s + *ms / 1000.0;
}

std::expected<std::vector<ParsedSegment>, std::string> parse_srt_cues(std::string_view input) {
  std::string text = unify_line_ends(input);
  // The mark has to go before the lines are read, or it would stick to the first one and stop it
  // from being recognised as a number or timing line.
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  const auto lines = split_lines(text);
  const std::size_t n = lines.size();

  // Cues are found by their timing lines, wherever blank lines fall. A line
  // where a timing line belongs (the first of a block, or right after a
  // block's number line) that has one " --> " between two non-timestamps
  // fails the file: the user is told rather than left with lost cues.
  std::vector<std::size_t> timing_lines;
  // Runs in step with `timing_lines`: entry k holds the start and end read from line
  // `timing_lines[k]`.
  std::vector<std::pair<double, double>> times;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_blank_line(lines[i])) continue;
    if (auto t = read_timing_line(lines[i])) {
      timing_lines.push_back(i);
      times.push_back(*t);
      continue;
    }
    // These two positions are the only ones where a bad arrow line is an error. Elsewhere, as in
    // the second text line of a cue, "a --> b" is kept as spoken text.
    const bool block_start = i == 0 || is_blank_line(lines[i - 1]);
    const bool after_block_number =
        i > 0 && is_cue_number(lines[i - 1]) && (i == 1 || is_blank_line(lines[i - 2]));
    if ((block_start || after_block_number) && split_all(lines[i], " --> ").size() == 2) {
      return std::unexpected(std::string(kSrtTimestampError));
    }
  }

  std::vector<ParsedSegment> out;
  for (std::size_t k = 0; k < timing_lines.size(); ++k) {
    std::size_t end = k + 1 < timing_lines.size() ? timing_lines[k + 1] : n;
    // The next cue's number line is not this cue's text.
    if (k + 1 < timing_lines.size() && end > timing_lines[k] + 1 && is_cue_number(lines[end - 1])) --end;
    std::string body;
    for (std::size_t i = timing_lines[k] + 1; i < end; ++i) {
      if (is_blank_line(lines[i])) continue;  // blank runs inside collapse to one break, ends drop
      if (!body.empty()) body.push_back('\n');
      body.append(lines[i]);
    }
    if (body.empty()) continue;  // a cue without text is no segment
    // The index is the number of segments kept so far, so skipped cues leave no gaps.
    out.push_back({static_cast<std::int32_t>(out.size()), times[k].first, times[k].second, std::move(body)});
  }
  return out;
}

std::expected<std::vector<ParsedSegment>, std::string> parse_vtt_cues(std::string_view input) {
  std::string text = unify_line_ends(input);
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  // Blocks are runs of lines that are not blank.
  std::vector<std::vector<std::string_view>> blocks;
  // Tells whether the last line belonged to a block, so several blank lines in a row do not
  // produce empty blocks. Each block has at least one line, which makes `lines[0]` valid below.
  bool open = false;
  for (const auto line : split_lines(text)) {
    if (is_blank_line(line)) {
      open = false;
      continue;
    }
    if (!open) blocks.emplace_back();
    open = true;
    blocks.back().push_back(line);
  }
  std::vector<ParsedSegment> out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& lines = blocks[b];
    // Drops the whole first block, including header lines under the keyword. A file without the
    // header is not refused; its first block is treated like the others.
    if (b == 0 && starts_with_keyword(lines[0], "WEBVTT")) continue;
    if (starts_with_keyword(lines[0], "NOTE") || starts_with_keyword(lines[0], "STYLE") ||
        starts_with_keyword(lines[0], "REGION")) {
      continue;
    }
    std::size_t timing = 0;
    if (lines[0].find("-->") == std::string_view::npos) {
      // A block with no arrow in its first two lines is passed over silently, while a block with
      // an arrow and a bad time fails the file below.
      if (lines.size() < 2 || lines[1].find("-->") == std::string_view::npos) continue;
      timing = 1;  // the first line is the cue id
    }
    if (timing + 1 >= lines.size()) continue;  // no text line
    const std::string_view line = lines[timing];
    const auto arrow = line.find("-->");
    const auto start = parse_vtt_timestamp(line.substr(0, arrow));
    std::string_view rest = text::trim_start(line.substr(arrow + 3));
    // For "00:01.000 --> 00:02.500 align:start" the end text stops at the blank, giving 1.0 and
    // 2.5. Without settings `gap` is npos and `substr` takes the whole rest.
    const auto gap = rest.find_first_of(" \t");
    const auto end = parse_vtt_timestamp(rest.substr(0, gap));  // cue settings follow the gap
    if (!start || !end) return std::unexpected(std::string(kVttTimestampError));
    out.push_back({static_cast<std::int32_t>(out.size()), *start, *end, join_lines(lines, timing + 1)});
  }
  return out;
}

std::vector<ParsedSegment> parse_text_blocks(std::string_view input) {
  const std::string text = unify_line_ends(input);
  std::vector<ParsedSegment> out;
  double cursor = 0.0;
  for (const auto block : cut_blocks(text)) {
    const std::string_view trimmed = text::trim(block);
    if (trimmed.empty()) continue;
    std::string body(trimmed);
    std::replace(body.begin(), body.end(), '\n', ' ');
    const double n = static_cast<double>(text::char_count(body));
    // The length sets the duration, with a floor of one second. A block of 25 characters runs from
    // 0.0 to about 6.0; a following one of 2 characters works out at 0.48, is raised to 1.0 and
    // ends at about 7.0. Each segment starts where the last one ended.
    const double duration = std::max(n / 4.166666666666667, 1.0);
    out.push_back({static_cast<std::int32_t>(out.size()), cursor, cursor + duration, std::move(body)});
    cursor += duration;
  }
  return out;
}

std::optional<std::string> source_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".srt" has no extension. "talk.SRT" gives "srt", and
  // "talk." gives an empty string rather than no value.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return std::nullopt;
  return text::ascii_lower(std::move(ext));
}

TranscriptFormat import_transcript_format(const std::filesystem::path& path) {
  // Unknown extensions end up as plain text here, as does a missing one;
  // `duplicate_check_transcript_format` answers no value for both instead.
  const auto ext = source_extension(path).value_or("txt");
  if (ext == "srt") return TranscriptFormat::kSrt;
  if (ext == "vtt") return TranscriptFormat::kVtt;
  return TranscriptFormat::kText;
}

std::optional<TranscriptFormat> duplicate_check_transcript_format(const std::filesystem::path& path) {
  const auto ext = source_extension(path);
  if (!ext) return std::nullopt;
  if (*ext == "srt") return TranscriptFormat::kSrt;
  if (*ext == "vtt") return TranscriptFormat::kVtt;
  if (*ext == "txt") return TranscriptFormat::kText;
  return std::nullopt;
}

std::expected<std::vector<ParsedSegment>, std::string> parse_transcript(TranscriptFormat format,
                                                                         std::string_view text) {
  switch (format) {
    case TranscriptFormat::kSrt:
      return parse_srt_cues(text);
    case TranscriptFormat::kVtt:
      return parse_vtt_cues(text);
    case TranscriptFormat::kText:
      // Leaves the switch for the plain-text parser, which has no error case: blank input simply
      // gives an empty list.
      break;
  }
  return parse_text_blocks(text);
}

std::expected<std::string, std::string> read_transcript_text(const std::filesystem::path& path) {
  auto body = core::read_regular_file(path, kTranscriptMaxBytes);
  if (!body) return std::unexpected("读取文件失败: " + core::io_error_text(body.error()));
  // The whole text is checked once here, ahead of parsing, so an invalid byte anywhere refuses the
  // file.
  if (!text::is_valid_utf8(*body)) return std::unexpected(std::string("读取文件失败: stream did not contain valid UTF-8"));
  return std::move(*body);
}

}  // namespace velto::projects

#pragma once
// Transcript files turned into timed segments: SRT cues, WebVTT cues and
// plain-text paragraphs. Pure functions over text already in memory; reading
// the file and choosing the parser by extension are helpers here as well.
//
// Line ends: a line ends at LF, with an optional CR right before it, so CR LF
// files cut into the same blocks and lines as LF files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

// One parsed segment; `idx` is its 0-based position in the list. The
// importers add the remaining segment fields (a fresh uid, the defaults).
struct ParsedSegment {
  std::int32_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;

  bool operator==(const ParsedSegment&) const = default;
};

inline constexpr std::string_view kSrtTimestampError = "SRT 时间戳格式错误";
inline constexpr std::string_view kVttTimestampError = "VTT 时间戳格式错误";

// "HH:MM:SS,mmm": three ":" pieces, the last split once at ","; each part a
// decimal number (sign, fraction, exponent allowed, no range limits). The
// millisecond part counts milliseconds: 00:00:01,5 is 1.005 s.
std::optional<double> parse_srt_timestamp(std::string_view text);

// "HH:MM:SS.mmm" or "MM:SS.mmm" (hours one or more digits, minutes and
// seconds two digits below 60, milliseconds three digits).
std::optional<double> parse_vtt_timestamp(std::string_view text);

// Cues found by their timing lines ("start --> end", blanks around the arrow
// optional); a whole number right before a timing line is the cue's number.
// A cue's text runs to the next cue; lines of only white space are blank,
// blank lines at its ends drop and a blank run inside becomes one break. A
// cue without text is no segment. A line where a timing line belongs (a
// block's first line, or the one after a block's number line) with one
// " --> " between non-timestamps fails the whole parse with
// kSrtTimestampError. File order is kept.
std::expected<std::vector<ParsedSegment>, std::string> parse_srt_cues(std::string_view text);

// WebVTT (lines of only white space are blank): the WEBVTT header block, NOTE/STYLE/REGION blocks are skipped; a cue
// is an optional id line, the timing line (cue settings after the end time
// ignored) and at least one text line. A bad timestamp fails with
// kVttTimestampError.
std::expected<std::vector<ParsedSegment>, std::string> parse_vtt_cues(std::string_view text);

// Paragraphs separated by an empty line; each trimmed, its line breaks turned
// into spaces, and given max(chars / (25/6), 1) seconds, laid end to end.
std::vector<ParsedSegment> parse_text_blocks(std::string_view text);

enum class TranscriptFormat { kText, kSrt, kVtt };

// The final component's text after its last "." (a leading dot is no
// extension), ASCII lower-cased; none when there is no extension or it is not
// valid UTF-8. A trailing dot gives the empty extension.
std::optional<std::string> source_extension(const std::filesystem::path& path);

// Imports: "srt" and "vtt" are cues, everything else plain text.
TranscriptFormat import_transcript_format(const std::filesystem::path& path);
// Duplicate check: only "srt", "vtt" and "txt" have a segment form.
std::optional<TranscriptFormat> duplicate_check_transcript_format(const std::filesystem::path& path);

std::expected<std::vector<ParsedSegment>, std::string> parse_transcript(TranscriptFormat format,
                                                                         std::string_view text);

// The whole file as UTF-8 text; failures read "读取文件失败: {}" (invalid
// UTF-8 gives "stream did not contain valid UTF-8").
// A picked transcript must be a regular file of at most this size:
// "读取文件失败: 文件超过读取上限" (or "…不是普通文件").
inline constexpr std::uint64_t kTranscriptMaxBytes = 64ull << 20;
std::expected<std::string, std::string> read_transcript_text(const std::filesystem::path& path);

}  // namespace velto::projects

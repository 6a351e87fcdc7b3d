#pragma once
// One timed segment of a transcript: the record, its JSON form in both
// directions, the mapping from a `segments` row, and the uid rule that gives
// every stored segment its identity.
#include "core/json.h"
#include "core/json_reader.h"
#include "core/json_struct.h"
#include "core/sqlite.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

inline constexpr std::string_view kDefaultTextStage = "auto_transcribe";

struct SegmentDto {
  std::optional<std::string> uid;
  std::int32_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;
  std::optional<double> confidence;
  bool low_confidence = false;
  std::optional<std::string> detail;
  std::optional<std::string> kind;
  std::string text_stage{kDefaultTextStage};
  std::optional<std::string> finalize_via;
  std::optional<std::string> annotation;
  bool frozen = false;

  bool operator==(const SegmentDto&) const = default;
};

// A segment's values as views: into a SegmentDto, or into the current row
// of a statement (valid until it steps again). The large replies and the
// snapshots are written from these without building records first.
struct SegmentView {
  std::optional<std::string_view> uid;
  std::int32_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string_view text;
  std::optional<double> confidence;
  bool low_confidence = false;
  std::optional<std::string_view> detail;
  std::optional<std::string_view> kind;
  std::string_view text_stage;
  std::optional<std::string_view> finalize_via;
  std::optional<std::string_view> annotation;
  bool frozen = false;
  bool utf8_checked = false;  // every text already known to be valid UTF-8
};
SegmentView view_of(const SegmentDto& s);

// JSON form: thirteen keys in declaration order; `finalize_via` and
// `annotation` left out when absent, other absent values and non-finite
// floats written as null.
OJson to_json(const SegmentDto& s);
// The same form appended as compact text (snapshots and large replies).
void append_json(std::string& out, const SegmentView& s);
void append_json(std::string& out, const SegmentDto& s);
// The list as a JSON array appended to `out`.
void append_segments_json(std::string& out, const std::vector<SegmentDto>& list);
std::string segments_to_json_text(const std::vector<SegmentDto>& list);

// Reads a stored JSON array of segments (a snapshot); a known key repeated
// in one segment object is an error, as are the reader's own type errors.
std::expected<std::vector<SegmentDto>, std::string> parse_segment_list_json(std::string_view text);

// A row with the columns uid, idx, start_sec, end_sec, text, confidence,
// low_confidence, detail, kind, text_stage, finalize_via, annotation, frozen
// in that order. A NULL uid, an idx outside 32 bits and other type
// mismatches throw db::SqlError.
SegmentDto segment_from_row(const db::Statement& st);
// The same segment as views into the row.
SegmentView segment_view_from_row(const db::Statement& st);

// The trimmed uid when it is not blank, else a fresh UUID v4.
std::string ensure_segment_uid(const std::optional<std::string>& uid);

}  // namespace velto::projects

namespace velto::core::jr {
// Read and written by hand, in one pass each: segment lists are the largest
// documents of the system.
template <>
struct Reader<projects::SegmentDto> {
  static projects::SegmentDto read(const Json& v);
  // A parsed document's segment: a field given twice is refused.
  static projects::SegmentDto read(const OJson& v);
};
template <>
struct Writer<projects::SegmentDto> {
  static OJson write(const projects::SegmentDto& s) { return projects::to_json(s); }
};
}  // namespace velto::core::jr

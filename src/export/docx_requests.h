#pragma once
// Request structures of the Word export: the delivery time blocks, the
// optional arguments as the command receives them and after their
// normalisation, and the export request the writer takes.
#include "core/json_struct.h"
#include "projects/segment.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velto::exporter {

// One element of `deliveryTimeBlocks` of export_docx.
struct DocxDeliveryTimeBlockDto {
  double start_sec = 0;
  double end_sec = 0;
  std::size_t unit_count = 0;
};
constexpr auto json_struct(core::jr::Tag<DocxDeliveryTimeBlockDto>) {
  using S = DocxDeliveryTimeBlockDto;
  namespace jr = core::jr;
  return jr::describe<S>("DocxDeliveryTimeBlockDto", jr::UnknownKeys::kIgnore, jr::required<&S::start_sec>("startSec"),
                         jr::required<&S::end_sec>("endSec"), jr::required<&S::unit_count, jr::Usize>("unitCount"));
}

// The optional arguments as decoded (absent or null: nothing).
// `polishBeforeLines` is the transcript's lines as a list, beside the
// joined text older callers send: a line's own characters can never cut it.
struct DocxExportArgs {
  std::optional<std::string> export_meta_line;
  std::optional<std::vector<std::string>> appendix_lines;
  std::optional<std::vector<std::string>> polished_paragraphs;
  std::optional<std::string> polish_before_joined;
  std::optional<std::vector<std::string>> polish_before_lines;
  std::optional<std::vector<std::string>> polish_corrected_lines;
  std::optional<bool> polish_track_changes;
  std::optional<std::string> polish_track_author;
  std::optional<std::vector<DocxDeliveryTimeBlockDto>> delivery_time_blocks;
  std::optional<std::string> recording_file_name;
  std::optional<std::string> footer_transcriber_name;
  std::optional<std::string> footer_transcribed_at;
};

// The same after normalisation: blank texts and empty lists dropped, kept
// texts untrimmed, unusable time blocks filtered out.
struct DocxExportOptions {
  std::optional<std::string> export_meta_line;
  std::vector<std::string> appendix_lines;
  std::optional<std::vector<std::string>> polished_paragraphs;  // never empty
  std::optional<std::string> polish_before_joined;
  std::optional<std::vector<std::string>> polish_before_lines;     // never empty
  std::optional<std::vector<std::string>> polish_corrected_lines;  // never empty
  bool polish_track_changes = false;
  std::optional<std::string> polish_track_author;
  std::vector<DocxDeliveryTimeBlockDto> delivery_time_blocks;
  std::optional<std::string> recording_file_name;
  std::optional<std::string> footer_transcriber_name;
  std::optional<std::string> footer_transcribed_at;
};

enum class ExportMode { kVerbatim, kLecture, kClean };

struct DocxExportRequest {
  std::string title;
  ExportMode mode = ExportMode::kVerbatim;
  std::vector<projects::SegmentDto> segments;
  DocxExportOptions options;
};

// "clean" and "lecture" (after trimming, case-sensitive); anything else is verbatim.
ExportMode parse_export_mode(std::string_view value);
DocxExportOptions normalize_docx_options(DocxExportArgs args);

}  // namespace velto::exporter

/*
 * Turns the optional arguments of an export call into the form the writer takes, and the mode word
 * into an enum value. Blank texts and empty lists become absent here, so later code can test
 * presence alone for those fields.
 */
#include "export/docx_requests.h"

#include "core/text.h"

#include <cmath>

namespace velto::exporter {

namespace {

std::optional<std::string> unless_blank(std::optional<std::string> s) {
  if (s && text::trim(*s).empty()) return std::nullopt;
  return s;
}

std::optional<std::vector<std::string>> unless_empty(std::optional<std::vector<std::string>> list) {
  if (list && list->empty()) return std::nullopt;
  return list;
}

}  // namespace

ExportMode parse_export_mode(std::string_view value) {
  const std::string_view v = text::trim(value);
  if (v == "clean") return ExportMode::kClean;
  if (v == "lecture") return ExportMode::kLecture;
  return ExportMode::kVerbatim;
}

DocxExportOptions normalize_docx_options(DocxExportArgs a) {
  DocxExportOptions o;
  o.export_meta_line = unless_blank(std::move(a.export_meta_line));
  // An absent list and an empty one end up alike, as an empty vector.
  o.appendix_lines = std::move(a.appendix_lines).value_or(std::vector<std::string>{});
  o.polished_paragraphs = unless_empty(std::move(a.polished_paragraphs));
  o.polish_before_joined = unless_blank(std::move(a.polish_before_joined));
  o.polish_before_lines = unless_empty(std::move(a.polish_before_lines));
  o.polish_corrected_lines = unless_empty(std::move(a.polish_corrected_lines));
  o.polish_track_changes = a.polish_track_changes.value_or(false);
  o.polish_track_author = unless_blank(std::move(a.polish_track_author));
  if (a.delivery_time_blocks) {
    for (const auto& b : *a.delivery_time_blocks) {
      // Finite times and a nonzero count are the whole test; one NaN or infinite bound drops the
      // block, and kept blocks stay in their incoming order.
      if (std::isfinite(b.start_sec) && std::isfinite(b.end_sec) && b.unit_count != 0) o.delivery_time_blocks.push_back(b);
    }
  }
  // These three skip the blank test, so an empty string stays present and differs from an absent
  // one.
  o.recording_file_name = std::move(a.recording_file_name);
  o.footer_transcriber_name = std::move(a.footer_transcriber_name);
  o.footer_transcribed_at = std::move(a.footer_transcribed_at);
  return o;
}

}  // namespace velto::exporter

/*
 * Turns a report into indented file text and back; a ReadError thrown while parsing becomes the
 * error string, other exceptions pass through.
 */
#include "settings/quality_report.h"

namespace velto::settings {

std::string quality_report_file_text(const QualityEvalReport& report) { return to_indented(to_json(report)); }

std::expected<QualityEvalReport, std::string> parse_quality_report(std::string_view text) {
  try {
    return core::jr::read_document<QualityEvalReport>(text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace velto::settings

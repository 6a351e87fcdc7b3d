#include "settings/quality_report.h"

namespace velto::settings {

OJson to_json(const QualityEvalReportItem& item) {
  OJson j;
  j["id"] = item.id;
  j["category"] = value_or_null(item.category);
  j["cerChars"] = value_or_null(item.cer_chars);
  j["termHitRate"] = value_or_null(item.term_hit_rate);
  j["lowConfidenceRatio"] = value_or_null(item.low_confidence_ratio);
  j["engine"] = value_or_null(item.engine);
  j["error"] = value_or_null(item.error);
  j["skipped"] = value_or_null(item.skipped);
  return j;
}

OJson to_json(const QualityEvalReport& report) {
  OJson j;
  j["schemaVersion"] = report.schema_version;
  j["manifest"] = report.manifest;
  j["asrBase"] = report.asr_base;
  j["hotwordsMode"] = value_or_null(report.hotwords_mode);
  j["hotwordsAb"] = value_or_null(report.hotwords_ab);
  j["filterId"] = value_or_null(report.filter_id);
  j["finishedAtMs"] = value_or_null(report.finished_at_ms);
  j["exitCode"] = value_or_null(report.exit_code);
  OJson items = OJson::array();
  for (const auto& item : report.items) items.push_back(to_json(item));
  j["items"] = std::move(items);
  return j;
}

std::string quality_report_file_text(const QualityEvalReport& report) { return to_indented(to_json(report)); }

std::expected<QualityEvalReport, std::string> parse_quality_report(std::string_view text) {
  try {
    return core::jr::read_document<QualityEvalReport>(text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(std::string(e.what()));
  }
}

OJson to_json(const QualityEvalRunResult& r) {
  OJson j;
  j["report"] = to_json(r.report);
  j["hadErrors"] = r.had_errors;
  j["reportPath"] = r.report_path;
  return j;
}

}  // namespace velto::settings

#pragma once
// Quality-evaluation reports: the record, its compact JSON (command replies)
// and indented JSON (report files), and its reader. A report is read straight
// from its text: members in document order, each also under its snake_case
// name, a member given twice (also once under each name) refused.
#include "core/json_struct.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::settings {

// Records below are written through their descriptor tables.
using core::jr::to_json;

struct QualityEvalReportItem {
  std::string id;
  std::optional<std::string> category;
  std::optional<double> cer_chars;
  std::optional<double> term_hit_rate;
  std::optional<double> low_confidence_ratio;
  std::optional<std::string> engine;
  std::optional<std::string> error;
  std::optional<std::string> skipped;
};
constexpr auto json_struct(core::jr::Tag<QualityEvalReportItem>) {
  using S = QualityEvalReportItem;
  namespace jr = core::jr;
  return jr::describe<S>("QualityEvalReportItem", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::optional<&S::category>("category"), jr::optional<&S::cer_chars>("cerChars", "cer_chars"),
                         jr::optional<&S::term_hit_rate>("termHitRate", "term_hit_rate"),
                         jr::optional<&S::low_confidence_ratio>("lowConfidenceRatio", "low_confidence_ratio"),
                         jr::optional<&S::engine>("engine"), jr::optional<&S::error>("error"),
                         jr::optional<&S::skipped>("skipped"));
}

struct QualityEvalReport {
  std::string schema_version;
  std::string manifest;
  std::string asr_base;
  std::optional<std::string> hotwords_mode;
  std::optional<bool> hotwords_ab;
  std::optional<std::string> filter_id;
  std::optional<std::int64_t> finished_at_ms;
  std::optional<std::int32_t> exit_code;
  std::vector<QualityEvalReportItem> items;
};
constexpr auto json_struct(core::jr::Tag<QualityEvalReport>) {
  using S = QualityEvalReport;
  namespace jr = core::jr;
  return jr::describe<S>("QualityEvalReport", jr::UnknownKeys::kIgnore,
                         jr::required<&S::schema_version>("schemaVersion", "schema_version"),
                         jr::required<&S::manifest>("manifest"), jr::required<&S::asr_base>("asrBase", "asr_base"),
                         jr::optional<&S::hotwords_mode>("hotwordsMode", "hotwords_mode"),
                         jr::optional<&S::hotwords_ab>("hotwordsAb", "hotwords_ab"),
                         jr::optional<&S::filter_id>("filterId", "filter_id"),
                         jr::optional<&S::finished_at_ms>("finishedAtMs", "finished_at_ms"),
                         jr::optional<&S::exit_code>("exitCode", "exit_code"), jr::required<&S::items>("items"));
}

// The report is written by the tables above: every key, camelCase, unset
// values and non-finite rates as null.

// The text of a report file: indented by two spaces, no final line break.
std::string quality_report_file_text(const QualityEvalReport& report);
// Reads a report file's text; the error is the reader's text (a syntax error
// names line and column) for the caller to wrap.
std::expected<QualityEvalReport, std::string> parse_quality_report(std::string_view text);

// `args` of quality_run_eval. The command reads an absent or null `args` as
// these defaults: `c.opt<QualityRunEvalArgs>("args").value_or(QualityRunEvalArgs{})`.
struct QualityRunEvalArgs {
  std::optional<std::string> filter_id;
  std::string hotwords_mode = "manifest";  // absent gives "manifest"; null refused
};
constexpr auto json_struct(core::jr::Tag<QualityRunEvalArgs>) {
  using S = QualityRunEvalArgs;
  namespace jr = core::jr;
  return jr::describe<S>("QualityRunEvalArgs", jr::UnknownKeys::kIgnore, jr::optional<&S::filter_id>("filterId"),
                         jr::with_default<&S::hotwords_mode>("hotwordsMode"));
}

struct QualityEvalRunResult {
  QualityEvalReport report;
  bool had_errors = false;
  std::string report_path;
};
constexpr auto json_struct(core::jr::Tag<QualityEvalRunResult>) {
  using S = QualityEvalRunResult;
  namespace jr = core::jr;
  return jr::describe<S>("QualityEvalRunResult", jr::UnknownKeys::kIgnore, jr::required<&S::report>("report"),
                         jr::required<&S::had_errors>("hadErrors"), jr::required<&S::report_path>("reportPath"));
}

}  // namespace velto::settings

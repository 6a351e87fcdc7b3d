#pragma once
// Quality evaluation: the development evaluation script run against the
// local companion, and the three report files kept under quality/ in the
// data root (the latest, a copy of the one before it, a baseline).
#include "settings/quality_report.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::settings {

inline constexpr std::string_view kQualityAsrBase = "http://127.0.0.1:8741";

std::filesystem::path last_report_path(const std::filesystem::path& data_root);
std::filesystem::path previous_report_path(const std::filesystem::path& data_root);
std::filesystem::path baseline_report_path(const std::filesystem::path& data_root);

// A report file read and checked (schemaVersion "1", at least one item).
// A report file must be a regular file of at most this size:
// "读取评测报告失败: 文件超过读取上限" (or "…不是普通文件").
inline constexpr std::uint64_t kEvalReportMaxBytes = 32ull << 20;
std::expected<QualityEvalReport, std::string> read_eval_report_file(const std::filesystem::path& path);
// Creates the folder and replaces the file with the report's written form.
std::expected<void, std::string> write_eval_report(const std::filesystem::path& path, const QualityEvalReport& report);
// Byte copy; a missing source is no failure and copies nothing.
std::expected<void, std::string> copy_report_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The hot-word mode trimmed, when it is "manifest", "on" or "off".
std::expected<std::string, std::string> checked_hotwords_mode(std::string_view mode);

// One evaluation run with the script of `repo_root` (nothing: no source
// tree); blocks for as long as the script runs.
std::expected<QualityEvalRunResult, std::string> run_quality_eval_blocking(
    const std::filesystem::path& data_root, const std::optional<std::filesystem::path>& repo_root,
    const std::optional<std::string>& filter_id, std::string_view hotwords_mode);

// The stored report, or nothing when its file does not exist.
std::expected<std::optional<QualityEvalReport>, std::string> stored_report(const std::filesystem::path& path);
// Replaces the latest report with a report file chosen by the user.
std::expected<QualityEvalReport, std::string> import_eval_report(const std::filesystem::path& data_root,
                                                                  const std::filesystem::path& chosen);
std::expected<void, std::string> set_baseline_from_last(const std::filesystem::path& data_root);

}  // namespace velto::settings

#pragma once
// The diagnostics bundle: one ZIP of plain-text reports (build, environment,
// runtime and companion state, database counts), a sanitised database copy,
// the newest edit-log rows, redacted log tails and the last transcription
// timeline. Never a transcript, a name or a key.
#include "settings/diagnostic_sources.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velto::settings {

inline constexpr std::uintmax_t kDiagnosticDbMaxBytes = 5'242'880;
inline constexpr std::size_t kLogTailBytes = 262'144;
inline constexpr std::size_t kPeakCountCap = 50'000;

// Builds the bundle in memory and moves it onto `target` (replacing a file
// there) only when complete; a failure leaves the target as it was and no
// temporary file behind.
std::expected<void, std::string> write_diagnostic_bundle(const DiagnosticSources& sources,
                                                         const std::filesystem::path& data_root,
                                                         const std::filesystem::path& db_path,
                                                         const std::filesystem::path& target);

// The text of "project-summary.txt": counts only, read-only.
std::string diagnostic_db_summary(const std::filesystem::path& db_path, const std::filesystem::path& data_root);

// Waveform peak files (*.dat) under projects/, or ">=50000".
std::string count_peak_dat_files(const std::filesystem::path& data_root);

// The last 256 KiB of a log file as UTF-8 (invalid bytes replaced); a cut
// file loses its first, partial line.
std::expected<std::string, std::error_code> read_log_tail(const std::filesystem::path& path);

// The start-up bundle of automated runs: on a thread of its own, waits
// `delay`, writes the bundle to `target` and logs the outcome to the desktop
// log of `data_root`. Runs once; nothing waits for it.
void start_automation_diagnostic_zip_task(DiagnosticSources sources, std::filesystem::path data_root,
                                          std::filesystem::path db_path, std::filesystem::path target,
                                          std::chrono::milliseconds delay);

// The temporary name the bundle is written under before it is moved:
// the target with its extension replaced by "zip.part", plus a unique
// suffix added when it is created.
std::filesystem::path diagnostic_part_stem(const std::filesystem::path& target);

}  // namespace velto::settings

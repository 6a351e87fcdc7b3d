/*
 * Each helper builds an argument list, runs a command-line tool through core::run_process and
 * turns its exit code and captured output into something a test can check. make_tone produces an
 * input file, and the others examine a file by path. make_tone reports trouble as a gtest failure,
 * while the others hand it back as nullopt, false or an empty string.
 */
#pragma once
// Test recordings made with `ffmpeg -f lavfi`, and checks through ffprobe.
#include "core/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

// A sine tone; bit-exact output keeps WAV headers at the canonical 44 bytes.
inline void make_tone(const std::filesystem::path& out, double seconds, int channels = 1, int rate = 16000) {
  std::filesystem::create_directories(out.parent_path());
  core::ProcessOptions o;
  o.argv = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=" + std::to_string(seconds), "-ac", std::to_string(channels), "-ar",
            std::to_string(rate), "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1",
            out.string()};
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  // ASSERT_TRUE returns from this helper only, so the calling test runs on unless it checks for a
  // fatal failure itself.
  ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
}

inline std::optional<std::string> ffprobe_entry(const std::filesystem::path& file, const std::string& entry) {
  core::ProcessOptions o;
  o.argv = {"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1",
            file.string()};
  o.timeout = std::chrono::seconds(30);
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) return std::nullopt;
  // The tool ends its value with a line break, so "16000\n" has to become "16000" before a test
  // compares it.
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::optional<double> ffprobe_duration(const std::filesystem::path& file) {
  auto s = ffprobe_entry(file, "format=duration");
  if (!s) return std::nullopt;
  // std::stod throws on text that does not start with a number, such as "N/A" or an empty string.
  try {
    return std::stod(*s);
  } catch (...) {
    return std::nullopt;
  }
}

// The whole file decodes without an error message.
inline bool decodes_cleanly(const std::filesystem::path& file) {
  core::ProcessOptions o;
  o.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-f", "null", "-"};
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  // ffmpeg can report decoding errors and still exit with 0, so the error output must be empty
  // too.
  return r && r->exit_code == 0 && r->err.empty();
}

inline std::string sha256sum_of(const std::filesystem::path& file) {
  core::ProcessOptions o;
  o.argv = {"sha256sum", file.string()};
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) return "";
  // A SHA-256 digest prints as 64 hex digits, and the file name after it is cut off.
  return r->out.substr(0, 64);
}

}  // namespace velto::test

#pragma once
// How long a media file plays, asked of ffprobe. Never fails: every problem
// (no ffprobe, unreadable media, no number, the 30 s limit) gives no value.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velto::media {

inline constexpr std::chrono::seconds kDurationProbeTimeout{30};

// The ffprobe program: VELTO_FFPROBE when set, else the one shipped with the
// bundled companion in a resource folder, else "ffprobe" from PATH.
std::string ffprobe_path();

// ffprobe's output turned into a duration: trimmed, not "N/A", a decimal
// number that is finite and greater than 0.
std::optional<double> parse_ffprobe_duration(std::string_view output);

// Duration in seconds. A probe that passes its limit is killed and reaped.
// Answers are cached by (program, path, size, modification time), so the
// same unchanged file is probed once per process.
std::optional<double> probe_media_duration_sec(const std::filesystem::path& media);

// Durations by content: each distinct recording (named by the hash of its
// bytes) is probed once, and its copies reuse the answer. A probe that gives
// nothing is asked again for the next copy, unless `remember_misses`: one
// import, whose copies would only fail the same way, asks each content once.
// An empty key names no content: that file is probed on its own.
class DurationsByContent {
 public:
  using Probe = std::function<std::optional<double>(const std::filesystem::path&)>;
  explicit DurationsByContent(bool remember_misses = false) : remember_misses_(remember_misses) {}
  std::optional<double> of(const std::string& key, const std::filesystem::path& file, const Probe& probe);

 private:
  const bool remember_misses_;
  std::mutex mu_;
  std::map<std::string, std::optional<double>> known_;
};

}  // namespace velto::media

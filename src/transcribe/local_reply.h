#pragma once
// The companion's reply turned into segments and the run's warnings.
#include "core/json.h"
#include "projects/segment.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velto::transcribe {

inline constexpr std::string_view kLongAudioNote =
    "音频超过 30 分钟：本机转写可能耗时较久。请保持应用开启并避免同时占用大量内存；Apple Silicon "
    "侧车会在可用时自动使用 MPS（可用 VELTO_FUNASR_DEVICE=cpu 强制 CPU）。";
inline constexpr std::string_view kHotwordsTruncatedWarning = "hotwords_truncated_12k";

// One record per item in order, each with a new uid and idx = position;
// "segment N start_sec" / "segment N end_sec" for the first item without a
// numeric time (no records then).
std::expected<std::vector<projects::SegmentDto>, std::string> parse_local_asr_segments(const Json& items);

// Order: note, "hotwords_truncated_12k", the reply's warnings, the
// segmentation mode, the run's own warnings not yet present.
std::vector<std::string> merge_transcribe_warnings(std::vector<std::string> reply_warnings,
                                                   std::vector<std::string> run_warnings, bool hotwords_truncated,
                                                   const std::optional<std::string>& note,
                                                   const std::optional<std::string>& segmentation_mode);

}  // namespace velto::transcribe

#pragma once
// What a run does to every online transcript document before it reads the
// segments: re-cut long segments along the document's "timed_words", then
// give a document that still has at most one segment segments from its
// words or, failing that, sentences with proportionally shared times.
//
// The document (an OnlineTranscriptDocument) is a JSON object:
//   "schema_version" "1", "segments" [segment objects], "full_text",
//   "engine", "duration_sec" (number or null), "warnings" [texts], and
//   "timed_words" [{"text", "start_ms", "end_ms"}] when the vendor timed
//   its words. Only "segments" is changed here.
#include "core/json.h"
#include "stt/word_axis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::stt {

inline constexpr std::string_view kProportionalSegmentationCode = "online_segmentation_proportional";

struct TimedWordsRecut {
  bool replaced = false;
  std::size_t segments = 0;  // the count after the replacement
};

// DashScope documents ("dashscope:" engine ids) are re-cut under the Chinese
// preset; every other engine's segments stay.
TimedWordsRecut online_segments_from_timed_words(Json& document, std::string_view engine);

// Returns the warning codes for the run to add: none, or the proportional code.
std::vector<std::string> online_segments_normalize(Json& document, std::optional<double> media_duration_sec,
                                                   const WordAxisOptions& options);

}  // namespace velto::stt

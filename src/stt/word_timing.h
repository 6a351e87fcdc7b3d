#pragma once
// Vendor word lists read into TimedWord lists (whole milliseconds, trimmed
// text, blank words dropped, an end never before its start), and the
// transcript document of the engines that collect their segments themselves.
// Pure functions of JSON values: a key of the wrong type counts as missing,
// any JSON number reads as floating point, nothing fails.
#include "core/json.h"
#include "stt/word_axis.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::stt {

inline constexpr std::string_view kWholeTextFallbackWarning = "厂商未返回分句时间戳，已退化为单条语段。";

// "text" when the word has that key (whatever its type), else "word";
// trimmed when a string, else ""; then a non-empty "punctuation" appended.
std::string word_text_punctuation(const Json& word);
// The display texts of the words that are not blank, joined with nothing.
std::string join_word_texts(const Json& words);

// DashScope: "begin_time"/"end_time" in milliseconds; a word without
// "begin_time" starts at `fallback_begin_ms`.
std::vector<TimedWord> word_timing_begin_end(const Json& words, double fallback_begin_ms);
// OpenAI, Deepgram: "word", "start"/"end" in seconds.
std::vector<TimedWord> word_timing_seconds(const Json& words);
// AssemblyAI: "text", "start"/"end" in milliseconds.
std::vector<TimedWord> word_timing_milliseconds(const Json& words);
// AssemblyAI words grouped under the default word axis.
Json assemblyai_word_segments(const Json& words);

// The document {"schema_version", "segments", "full_text", "engine",
// "duration_sec", "warnings"}. With no segments and a full text that is not
// blank, one untimed whole-text segment over [0, duration] stands in and
// the fallback warning is appended to `warnings`.
Json vendor_result_to_segments(Json segments, const std::string& full_text, std::string_view engine,
                               std::optional<double> duration_sec, std::vector<std::string>& warnings);

}  // namespace velto::stt

#pragma once
// Timed words and the word axis: grouping recognised words into segments
// (pauses, sentence ends, long comma phrases, length limits), and re-cutting
// over-long segments along the words inside them. Segments are the JSON
// objects of an online transcript document: {"start_sec", "end_sec",
// "text", "confidence", "low_confidence", "kind"}.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::stt {

// One recognised word; times in whole milliseconds from the start of the audio.
struct TimedWord {
  std::string text;  // trimmed
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const TimedWord&) const = default;
};

struct WordAxisOptions {
  std::optional<double> max_segment_sec;
  std::optional<std::size_t> max_segment_chars;
  std::optional<double> split_over_sec;
  std::optional<std::size_t> split_over_chars;
  std::uint64_t max_gap_ms = 850;
  std::uint64_t comma_break_min_ms = 0;
  std::size_t comma_break_min_chars = 0;
  bool break_at_sentence_end = false;
  bool break_at_comma = false;
  bool comma_on_hard_cut = false;
  bool join_with_space = true;
  bool proportional_fallback = true;
};

// Words separated by spaces: only a pause over 850 ms cuts.
WordAxisOptions default_word_axis_options();
// Chinese results: sentence ends, long comma phrases and length limits cut too.
WordAxisOptions chinese_word_axis_options();

// "!", ".", "?", "！", "；", "？", "。"
bool is_sentence_end(char32_t c);
// "，", "、"
bool is_axis_comma(char32_t c);

// Milliseconds from a floating-point time: the fraction truncated, negative
// values and NaN as 0, values past the range as its maximum.
std::uint64_t ms_from_double(double v);

// Appends a "speech" segment over [start, max(start, end)] ms with the
// trimmed text; nothing when the trimmed text is empty.
void push_word_axis_segment(Json& segments, std::uint64_t start_ms, std::uint64_t end_ms, std::string_view text);

// The segments of a word list (an empty array for no words).
Json word_axis_segments(const std::vector<TimedWord>& words, const WordAxisOptions& options);

// Re-cuts the segments that run over the split limits along the words that
// fall inside them; every other segment stays as it was.
Json timed_words_to_segments(Json segments, const std::vector<TimedWord>& words, const WordAxisOptions& options);

// One "timed_words" element: a string "text" and non-negative integer times.
std::optional<TimedWord> parse_timed_word(const Json& value);
// Every element of a "timed_words" array that parses, in order.
std::vector<TimedWord> parse_timed_words(const Json& array);
Json timed_words_to_json(const std::vector<TimedWord>& words);

}  // namespace velto::stt

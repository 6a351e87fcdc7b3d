/*
 * Turns vendor word lists, which differ in keys and time units, into TimedWord lists, and wraps
 * finished segments in a transcript document. The readers share one pattern: take the text, skip
 * the word if it is blank, scale the times to milliseconds, and pull an early end up to the start.
 * assemblyai_word_segments passes its list on to the word axis, while vendor_result_to_segments
 * takes segments that are already built and supplies one itself if there are none.
 */
#include "stt/word_timing.h"

#include "core/text.h"

namespace velto::stt {

namespace {

std::optional<double> number_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::string trimmed_string_at(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

// Start and end keys in one unit; `scale` turns it into milliseconds.
std::vector<TimedWord> read_words(const Json& words, const char* text_key, double scale) {
  std::vector<TimedWord> out;
  if (!words.is_array()) return out;
  out.reserve(words.size());
  for (const Json& w : words) {
    std::string t = trimmed_string_at(w, text_key);
    if (t.empty()) continue;
    const auto start = number_at(w, "start");
    // A word without a start is placed at 0, not at the end of the word before it.
    const std::uint64_t start_ms = start ? ms_from_double(*start * scale) : 0;
    std::uint64_t end_ms = start_ms;
    if (const auto end = number_at(w, "end")) {
      // The end is compared with the start after truncation. At scale 1000, a start of 1.2345
      // gives 1234, and an end of 1.0 is raised from 1000 to 1234. A missing end leaves a word of
      // zero length.
      end_ms = ms_from_double(std::max(*end * scale, static_cast<double>(start_ms)));
    }
    out.push_back(TimedWord{std::move(t), start_ms, end_ms});
  }
  return out;
}

}  // namespace

std::string word_text_punctuation(const Json& word) {
  if (!word.is_object()) return {};
  const auto it = word.contains("text") ? word.find("text") : word.find("word");
  std::string out;
  if (it != word.end() && it->is_string()) out = text::trim(it->get_ref<const std::string&>());
  // Punctuation is appended as it came, so a word may consist of punctuation alone and spaces
  // inside the mark are kept.
  if (const auto p = word.find("punctuation"); p != word.end() && p->is_string()) out += p->get_ref<const std::string&>();
  return out;
}

std::string join_word_texts(const Json& words) {
  std::string out;
  if (!words.is_array()) return out;
  for (const Json& w : words) {
    const std::string t = word_text_punctuation(w);
    // Trimming only decides whether the word is blank; the untrimmed text is joined. "hello" with
    // the punctuation ", " keeps its space before the next word.
    if (!text::trim(t).empty()) out += t;
  }
  return out;
}

std::vector<TimedWord> word_timing_begin_end(const Json& words, double fallback_begin_ms) {
  std::vector<TimedWord> out;
  if (!words.is_array()) return out;
  for (const Json& w : words) {
    const std::string t = word_text_punctuation(w);
    const std::string_view trimmed = text::trim(t);
    if (trimmed.empty()) continue;
    const double begin = number_at(w, "begin_time").value_or(fallback_begin_ms);
    double end = begin;
    // Clamped as floating point, before conversion: begin 100 and end 90 both become 100. The
    // conversion then turns a negative begin, or a negative fallback, into 0.
    if (const auto e = number_at(w, "end_time")) end = std::max(*e, begin);
    out.push_back(TimedWord{std::string(trimmed), ms_from_double(begin), ms_from_double(end)});
  }
  return out;
}

// A scale of 1000 takes seconds to milliseconds, so 1.5 becomes 1500.
std::vector<TimedWord> word_timing_seconds(const Json& words) { return read_words(words, "word", 1000.0); }

std::vector<TimedWord> word_timing_milliseconds(const Json& words) { return read_words(words, "text", 1.0); }

Json assemblyai_word_segments(const Json& words) {
  return word_axis_segments(word_timing_milliseconds(words), default_word_axis_options());
}

Json vendor_result_to_segments(Json segments, const std::string& full_text, std::string_view engine,
                               std::optional<double> duration_sec, std::vector<std::string>& warnings) {
  // Anything but an array counts as no segments, so the whole-text fallback can still apply.
  if (!segments.is_array()) segments = Json::array();
  const std::string_view trimmed = text::trim(full_text);
  if (segments.empty() && !trimmed.empty()) {
    // Must run before the document takes its copy of the warnings below. That copy also holds
    // whatever the caller had collected earlier.
    warnings.emplace_back(kWholeTextFallbackWarning);
    Json seg = Json::object();
    seg["start_sec"] = 0.0;
    seg["end_sec"] = duration_sec.value_or(0.0);
    seg["text"] = std::string(trimmed);
    seg["confidence"] = nullptr;
    seg["low_confidence"] = false;
    segments.push_back(std::move(seg));
  }
  Json doc = Json::object();
  doc["schema_version"] = "1";
  doc["segments"] = std::move(segments);
  // Kept exactly as passed in, while the fallback segment above holds the trimmed text.
  doc["full_text"] = full_text;
  doc["engine"] = std::string(engine);
  // An unknown duration is null here, although the fallback segment then ends at 0.0.
  doc["duration_sec"] = duration_sec ? Json(*duration_sec) : Json(nullptr);
  doc["warnings"] = warnings;
  return doc;
}

}  // namespace velto::stt

/*
 * Reads vendor replies into one common document shape, going from the finest timing to the
 * coarsest. Each parser checks the error envelope first, then collects sentence segments, falls
 * back to word timings, and at last puts the whole text into one placeholder segment. The small
 * readers at the top turn missing or wrongly typed fields into defaults, which keeps the parsers
 * tolerant. Times leave in seconds, whatever unit the vendor uses.
 */
#include "stt/reply_parsers.h"

#include "core/text.h"
#include "stt/word_axis.h"
#include "stt/word_timing.h"

#include <fmt/format.h>

#include <optional>

namespace velto::stt {

namespace {

// The pointer refers into the reply and is valid only while that lives. A key holding JSON null
// gives a non-null pointer, so callers test the type as well.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A number sent as text, such as "1.5", counts as absent.
std::optional<double> number_at(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::string string_at(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

Json segment(double start, double end, std::string_view text, Json confidence, const char* kind) {
  Json s = Json::object();
  s["start_sec"] = start;
  s["end_sec"] = end;
  s["text"] = std::string(text::trim(text));
  s["confidence"] = std::move(confidence);
  s["low_confidence"] = false;
  s["kind"] = kind;
  return s;
}

// The warning depends on the segments left after every fallback, so it appears only when the reply
// had no usable text either. The full text is stored untrimmed.
Json document(Json segments, const std::string& full_text, std::string_view engine, std::optional<double> duration,
              const char* empty_warning) {
  Json warnings = Json::array();
  if (segments.empty()) warnings.push_back(empty_warning);
  Json doc = Json::object();
  doc["schema_version"] = "1";
  doc["segments"] = std::move(segments);
  doc["full_text"] = full_text;
  doc["engine"] = std::string(engine);
  doc["duration_sec"] = duration ? Json(*duration) : Json(nullptr);
  doc["warnings"] = std::move(warnings);
  return doc;
}

}  // namespace

std::expected<Json, std::string> openai_verbose_json_parse(const Json& reply) {
  // An error that is null or not an object doesn't stop the parse.
  if (const Json* error = member(reply, "error"); error && error->is_object()) {
    const auto m = error->find("message");
    return std::unexpected(
        fmt::format("OpenAI API: {}", m != error->end() && m->is_string() ? m->get<std::string>() : "unknown"));
  }
  const std::optional<double> duration = number_at(reply, "duration");
  const std::string full_text = string_at(reply, "text");

  Json segments = Json::array();
  if (const Json* list = member(reply, "segments"); list && list->is_array()) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& item = (*list)[i];
      const auto start = number_at(item, "start");
      // The one field a segment must have: without a start it can't be placed, and the whole reply
      // is refused. The index in the message counts from 0.
      if (!start) return std::unexpected(fmt::format("OpenAI segment {} 缺少 start", i));
      // A missing end gives a segment of zero length at its start.
      const double end = number_at(item, "end").value_or(*start);
      segments.push_back(segment(*start, end, string_at(item, "text"), nullptr, "speech"));
    }
  }

  std::vector<TimedWord> words;
  const Json* word_list = member(reply, "words");
  if (word_list && word_list->is_array()) words = word_timing_seconds(*word_list);
  // One long sentence is no useful division, so the words replace it. Two or more sentences are
  // kept as the vendor cut them.
  if (segments.size() < 2 && !words.empty()) segments = word_axis_segments(words, default_word_axis_options());
  const std::string_view trimmed = text::trim(full_text);
  if (segments.empty() && !trimmed.empty()) {
    // With a duration of 12.5 the text spans 0 to 12.5; with none it spans 0 to 0.
    segments.push_back(segment(0.0, duration.value_or(0.0), trimmed, nullptr, "placeholder"));
  }
  Json doc = document(std::move(segments), full_text, kOpenaiEngineId, duration, "OpenAI 返回空文本；请检查音频与模型。");
  // Kept even when the sentences supplied the segments, so that a later step can still cut along
  // the words.
  if (!words.empty()) doc["timed_words"] = timed_words_to_json(words);
  return doc;
}

std::expected<Json, std::string> assemblyai_transcript_parse(const Json& reply) {
  // An empty error text counts as no error.
  if (const Json* error = member(reply, "error"); error && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    return std::unexpected("AssemblyAI: " + error->get<std::string>());
  }
  // Seconds, as the vendor documents it.
  std::optional<double> duration = number_at(reply, "audio_duration");
  if (duration) duration = std::max(*duration, 0.0);
  const std::string full_text = string_at(reply, "text");

  Json segments = Json::array();
  if (const Json* list = member(reply, "utterances"); list && list->is_array()) {
    for (const Json& item : *list) {
      // Utterance times are milliseconds: 1500 and 3250 become 1.5 and 3.25. The end falls back to
      // the start before the division, so both have the same unit.
      const double start = number_at(item, "start").value_or(0.0);
      const double end = number_at(item, "end").value_or(start);
      const auto confidence = number_at(item, "confidence");
      segments.push_back(segment(start / 1000.0, end / 1000.0, string_at(item, "text"),
                                 confidence ? Json(*confidence) : Json(nullptr), "speech"));
    }
  }
  std::vector<TimedWord> words;
  // Words are read only when no utterance gave a segment; otherwise the document carries no
  // "timed_words".
  if (segments.empty()) {
    if (const Json* list = member(reply, "words"); list && list->is_array()) {
      words = word_timing_milliseconds(*list);
      // The timing reader decides whether the list holds usable words; the cut itself works on the
      // raw list.
      if (!words.empty()) segments = assemblyai_word_segments(*list);
    }
  }
  const std::string_view trimmed = text::trim(full_text);
  if (segments.empty() && !trimmed.empty()) {
    segments.push_back(segment(0.0, duration.value_or(0.0), trimmed, nullptr, "placeholder"));
  }
  Json doc = document(std::move(segments), full_text, kAssemblyaiEngineId, duration,
                      "AssemblyAI 返回空分句；请检查音频与账户额度。");
  if (!words.empty()) doc["timed_words"] = timed_words_to_json(words);
  return doc;
}

}  // namespace velto::stt

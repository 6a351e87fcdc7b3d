/*
 * Turns the vendor's nested transcripts, sentences and words into one flat list of segments. Each
 * sentence adds a first-cut segment, and its words go onto an axis shared by all transcripts.
 * After the loop the segments are re-cut along that axis, and the full text is joined from the
 * outcome, so the two agree. Members that are missing or of the wrong type fall back to defaults;
 * a missing transcript list or an empty segment list is an error.
 */
#include "stt/dashscope_result.h"

#include "core/text.h"
#include "stt/word_axis.h"
#include "stt/word_timing.h"

namespace velto::stt {

namespace {

// Null means that the key is absent or `j` is no object. A JSON null comes back as a pointer to
// that value, so callers still test the type.
const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<double> time_of(const Json& sentence, const char* key) {
  const Json* v = member(sentence, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace

std::expected<DashScopeParsedResult, std::string> dashscope_result_parse(const Json& document) {
  DashScopeParsedResult out;
  const Json::json_pointer duration_ptr("/properties/original_duration_in_milliseconds");
  if (document.is_object() && document.contains(duration_ptr) && document.at(duration_ptr).is_number()) {
    // Milliseconds to seconds: 61500 gives 61.5.
    out.duration_sec = document.at(duration_ptr).get<double>() / 1000;
  }
  const Json* transcripts = member(document, "transcripts");
  if (!transcripts || !transcripts->is_array()) return std::unexpected(std::string("百炼文件转写结果缺少 transcripts"));

  Json segments = Json::array();
  std::vector<TimedWord> axis;
  for (const Json& transcript : *transcripts) {
    const Json* sentences = member(transcript, "sentences");
    // With no sentence list, the whole text becomes one segment from 0 to the vendor's duration,
    // or to 0 when that is unknown.
    if (!sentences || !sentences->is_array()) {
      const Json* text = member(transcript, "text");
      if (text && text->is_string()) {
        const std::string_view t = text::trim(text->get_ref<const std::string&>());
        if (!t.empty()) {
          segments.push_back(Json{{"start_sec", 0.0},
                                  {"end_sec", out.duration_sec.value_or(0.0)},
                                  {"text", std::string(t)},
                                  {"confidence", nullptr},
                                  {"low_confidence", false},
                                  {"kind", "speech"}});
        }
      }
      continue;
    }
    for (const Json& sentence : *sentences) {
      const double begin = time_of(sentence, "begin_time").value_or(0.0);
      // The end is held at or after the begin: begin 5000 with end 4000 gives 5000, and a missing
      // end gives the begin.
      const double end = std::max(time_of(sentence, "end_time").value_or(begin), begin);
      const Json* raw_text = member(sentence, "text");
      const std::string sentence_text =
          raw_text && raw_text->is_string() ? std::string(text::trim(raw_text->get_ref<const std::string&>())) : "";
      const Json* words = member(sentence, "words");
      if (words && words->is_array()) {
        // Every sentence with a word list feeds the word axis, even when it gives no segment.
        const auto timed = word_timing_begin_end(*words, begin);
        axis.insert(axis.end(), timed.begin(), timed.end());
      }
      if (!words || !words->is_array() || words->empty()) {
        if (!sentence_text.empty()) {
          push_word_axis_segment(segments, ms_from_double(begin), ms_from_double(end), sentence_text);
        }
        continue;
      }
      const std::string joined = join_word_texts(*words);
      // The joined words win over the sentence's own text, which stands in when they are blank. If
      // both are blank, the sentence adds neither a segment nor timed words.
      const std::string text = text::trim(joined).empty() ? sentence_text : joined;
      if (text::trim(text).empty()) continue;
      const auto timed = word_timing_begin_end(*words, begin);
      for (const Json& w : timed_words_to_json(timed)) out.timed_words.push_back(w);
      push_word_axis_segment(segments, ms_from_double(begin), ms_from_double(end), text);
    }
  }
  if (segments.empty()) return std::unexpected(std::string("百炼文件转写未返回分句"));

  // Needs the complete axis, so it runs after the loop over all transcripts.
  out.segments = timed_words_to_segments(std::move(segments), axis, chinese_word_axis_options());
  for (const Json& s : out.segments) {
    if (const Json* t = member(s, "text"); t && t->is_string()) out.full_text += t->get_ref<const std::string&>();
  }
  return out;
}

}  // namespace velto::stt

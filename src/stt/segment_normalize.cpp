/*
 * Improves the segment list of a transcript document in place, in two independent steps. The first
 * re-cuts existing segments along the timed words and reports whether it replaced them. The second
 * acts only on documents with at most one segment: it tries the words, then shares a time span
 * among the sentences by their length. Where a step can't do better, the document stays as it was.
 */
#include "stt/segment_normalize.h"

#include "core/text.h"

#include <cmath>

namespace velto::stt {

namespace {

std::optional<double> number_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Sentences of a text: each piece closed after a sentence end (which stays
// in it), the rest after the last one; trimmed, empty pieces dropped.
std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto close = [&] {
    const std::string_view t = text::trim(piece);
    if (!t.empty()) out.emplace_back(t);
    piece.clear();
  };
  for (char32_t c : text::decode_utf8(text)) {
    text::append_utf8(piece, c);
    // The character is appended before the test, so the mark stays with the sentence it ends.
    if (is_sentence_end(c)) close();
  }
  // Picks up text after the last sentence end; after a closed sentence the piece is empty and
  // nothing is added.
  close();
  return out;
}

}  // namespace

TimedWordsRecut online_segments_from_timed_words(Json& doc, std::string_view engine) {
  if (!doc.is_object()) return {};
  const auto words_it = doc.find("timed_words");
  const auto segs_it = doc.find("segments");
  // A single word offers no place to cut, so at least two are needed.
  if (words_it == doc.end() || !words_it->is_array() || words_it->size() <= 1) return {};
  if (segs_it == doc.end() || !segs_it->is_array() || segs_it->empty()) return {};
  const WordAxisOptions options =
      engine.starts_with("dashscope:") ? chinese_word_axis_options() : default_word_axis_options();
  const std::vector<TimedWord> words = parse_timed_words(*words_it);
  Json recut = timed_words_to_segments(*segs_it, words, options);
  // An equal count is taken as no change, and the document keeps its own segments even if the
  // times differ.
  if (recut.size() == segs_it->size()) return {};
  // Read before the move, which leaves the array's contents unspecified.
  const std::size_t count = recut.size();
  *segs_it = std::move(recut);
  return {true, count};
}

std::vector<std::string> online_segments_normalize(Json& doc, std::optional<double> media_duration_sec,
                                                   const WordAxisOptions& options) {
  std::vector<std::string> codes;
  if (!doc.is_object()) return codes;
  // Points into the document, as does the text view below. Both may be used only until "segments"
  // is assigned.
  const Json* segments = nullptr;
  if (const auto it = doc.find("segments"); it != doc.end() && it->is_array()) segments = &*it;
  if (segments && segments->size() > 1) return codes;

  std::string_view full_text;
  if (const auto it = doc.find("full_text"); it != doc.end() && it->is_string()) {
    full_text = text::trim(it->get_ref<const std::string&>());
  }
  if (full_text.empty()) return codes;

  if (const auto it = doc.find("timed_words"); it != doc.end() && it->is_array()) {
    const std::vector<TimedWord> words = parse_timed_words(*it);
    if (words.size() >= 2) {
      Json from_words = word_axis_segments(words, options);
      // One segment from the words would be no gain, so the sentence split still gets its chance.
      if (from_words.size() >= 2) {
        doc["segments"] = std::move(from_words);
        return codes;
      }
    }
  }

  if (!options.proportional_fallback) return codes;
  const bool has_segment = segments && !segments->empty();
  if (has_segment) {
    const Json& first = segments->front();
    if (first.is_object()) {
      const auto kind = first.find("kind");
      // A "speech" segment has times from the vendor, which estimated ones must not replace.
      // Placeholders go on.
      if (kind != first.end() && kind->is_string() && kind->get_ref<const std::string&>() == "speech") return codes;
    }
  }

  // The caller's media duration comes before the document's own; with neither, 0 stands for
  // unknown.
  double x = 0;
  if (media_duration_sec) {
    x = *media_duration_sec;
  } else if (auto d = number_at(doc, "duration_sec")) {
    x = *d;
  }
  double span_start = 0;
  double span_end = std::max(x, 0.0);
  if (has_segment) {
    const Json& first = segments->front();
    const double s = number_at(first, "start_sec").value_or(0.0);
    const double e = number_at(first, "end_sec").value_or(s);
    const double len = e - s;
    // Allows one second of tolerance: with 10 seconds of media an end of 10.8 fits and 12 does
    // not. With an unknown duration there is nothing to compare, so the segment is accepted.
    const bool fits_media = !(x > 0) || (e <= x + 1 && len <= x + 1);
    // A placeholder from 0 to 0 fails here, which leaves the span over the whole media.
    if (std::isfinite(len) && len > 0 && fits_media) {
      span_start = s;
      span_end = e;
    }
  }
  // Written as a negation so that a NaN bound also ends the work, as does an empty span.
  if (!(span_start < span_end)) return codes;
  const double total_len = span_end - span_start;

  const std::vector<std::string> sentences = split_sentences(full_text);
  if (sentences.size() < 2) return codes;
  std::size_t total_chars = 0;
  std::vector<std::size_t> counts;
  counts.reserve(sentences.size());
  // Counts characters, not bytes, so a Chinese sentence doesn't weigh three times as much as an
  // ASCII one. No sentence is empty, so the total used as a divisor is above zero.
  for (const auto& s : sentences) {
    counts.push_back(text::char_count(s));
    total_chars += counts.back();
  }

  Json out = Json::array();
  double t = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const bool last = i + 1 == sentences.size();
    // For a span of 10 seconds and sentences of 2, 3 and 5 characters the shares are 2, 3 and 5
    // seconds, giving 0 to 2, 2 to 5 and 5 to 10.
    const double share = last ? std::max(total_len - t, 0.0)
                              : static_cast<double>(counts[i]) / static_cast<double>(total_chars) * total_len;
    const double start = span_start + t;
    // The last sentence ends exactly at the span end, whatever rounding left.
    const double end = std::max(start, last ? span_end : std::min(start + share, span_end));
    Json seg = Json::object();
    seg["start_sec"] = start;
    seg["end_sec"] = end;
    seg["text"] = sentences[i];
    seg["confidence"] = nullptr;
    seg["low_confidence"] = false;
    seg["kind"] = "placeholder";
    out.push_back(std::move(seg));
    t += share;
  }
  doc["segments"] = std::move(out);
  // Reported only on this path, where the times are estimates; segments cut from words return no
  // code.
  codes.emplace_back(kProportionalSegmentationCode);
  return codes;
}

}  // namespace velto::stt

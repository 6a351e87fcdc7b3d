/*
 * Groups timed words into transcript segments in one forward pass, and runs the same pass again
 * over the words inside a segment that is too long. JSON words become TimedWord values through the
 * parse functions; word_axis_segments keeps one open segment, decides before adding a word whether
 * to close it, and hands closed ones to push_word_axis_segment. timed_words_to_segments picks the
 * words that overlap a long segment and swaps in the pieces when the pass yields at least two.
 * Nothing is shared between calls, and words are taken in the order given, without sorting.
 */
#include "stt/word_axis.h"

#include "core/text.h"

#include <cmath>
#include <limits>

namespace velto::stt {

WordAxisOptions default_word_axis_options() { return WordAxisOptions{}; }

// The max_ limits end a segment while it is being grouped; the split_over_ limits choose which
// finished segments get re-cut. A finished segment of 60 characters over 8 seconds is therefore
// left alone (60 is not over 80), though grouping would have cut it past 55.
WordAxisOptions chinese_word_axis_options() {
  WordAxisOptions o;
  o.max_segment_sec = 10.0;
  o.max_segment_chars = 55;
  o.split_over_sec = 10.0;
  o.split_over_chars = 80;
  o.max_gap_ms = 850;
  o.comma_break_min_ms = 4000;
  o.comma_break_min_chars = 40;
  o.break_at_sentence_end = true;
  o.break_at_comma = true;
  o.comma_on_hard_cut = true;
  o.join_with_space = false;
  o.proportional_fallback = true;
  return o;
}

bool is_sentence_end(char32_t c) {
  return c == U'!' || c == U'.' || c == U'?' || c == U'\uFF01' || c == U'\uFF1B' || c == U'\uFF1F' || c == U'\u3002';
}

bool is_axis_comma(char32_t c) { return c == U'\uFF0C' || c == U'\u3001'; }

std::uint64_t ms_from_double(double v) {
  // NaN needs its own test because every comparison with it is false. Both range checks must come
  // before the cast, since converting a double that does not fit the integer type is undefined
  // behaviour. 1234.9 gives 1234.
  if (std::isnan(v) || v <= 0) return 0;
  // 2^64 as a double: anything at or past it saturates.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

namespace {

// The last character of a text (0 for an empty one).
char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  // Steps back over at most three continuation bytes, as a UTF-8 character has at most four bytes.
  // For "好。" (six bytes) the index goes from 5 to 3, so only the final three bytes are decoded,
  // not the whole buffer.
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) --i;
  const auto chars = text::decode_utf8(s.substr(i));
  return chars.empty() ? 0 : chars.back();
}

struct OpenSegment {
  std::string buffer;
  std::size_t chars = 0;  // characters in `buffer`
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

void open_with(OpenSegment& seg, const TimedWord& w, std::string_view text) {
  seg.buffer.assign(text);
  seg.chars = text::char_count(text);
  seg.start = w.start_ms;
  // A word whose end lies before its start opens a segment of zero length rather than a reversed
  // one.
  seg.end = std::max(w.start_ms, w.end_ms);
}

}  // namespace

void push_word_axis_segment(Json& segments, std::uint64_t start_ms, std::uint64_t end_ms, std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return;
  Json seg = Json::object();
  seg["start_sec"] = static_cast<double>(start_ms) / 1000.0;
  seg["end_sec"] = static_cast<double>(std::max(start_ms, end_ms)) / 1000.0;
  seg["text"] = std::string(t);
  seg["confidence"] = nullptr;
  seg["low_confidence"] = false;
  seg["kind"] = "speech";
  segments.push_back(std::move(seg));
}

Json word_axis_segments(const std::vector<TimedWord>& words, const WordAxisOptions& o) {
  Json out = Json::array();
  std::optional<OpenSegment> seg;
  for (const TimedWord& w : words) {
    const std::string_view t = text::trim(w.text);
    if (t.empty()) continue;
    if (!seg) {
      seg.emplace();
      open_with(*seg, w, t);
      continue;
    }
    // A view into the open buffer: it must be copied before open_with or an append changes that
    // buffer.
    const std::string_view buf = text::trim(seg->buffer);
    // Length and characters are measured before the current word is added, so a limit acts one
    // word late. With a limit of 55, a segment of 54 characters still takes a word of 3, reaches
    // 57, and is cut when the next word arrives.
    const std::uint64_t duration = seg->end > seg->start ? seg->end - seg->start : 0;
    const char32_t last = last_char(buf);
    bool soft = false;
    bool hard = false;
    // Overlapping words count as no gap; without the test the unsigned subtraction would wrap to a
    // huge pause. At a limit of 850, a gap of 850 ms continues the segment and 851 ms cuts it.
    const std::uint64_t gap = w.start_ms > seg->end ? w.start_ms - seg->end : 0;
    if (gap > o.max_gap_ms) {
      soft = true;
    } else if (o.break_at_sentence_end && !buf.empty() && is_sentence_end(last)) {
      // A comma cuts only once the segment is long enough by time or by characters. Under the
      // Chinese options, 12 characters over 4200 ms suffice, while 12 characters over 2000 ms run
      // on.
      soft = true;
    } else if (o.break_at_comma && is_axis_comma(last) &&
               (duration >= o.comma_break_min_ms || seg->chars >= o.comma_break_min_chars)) {
      soft = true;
    } else if (!buf.empty()) {
      // Length limits are tried last, so a hard cut means that no pause, sentence end or long
      // comma phrase applied at this word.
      const double seconds = static_cast<double>(duration) / 1000.0;
      if (o.max_segment_sec && seconds > *o.max_segment_sec) {
        hard = true;
      } else if (o.max_segment_chars && seg->chars > *o.max_segment_chars) {
        hard = true;
      }
    }
    if (!soft && !hard) {
      if (o.join_with_space && !seg->buffer.empty()) {
        seg->buffer.push_back(' ');
        // The joining space counts towards the character limits: "ab" and "cd" make 5.
        ++seg->chars;
      }
      seg->buffer.append(t);
      seg->chars += text::char_count(t);
      // The end only moves forward, so a word that ends earlier than its predecessor cannot
      // shorten the segment.
      seg->end = std::max(seg->end, w.end_ms);
      continue;
    }
    std::string emitted(buf);
    // A hard cut falls in mid-phrase, so the text gets a full-width comma unless it already ends
    // in a mark. A comma that came too early for a soft cut is not doubled this way.
    if (hard && o.comma_on_hard_cut && !is_sentence_end(last) && !is_axis_comma(last)) emitted += "\uFF0C";
    push_word_axis_segment(out, seg->start, seg->end, emitted);
    open_with(*seg, w, t);
  }
  // The last segment has no following word to close it, so it is emitted here, with no comma
  // added.
  if (seg) push_word_axis_segment(out, seg->start, seg->end, seg->buffer);
  return out;
}

namespace {

std::optional<double> number_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

Json timed_words_to_segments(Json segments, const std::vector<TimedWord>& words, const WordAxisOptions& o) {
  // A re-cut needs at least two words, so with fewer the input is returned untouched.
  if (!segments.is_array() || segments.empty() || words.size() < 2) return segments;
  // A missing time limit becomes infinity, which no finite length exceeds.
  const double split_sec = o.split_over_sec.value_or(std::numeric_limits<double>::infinity());
  Json out = Json::array();
  for (Json& seg : segments) {
    const double start = number_at(seg, "start_sec").value_or(0.0);
    const double end = number_at(seg, "end_sec").value_or(start);
    std::size_t chars = 0;
    if (seg.is_object()) {
      const auto it = seg.find("text");
      if (it != seg.end() && it->is_string()) chars = text::char_count(it->get_ref<const std::string&>());
    }
    const std::uint64_t start_ms = ms_from_double(start * 1000.0);
    const std::uint64_t end_ms = ms_from_double(std::max(end * 1000.0, start * 1000.0));
    const bool too_long = std::max(end - start, 0.0) > split_sec || (o.split_over_chars && chars > *o.split_over_chars);
    if (too_long) {
      std::vector<TimedWord> inside;
      for (const TimedWord& w : words) {
        // A word belongs when it overlaps the segment, even partly. One that ends at exactly 5000
        // ms is not inside a segment that starts at 5000 ms.
        if (w.end_ms > start_ms && w.start_ms < end_ms) inside.push_back(w);
      }
      if (inside.size() >= 2) {
        Json cut = word_axis_segments(inside, o);
        // A single piece would not shorten anything, so the original is kept along with its own
        // text and fields. Pieces are rebuilt from the words alone and have a null confidence.
        if (cut.size() >= 2) {
          for (Json& c : cut) out.push_back(std::move(c));
          continue;
        }
      }
    }
    out.push_back(std::move(seg));
  }
  return out;
}

namespace {

// A non-negative JSON integer (either integer kind; no fraction or exponent form).
std::optional<std::uint64_t> whole_ms(const Json& v, const char* key) {
  const auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// Blank text and an end before the start are let through here; word_axis_segments skips the first
// and clamps the second.
std::optional<TimedWord> parse_timed_word(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto text = v.find("text");
  if (text == v.end() || !text->is_string()) return std::nullopt;
  const auto start = whole_ms(v, "start_ms");
  const auto end = whole_ms(v, "end_ms");
  if (!start || !end) return std::nullopt;
  return TimedWord{std::string(text::trim(text->get_ref<const std::string&>())), *start, *end};
}

std::vector<TimedWord> parse_timed_words(const Json& array) {
  std::vector<TimedWord> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const Json& v : array) {
    if (auto w = parse_timed_word(v)) out.push_back(std::move(*w));
  }
  return out;
}

// Writes the keys parse_timed_word reads, so the list can be read back.
Json timed_words_to_json(const std::vector<TimedWord>& words) {
  Json out = Json::array();
  for (const TimedWord& w : words) out.push_back(Json{{"text", w.text}, {"start_ms", w.start_ms}, {"end_ms", w.end_ms}});
  return out;
}

}  // namespace velto::stt

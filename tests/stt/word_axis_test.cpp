/*
 * Checks how timed words become segments and how a finished document is repaired when its vendor
 * gave too few. word_axis_segments groups words by pauses, punctuation and length according to a
 * preset; timed_words_to_segments applies it only to segments that are too long;
 * online_segments_normalize replaces a missing or single segment, first from the document's words
 * and then by dividing its text in proportion to length. The functions under test change a
 * document in place or return a new array, so many cases keep a copy to prove that nothing moved.
 * Times are milliseconds in words and seconds in segments.
 */
#include "core/json_parse.h"
#include "stt/segment_normalize.h"
#include "stt/word_axis.h"

#include <gtest/gtest.h>

namespace velto::stt {
namespace {

// Holds just the fields that expect_segs compares; "kind", "confidence" and others are checked
// separately where they matter.
struct Seg {
  double start;
  double end;
  std::string text;
};

// Times are read as double, so a segment written with integer times compares as well.
std::vector<Seg> segs(const Json& array) {
  std::vector<Seg> out;
  for (const Json& s : array) out.push_back({s["start_sec"].get<double>(), s["end_sec"].get<double>(), s["text"]});
  return out;
}

// The size check must stop before the loop indexes both lists. ASSERT_EQ returns from this helper
// only, which is why it is void, and the calling test goes on. The tolerance absorbs the division
// of milliseconds by 1000.
void expect_segs(const Json& actual, const std::vector<Seg>& expected) {
  const auto got = segs(actual);
  ASSERT_EQ(got.size(), expected.size()) << actual.dump();
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].start, expected[i].start, 1e-9) << i;
    EXPECT_NEAR(got[i].end, expected[i].end, 1e-9) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
  }
}

TEST(WordAxis, DefaultPresetCutsOnlyAtPausesOver850ms) {
  // From a to b the pause is 100 ms and they join with a blank; from b to c it is 1200 - 300 = 900
  // ms, over the limit, so c opens a new segment.
  const std::vector<TimedWord> three = {{"a", 0, 100}, {"b", 200, 300}, {"c", 1200, 1300}};
  const Json out = word_axis_segments(three, default_word_axis_options());
  expect_segs(out, {{0.0, 0.3, "a b"}, {1.2, 1.3, "c"}});
  EXPECT_EQ(out[0]["kind"], "speech");
  EXPECT_TRUE(out[0]["confidence"].is_null());
  EXPECT_EQ(out[0]["low_confidence"], false);

  // The pause is measured from the running end, not the last word's start.
  expect_segs(word_axis_segments({{"a", 0, 100}, {"b", 950, 1000}}, default_word_axis_options()), {{0, 1.0, "a b"}});
  // One millisecond decides: 950 - 100 = 850 still joins, 951 - 100 = 851 cuts.
  expect_segs(word_axis_segments({{"a", 0, 100}, {"b", 951, 1000}}, default_word_axis_options()),
              {{0, 0.1, "a"}, {0.951, 1.0, "b"}});
  // Blank words neither open, extend nor cut; sentence ends do not cut here.
  expect_segs(word_axis_segments({{"Hi.", 0, 100}, {"  ", 500, 5000}, {"you", 900, 950}}, default_word_axis_options()),
              {{0, 0.95, "Hi. you"}});
  // An opening word whose end lies before its start ends at its start.
  expect_segs(word_axis_segments({{"x", 500, 100}}, default_word_axis_options()), {{0.5, 0.5, "x"}});
  EXPECT_TRUE(word_axis_segments({}, default_word_axis_options()).empty());
}

TEST(WordAxis, ChinesePresetCuts) {
  const WordAxisOptions zh = chinese_word_axis_options();
  // Sentence end: the segment closes before the next word, no space joins.
  expect_segs(word_axis_segments({{"你好", 0, 300}, {"。", 300, 320}, {"再见", 400, 700}}, zh),
              {{0, 0.32, "你好。"}, {0.4, 0.7, "再见"}});
  // A comma closes only a long segment: 4000 ms, or 40 characters.
  expect_segs(word_axis_segments({{"一二，", 0, 3999}, {"三", 4000, 4100}}, zh), {{0, 4.1, "一二，三"}});
  // The length limit is inclusive: 3999 ms keeps the segment open, 4000 ms closes it at the comma.
  expect_segs(word_axis_segments({{"一二，", 0, 4000}, {"三", 4000, 4100}}, zh), {{0, 4.0, "一二，"}, {4.0, 4.1, "三"}});
  std::string thirty_nine;
  for (int i = 0; i < 39; ++i) thirty_nine += "字";
  // The comma counts as a character: 39 and "、" make 40, which closes the segment although it
  // lasts just 100 ms.
  expect_segs(word_axis_segments({{thirty_nine + "、", 0, 100}, {"尾", 100, 200}}, zh),
              {{0, 0.1, thirty_nine + "、"}, {0.1, 0.2, "尾"}});
  // Taking off the first 3 bytes removes one whole character, so the text has 39 with its comma
  // and stays open.
  expect_segs(word_axis_segments({{thirty_nine.substr(3) + "、", 0, 100}, {"尾", 100, 200}}, zh),
              {{0, 0.2, thirty_nine.substr(3) + "、尾"}});
  // Hard cut past 10 s without punctuation: "，" added, but never to the last segment.
  expect_segs(word_axis_segments({{"甲", 0, 9000}, {"乙", 9100, 10100}, {"丙", 10200, 10300}}, zh),
              {{0, 10.1, "甲乙，"}, {10.2, 10.3, "丙"}});
  // The segment is already 10.1 s long, but no word follows to cut before, so it ends without an
  // added comma.
  expect_segs(word_axis_segments({{"甲", 0, 9000}, {"乙", 9100, 10100}}, zh), {{0, 10.1, "甲乙"}});
  // Exactly 10 s does not cut; punctuation already there is kept as it is.
  expect_segs(word_axis_segments({{"甲", 0, 10000}, {"乙", 10000, 10100}}, zh), {{0, 10.1, "甲乙"}});
  // Past 55 characters.
  std::string fifty_six;
  for (int i = 0; i < 56; ++i) fifty_six += "字";
  // Text length alone forces the cut here, as the word lasts 100 ms: 56 characters are past the
  // limit, and the 55 in the next check are not.
  expect_segs(word_axis_segments({{fifty_six, 0, 100}, {"尾", 100, 200}}, zh),
              {{0, 0.1, fifty_six + "，"}, {0.1, 0.2, "尾"}});
  expect_segs(word_axis_segments({{fifty_six.substr(3), 0, 100}, {"尾", 100, 200}}, zh),
              {{0, 0.2, fifty_six.substr(3) + "尾"}});
}

TEST(WordAxis, RecutOnlyOverLongSegments) {
  const WordAxisOptions zh = chinese_word_axis_options();
  // 25 words start one second apart, and each fifth ends a sentence. The first segment covers them
  // all, so a re-cut must give 5 segments.
  std::vector<TimedWord> words;
  for (int i = 0; i < 25; ++i) {
    words.push_back({i % 5 == 4 ? "词。" : "词", static_cast<std::uint64_t>(i * 1000),
                     static_cast<std::uint64_t>(i * 1000 + 900)});
  }
  Json segments = Json::array();
  segments.push_back({{"start_sec", 0.0}, {"end_sec", 25.0}, {"text", "长段"}, {"confidence", 0.9}});
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "字";
  // The words at 30 and 31 s fall inside this segment, and the first of them ends a sentence. A
  // re-cut would split it, so finding it whole shows that it was never touched.
  segments.push_back({{"start_sec", 30.0}, {"end_sec", 39.0}, {"text", thirty}, {"note", 1}});
  words.push_back({"甲。", 30000, 30500});
  words.push_back({"乙", 31000, 31500});
  const Json out = timed_words_to_segments(segments, words, zh);
  // Five segments replace the first one and the second is carried over: 5 + 1 = 6.
  ASSERT_EQ(out.size(), 6u) << out.dump();
  EXPECT_EQ(out[0]["text"], "词词词词词。");
  EXPECT_TRUE(out[0]["confidence"].is_null());  // replacement fields, not the old ones
  EXPECT_EQ(out[5], segments[1]);               // 9 s and 30 characters: kept as it was

  // Fewer than two words, or no split limit (default preset): unchanged.
  EXPECT_EQ(timed_words_to_segments(segments, {words[0]}, zh), segments);
  EXPECT_EQ(timed_words_to_segments(segments, {}, zh), segments);
  EXPECT_EQ(timed_words_to_segments(segments, words, default_word_axis_options()), segments);
  // 81 characters trigger a re-cut even when short in time; words must overlap strictly.
  Json wordy = Json::array({{{"start_sec", 1.0}, {"end_sec", 2.0}, {"text", std::string(81, 'x')}}});
  // The segment runs from 1000 to 2000 ms. The word c starts exactly at 2000 and so lies outside,
  // which leaves "a." and b, cut at the sentence end.
  EXPECT_EQ(timed_words_to_segments(wordy, {{"a.", 1000, 1400}, {"b", 1500, 2000}, {"c", 2000, 2100}}, zh).size(), 2u);
  // Here "a." ends exactly at 1000 and also falls outside. Only b is left, and one word is too
  // few, so the segment stays.
  EXPECT_EQ(timed_words_to_segments(wordy, {{"a.", 900, 1000}, {"b", 1500, 2000}, {"c", 2000, 2100}}, zh), wordy);
}

TEST(TimedWords, ParseAndWrite) {
  // Times must be non-negative integers as spelled, so 12.5, -1 and also 1e3 lose their entries. A
  // text that is missing or not a string, or an entry that is no object, is dropped as well. Empty
  // text is kept here, unlike in the vendor word readers.
  const Json arr = Json::parse(R"([
    {"text":" 好 ","start_ms":10,"end_ms":20},
    {"text":"a","start_ms":12.5,"end_ms":20},
    {"text":"b","start_ms":-1,"end_ms":20},
    {"text":"c","start_ms":1e3,"end_ms":2000},
    {"text":7,"start_ms":1,"end_ms":2},
    {"start_ms":1,"end_ms":2},
    "word",
    {"text":"","start_ms":30,"end_ms":40}
  ])");
  const auto words = parse_timed_words(arr);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (TimedWord{"好", 10, 20}));
  EXPECT_EQ(words[1], (TimedWord{"", 30, 40}));
  // The argument reader gives non-negative integers the signed kind.
  EXPECT_EQ(parse_timed_words(*core::parse_json(arr.dump())), words);
  EXPECT_EQ(to_compact(timed_words_to_json(words)),
            R"([{"end_ms":20,"start_ms":10,"text":"好"},{"end_ms":40,"start_ms":30,"text":""}])");
}

// Builds a complete result document; a null duration means that the length is unknown.
Json doc_with(Json segments, std::string full_text, Json duration = nullptr) {
  return Json{{"schema_version", "1"}, {"segments", std::move(segments)}, {"full_text", std::move(full_text)},
              {"engine", "x"},         {"duration_sec", std::move(duration)}, {"warnings", Json::array()}};
}

TEST(OnlineNormalize, ProportionalSentences) {
  Json doc = doc_with(Json::array(), "七个字的句子。六个字句子！");
  // 13 characters over 13 s give one second each, so the first sentence of 7 ends at 7 s and the
  // second takes the other 6. The returned code tells the caller that these times are estimated.
  EXPECT_EQ(online_segments_normalize(doc, 13.0, default_word_axis_options()),
            std::vector<std::string>{"online_segmentation_proportional"});
  expect_segs(doc["segments"], {{0, 7, "七个字的句子。"}, {7, 13, "六个字句子！"}});
  EXPECT_EQ(doc["segments"][1]["kind"], "placeholder");

  // span holds the start of the first and the end of the last segment expected after the split.
  struct Case {
    const char* name;
    Json first;  // the one segment, or null for none
    std::optional<double> media;
    Json duration_sec;
    std::optional<std::pair<double, double>> span;  // nothing: left unchanged
  };
  // The text "x" is on purpose not the document's full text, and "kind" is written only when
  // given.
  auto seg = [](double s, double e, Json kind = nullptr) {
    Json j = {{"start_sec", s}, {"end_sec", e}, {"text", "x"}};
    if (!kind.is_null()) j["kind"] = kind;
    return j;
  };
  // A single segment lends its own span if its end lies after its start and at most one second
  // past the media. With 60 s of media, an end of 61 is used as it stands, while 70 falls back to
  // 0 through 60. Without a usable segment the media length is taken first and the document's
  // duration second. A segment marked "speech" is left alone.
  const Case cases[] = {
      {"own span", seg(2, 5), 60.0, nullptr, std::pair{2.0, 5.0}},
      {"placeholder kind", seg(2, 5, "placeholder"), 60.0, nullptr, std::pair{2.0, 5.0}},
      {"speech kind kept", seg(2, 5, "speech"), 60.0, nullptr, std::nullopt},
      {"empty span", seg(0, 0), 60.0, nullptr, std::pair{0.0, 60.0}},
      {"past the media", seg(0, 70), 60.0, nullptr, std::pair{0.0, 60.0}},
      {"within a second's tolerance", seg(0, 61), 60.0, nullptr, std::pair{0.0, 61.0}},
      {"no duration anywhere", seg(0, 0), std::nullopt, nullptr, std::nullopt},
      {"document duration", nullptr, std::nullopt, 8.0, std::pair{0.0, 8.0}},
      {"media wins over document", nullptr, 4.0, 8.0, std::pair{0.0, 4.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What gets divided is the full text "A. b", not the segment's "x", so each split gives two
    // sentences.
    Json d = doc_with(c.first.is_null() ? Json::array() : Json::array({c.first}), "A. b", c.duration_sec);
    // A full copy is needed because the call works on the document in place.
    const Json before = d;
    const auto codes = online_segments_normalize(d, c.media, default_word_axis_options());
    if (!c.span) {
      EXPECT_TRUE(codes.empty());
      EXPECT_EQ(d, before);
      continue;
    }
    ASSERT_EQ(codes.size(), 1u);
    ASSERT_EQ(d["segments"].size(), 2u);
    EXPECT_EQ(d["segments"][0]["text"], "A.");
    EXPECT_EQ(d["segments"][0]["start_sec"].get<double>(), c.span->first);
    EXPECT_EQ(d["segments"][1]["end_sec"].get<double>(), c.span->second);  // the last absorbs the remainder
  }
}

TEST(OnlineNormalize, WhatIsLeftAlone) {
  // Two or more segments, even with words.
  Json two = doc_with(Json::array({{{"start_sec", 0}, {"end_sec", 1}, {"text", "a"}},
                                   {{"start_sec", 1}, {"end_sec", 2}, {"text", "b"}}}),
                      "A. B.");
  // The words lie almost five seconds apart and would form two segments of their own, so an
  // unchanged document shows that they were not used.
  two["timed_words"] = Json::array({{{"text", "a"}, {"start_ms", 0}, {"end_ms", 1}},
                                    {{"text", "b"}, {"start_ms", 5000}, {"end_ms", 5001}}});
  // A blank full text, even with words that could make segments.
  Json blank = doc_with(Json::array(), "  ");
  blank["timed_words"] = two["timed_words"];
  // A single sentence, with or without its end.
  Json one = doc_with(Json::array(), "只有一句。");
  Json one_open = doc_with(Json::array(), "只有一句");
  // Each of the four gets 10 s of media, so none is left alone merely for want of a duration.
  for (Json* d : {&two, &blank, &one, &one_open}) {
    const Json before = *d;
    EXPECT_TRUE(online_segments_normalize(*d, 10.0, default_word_axis_options()).empty());
    EXPECT_EQ(*d, before);
  }
  // Proportional timing switched off.
  WordAxisOptions off = default_word_axis_options();
  // The same kind of text with 10 s of media would otherwise be divided into two sentences.
  off.proportional_fallback = false;
  Json d = doc_with(Json::array(), "A. B.");
  EXPECT_TRUE(online_segments_normalize(d, 10.0, off).empty());
  EXPECT_TRUE(d["segments"].empty());
}

TEST(OnlineNormalize, WordsBeforeProportions) {
  // The "speech" kind bars proportional timing, but not replacement by words. That step runs
  // first.
  Json d = doc_with(Json::array({{{"start_sec", 0}, {"end_sec", 9}, {"text", "a b"}, {"kind", "speech"}}}), "a b. c");
  // The third word has a fractional start and is dropped, so c is in no segment although the full
  // text has it. The pause of 1900 ms between a and b cuts.
  d["timed_words"] = Json::array({{{"text", "a"}, {"start_ms", 0}, {"end_ms", 100}},
                                  {{"text", "b"}, {"start_ms", 2000}, {"end_ms", 2100}},
                                  {{"text", "c"}, {"start_ms", 12.5}, {"end_ms", 1}}});
  // No code is returned, since these times come from the words and are not estimated.
  EXPECT_TRUE(online_segments_normalize(d, 10.0, default_word_axis_options()).empty());
  expect_segs(d["segments"], {{0, 0.1, "a"}, {2.0, 2.1, "b"}});
}

TEST(OnlineNormalize, RecutAlongTimedWordsByEngine) {
  // One segment of 25 s over 25 words, a sentence end on each fifth, makes five segments if it is
  // cut again.
  Json d = doc_with(Json::array({{{"start_sec", 0}, {"end_sec", 25}, {"text", "长"}}}), "x");
  Json words = Json::array();
  for (int i = 0; i < 25; ++i) {
    words.push_back({{"text", i % 5 == 4 ? "词。" : "词"}, {"start_ms", i * 1000}, {"end_ms", i * 1000 + 900}});
  }
  d["timed_words"] = words;
  Json deepgram = d;
  // The engine name decides: for this one the call reports nothing replaced and leaves the
  // document equal to d, though words and a long segment are there.
  EXPECT_FALSE(online_segments_from_timed_words(deepgram, "deepgram:listen").replaced);
  EXPECT_EQ(deepgram, d);
  const auto r = online_segments_from_timed_words(d, "dashscope:fun-asr:file");
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.segments, 5u);
  EXPECT_EQ(d["segments"].size(), 5u);
  // One word only, or no segments: nothing to do.
  Json single = doc_with(Json::array({{{"start_sec", 0}, {"end_sec", 25}, {"text", "长"}}}), "x");
  // A single word cannot divide the segment, even under an engine name of the accepted kind.
  single["timed_words"] = Json::array({words[0]});
  EXPECT_FALSE(online_segments_from_timed_words(single, "dashscope:x").replaced);
}

}  // namespace
}  // namespace velto::stt

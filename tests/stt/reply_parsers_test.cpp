/*
 * Checks the path from a vendor's reply to the common segment document: small readers turn vendor
 * word shapes into TimedWord lists in whole milliseconds, and the reply parsers build segments
 * from those lists or from the vendor's own segments. A parser returns either the document or an
 * error text, so the tests look at .error() for refused replies and at compact JSON for accepted
 * ones. Comparing compact strings also fixes key order and number form, such as 1.0 against 1.
 */
#include "stt/reply_parsers.h"
#include "stt/word_timing.h"

#include <gtest/gtest.h>

namespace velto::stt {
namespace {

TEST(WordTiming, VendorShapes) {
  // The text is trimmed before the punctuation is appended; otherwise the blank after the word
  // would stand in front of the comma.
  EXPECT_EQ(word_text_punctuation(Json::parse(R"({"text":"  你好 ","punctuation":"，"})")), "你好，");
  EXPECT_EQ(word_text_punctuation(Json::parse(R"({"text":"好","punctuation":""})")), "好");
  EXPECT_EQ(word_text_punctuation(Json::parse(R"({"text":5,"word":"w"})")), "");  // "text" wins whatever its type
  EXPECT_EQ(word_text_punctuation(Json::parse(R"({"word":" w "})")), "w");
  // The blank word adds nothing and the bare 3 is skipped, so neither leaves a gap in the joined
  // text.
  EXPECT_EQ(join_word_texts(Json::parse(R"([{"text":"我"},{"text":" "},{"text":"们","punctuation":"。"},3])")), "我们。");

  // The last argument, 250 ms, is the begin for a word that has none: 乙 starts at 250, and its end
  // of 50 is raised to that start. 丙 likewise ends at 500 rather than 400. The entry whose "text"
  // is 7 has no usable text and is dropped. 900.9 is cut to 900, and the missing end takes the
  // same value.
  const auto dash = word_timing_begin_end(Json::parse(R"([
      {"text":"甲","begin_time":100,"end_time":300},
      {"text":"乙","end_time":50},
      {"text":"丙","begin_time":500,"end_time":400},
      {"text":7,"word":"丁","begin_time":1,"end_time":2},
      {"text":"戊","begin_time":900.9}])"),
                                          250.0);
  EXPECT_EQ(dash, (std::vector<TimedWord>{{"甲", 100, 300}, {"乙", 250, 250}, {"丙", 500, 500}, {"戊", 900, 900}}));

  // Seconds become milliseconds by cutting, not rounding: 1.2345 gives 1234. A missing start
  // counts as 0, a missing end takes the start, and the word made of blanks is dropped.
  const auto secs = word_timing_seconds(Json::parse(R"([
      {"word":"a","start":1.2345,"end":1.5},
      {"word":"b","start":2.0},
      {"word":"  ","start":3,"end":4},
      {"word":"c","end":0.5},
      {"word":"d","start":5,"end":4}])"));
  EXPECT_EQ(secs, (std::vector<TimedWord>{{"a", 1234, 1500}, {"b", 2000, 2000}, {"c", 0, 500}, {"d", 5000, 5000}}));

  // Negative times clamp to 0 and 1e30 saturates at UINT64_MAX, after which the end of 1 is raised
  // to match. The entry with only "word" is dropped, so this reader wants "text".
  const auto ms = word_timing_milliseconds(Json::parse(R"([
      {"text":"x","start":-40,"end":-10},
      {"text":" y ","start":1e30,"end":1},
      {"word":"z","start":1,"end":2}])"));
  EXPECT_EQ(ms, (std::vector<TimedWord>{{"x", 0, 0}, {"y", UINT64_MAX, UINT64_MAX}}));
}

TEST(WordTiming, VendorResultDocument) {
  // The list is both input and output: the new warning is appended to it, and the document carries
  // the earlier one as well.
  std::vector<std::string> warnings{"earlier"};
  // With no vendor segments the text becomes one segment from 0 to the 12.5 s duration. The
  // segment text is trimmed while "full_text" keeps its blanks.
  const Json doc = vendor_result_to_segments(Json::array(), "  abc  ", "deepgram:listen", 12.5, warnings);
  EXPECT_EQ(to_compact(doc),
            R"({"duration_sec":12.5,"engine":"deepgram:listen","full_text":"  abc  ","schema_version":"1",)"
            R"("segments":[{"confidence":null,"end_sec":12.5,"low_confidence":false,"start_sec":0.0,"text":"abc"}],)"
            R"("warnings":["earlier","厂商未返回分句时间戳，已退化为单条语段。"]})");
  EXPECT_EQ(warnings.size(), 2u);

  std::vector<std::string> none;
  // Blank text yields no fallback segment, and therefore no warning about one.
  const Json empty = vendor_result_to_segments(Json::array(), " ", "e", std::nullopt, none);
  EXPECT_TRUE(empty["segments"].empty());
  EXPECT_TRUE(empty["duration_sec"].is_null());
  EXPECT_TRUE(none.empty());

  // Segments that are given pass through untouched, with their integer times and without added
  // fields.
  const Json given = Json::array({{{"start_sec", 1}, {"end_sec", 2}, {"text", "t"}}});
  const Json kept = vendor_result_to_segments(given, "whole text", "e", std::nullopt, none);
  EXPECT_EQ(kept["segments"], given);
  EXPECT_TRUE(none.empty());
}

TEST(OpenaiParse, Replies) {
  EXPECT_EQ(openai_verbose_json_parse(Json::parse(R"({"error":{"code":1}})")).error(), "OpenAI API: unknown");
  EXPECT_EQ(openai_verbose_json_parse(Json::parse(R"({"error":{"message":"bad key"}})")).error(), "OpenAI API: bad key");
  // The index counts from 0. Segment 0 may lack its end, but segment 1 has no start and stops the
  // parse before the text "3" in the next one is reached.
  EXPECT_EQ(openai_verbose_json_parse(Json::parse(R"({"segments":[{"start":0},{"end":2},{"start":"3"}]})")).error(),
            "OpenAI segment 1 缺少 start");
  // An "error" string is not an envelope.
  ASSERT_TRUE(openai_verbose_json_parse(Json::parse(R"({"error":"x","text":"hi"})")));

  // Two vendor segments stay; the words only fill "timed_words".
  const auto two = openai_verbose_json_parse(Json::parse(R"({"text":"a b","duration":3,
      "segments":[{"start":0,"end":1,"text":" a "},{"start":1.5,"text":""}],
      "words":[{"word":"a","start":0,"end":0.4},{"word":"b","start":2,"end":2.5}]})"));
  ASSERT_TRUE(two);
  // The second segment has no end, so it closes at its own start of 1.5, and its empty text does
  // not remove it.
  EXPECT_EQ(to_compact((*two)["segments"]),
            R"([{"confidence":null,"end_sec":1.0,"kind":"speech","low_confidence":false,"start_sec":0.0,"text":"a"},)"
            R"({"confidence":null,"end_sec":1.5,"kind":"speech","low_confidence":false,"start_sec":1.5,"text":""}])");
  EXPECT_EQ(to_compact((*two)["timed_words"]),
            R"([{"end_ms":400,"start_ms":0,"text":"a"},{"end_ms":2500,"start_ms":2000,"text":"b"}])");
  EXPECT_EQ((*two)["engine"], "openai:whisper-1:verbose_json");
  EXPECT_EQ((*two)["duration_sec"], 3);
  EXPECT_TRUE((*two)["warnings"].empty());

  // One vendor segment gives way to the words (a pause over 850 ms cuts).
  const auto one = openai_verbose_json_parse(Json::parse(R"({"text":"a b c",
      "segments":[{"start":0,"end":3,"text":"a b c"}],
      "words":[{"word":"a","start":0,"end":0.4},{"word":"b","start":0.5,"end":0.9},{"word":"c","start":2,"end":2.5}]})"));
  ASSERT_TRUE(one);
  // From a to b the pause is 100 ms, so they join; from b to c it is 2000 - 900 = 1100 ms, which
  // cuts.
  ASSERT_EQ((*one)["segments"].size(), 2u);
  EXPECT_EQ((*one)["segments"][0]["text"], "a b");

  // With neither segments nor words, the duration spans a single "placeholder" segment. Unlike
  // vendor_result_to_segments, this fallback adds no warning.
  const auto whole = openai_verbose_json_parse(Json::parse(R"({"text":"  hello  ","duration":4.5})"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(to_compact((*whole)["segments"]),
            R"([{"confidence":null,"end_sec":4.5,"kind":"placeholder","low_confidence":false,"start_sec":0.0,"text":"hello"}])");
  EXPECT_EQ((*whole)["full_text"], "  hello  ");
  EXPECT_TRUE((*whole)["warnings"].empty());
  EXPECT_FALSE(whole->contains("timed_words"));

  // A root that is not an object reads like an empty one. The outcome is a document with a
  // warning, not an error.
  for (const char* empty : {"{}", "[]", "\"text\""}) {
    const auto r = openai_verbose_json_parse(Json::parse(empty));
    ASSERT_TRUE(r) << empty;
    EXPECT_EQ(to_compact(*r),
              R"({"duration_sec":null,"engine":"openai:whisper-1:verbose_json","full_text":"","schema_version":"1",)"
              R"("segments":[],"warnings":["OpenAI 返回空文本；请检查音频与模型。"]})");
  }
}

TEST(AssemblyaiParse, Replies) {
  EXPECT_EQ(assemblyai_transcript_parse(Json::parse(R"({"error":"quota"})")).error(), "AssemblyAI: quota");
  // An empty "error" string does not count as a failure.
  ASSERT_TRUE(assemblyai_transcript_parse(Json::parse(R"({"error":"","text":"t"})")));

  // audio_duration is in seconds.
  const auto utter = assemblyai_transcript_parse(Json::parse(R"({"text":"x","audio_duration":90,
      "utterances":[{"start":1500,"end":4200,"text":" hi ","confidence":0.75},{"end":300}],
      "words":[{"text":"hi","start":1500,"end":1800}]})"));
  ASSERT_TRUE(utter);
  EXPECT_EQ((*utter)["duration_sec"], 90.0);
  // Utterance times are in milliseconds, so 4200 gives 4.2. The second utterance has no start and
  // begins at 0.
  EXPECT_EQ(to_compact((*utter)["segments"]),
            R"([{"confidence":0.75,"end_sec":4.2,"kind":"speech","low_confidence":false,"start_sec":1.5,"text":"hi"},)"
            R"({"confidence":null,"end_sec":0.3,"kind":"speech","low_confidence":false,"start_sec":0.0,"text":""}])");
  // The reply has words too, but once utterances supply the segments the words are not copied into
  // the document.
  EXPECT_FALSE(utter->contains("timed_words"));
  EXPECT_EQ((*utter)["engine"], "assemblyai:v2");

  const auto words = assemblyai_transcript_parse(Json::parse(R"({"text":"a b","audio_duration":-3,
      "words":[{"text":"a","start":0,"end":400},{"text":"b","start":2000,"end":2300}]})"));
  ASSERT_TRUE(words);
  // A negative duration is clamped to 0.
  EXPECT_EQ((*words)["duration_sec"], 0.0);
  // The pause from 400 to 2000 ms is over the 850 ms limit, so each word gets its own segment.
  EXPECT_EQ((*words)["segments"].size(), 2u);
  EXPECT_EQ((*words)["timed_words"].size(), 2u);

  // An empty "utterances" array counts as none, which leads to the placeholder segment over the
  // whole 2.5 s.
  const auto whole = assemblyai_transcript_parse(Json::parse(R"({"text":" t ","audio_duration":2.5,"utterances":[]})"));
  ASSERT_TRUE(whole);
  EXPECT_EQ((*whole)["segments"][0]["end_sec"], 2.5);
  EXPECT_EQ((*whole)["segments"][0]["kind"], "placeholder");

  const auto empty = assemblyai_transcript_parse(Json::parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["warnings"], Json::array({"AssemblyAI 返回空分句；请检查音频与账户额度。"}));
}

}  // namespace
}  // namespace velto::stt

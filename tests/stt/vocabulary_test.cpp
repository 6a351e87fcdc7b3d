/*
 * Checks how one line of hotwords is split into terms and then fitted to the limits of each speech
 * engine. The engine-specific builders cut the list to a prompt, URL parameters or a comma-joined
 * value, while online_vocabulary_warnings reports the same cuts as codes without building anything
 * the tests see. Most rows sit right at a limit or one past it, so the limits can be read from the
 * pairs.
 */
#include "stt/vocabulary.h"

#include <gtest/gtest.h>

namespace velto::stt {
namespace {

// Joins the copies with single blanks and sends them through the real splitter, so hotwords and
// terms agree; a count of 0 gives empty text.
OnlineVocabulary terms_of(std::size_t count, const std::string& term) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + term;
  return online_vocabulary_from_hotwords(text);
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t occurrences(const std::string& s, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = s.find(needle); pos != std::string::npos; pos = s.find(needle, pos + 1)) ++n;
  return n;
}

TEST(OnlineVocabulary, SplitsAtUnicodeWhiteSpace) {
  // The ideographic space U+3000 and the no-break space U+00A0 separate terms like a tab does. The
  // hotwords field keeps the line as it was typed, outer blanks included.
  const auto v = online_vocabulary_from_hotwords("  张三\u3000李四\tNew York\u00a0x ");
  EXPECT_EQ(v.terms, (std::vector<std::string>{"张三", "李四", "New", "York", "x"}));
  EXPECT_EQ(v.hotwords, "  张三\u3000李四\tNew York\u00a0x ");
  EXPECT_EQ(online_vocabulary_engine("openaiAudio"), OnlineVocabularyEngine::kOpenai);
  EXPECT_EQ(online_vocabulary_engine("xunfeiSpeedAsr"), OnlineVocabularyEngine::kXunfei);
  // Engine names match exactly: another letter case, a leading blank, an empty name or no name
  // falls back to kGeneric.
  for (auto other : {std::optional<std::string>{}, std::optional<std::string>{"OpenaiAudio"},
                     std::optional<std::string>{" openaiAudio"}, std::optional<std::string>{""}}) {
    EXPECT_EQ(online_vocabulary_engine(other), OnlineVocabularyEngine::kGeneric);
  }
}

TEST(OnlineVocabulary, OpenaiPrompt) {
  const auto v = terms_of(300, "abc");
  const auto prompt = openai_prompt_from_terms(v);
  ASSERT_TRUE(prompt);
  // Each term with its blank takes 4 characters, so 56 of them fill the 224 exactly and the cut
  // falls just after a blank. The three-character Chinese term below also gives 224 characters,
  // but 56 * 9 + 56 = 560 bytes.
  EXPECT_EQ(prompt->size(), 224u);
  EXPECT_EQ(occurrences(*prompt, "abc"), 56u);
  EXPECT_EQ(prompt->back(), ' ');  // the cut text is not trimmed again
  EXPECT_EQ(openai_prompt_from_terms(terms_of(3, "术语")), "术语 术语 术语");
  EXPECT_FALSE(openai_prompt_from_terms(online_vocabulary_from_hotwords("   ")));
  // Characters, not bytes.
  EXPECT_EQ(openai_prompt_from_terms(terms_of(100, "中文词"))->size(), 224u / 4 * 3 * 3 + 224u / 4);
}

TEST(OnlineVocabulary, DeepgramKeywords) {
  const auto v = online_vocabulary_from_hotwords("中 a&b New");
  // The address is trimmed first. It already has a query, so the terms follow with "&"; without
  // one the first term takes "?". Terms are percent-encoded byte by byte in UTF-8, and the "&"
  // inside a&b becomes %26 so that it cannot start a new parameter.
  EXPECT_EQ(deepgram_keywords_url(" https://api.deepgram.com/v1/listen?model=nova-2&smart_format=true ", v),
            "https://api.deepgram.com/v1/listen?model=nova-2&smart_format=true&keywords=%E4%B8%AD&keywords=a%26b"
            "&keywords=New");
  EXPECT_EQ(deepgram_keywords_url("https://h/listen", online_vocabulary_from_hotwords("x y")),
            "https://h/listen?keywords=x&keywords=y");
  EXPECT_EQ(deepgram_keywords_url(" https://h/listen ", online_vocabulary_from_hotwords("")), "https://h/listen");
  EXPECT_EQ(occurrences(deepgram_keywords_url("https://h/l", terms_of(51, "k")), "keywords="), 50u);
  // A term of zero length is skipped but counts toward the 50.
  OnlineVocabulary with_empty{"x", {"", "a~_.-"}};
  // The "?" goes to the first term actually written, not to the skipped one, and the characters ~
  // _ . - stay unescaped.
  EXPECT_EQ(deepgram_keywords_url("https://h/l", with_empty), "https://h/l?keywords=a~_.-");
}

TEST(OnlineVocabulary, XunfeiHotwords) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "字";
  // The second term keeps 16 of its 20 characters, which is 48 bytes at 3 bytes each.
  const auto cut = xunfei_hotword_list(online_vocabulary_from_hotwords("甲乙 " + twenty));
  EXPECT_EQ(cut.value, "甲乙," + twenty.substr(0, 16 * 3));
  EXPECT_EQ(cut.warnings, std::vector<std::string>{"online_vocabulary_truncated_xunfei_speed_asr_hotword"});
  const auto many = xunfei_hotword_list(terms_of(201, "词语"));
  // Of 201 terms 200 remain, joined by 199 commas.
  EXPECT_EQ(occurrences(*many.value, ","), 199u);
  EXPECT_EQ(many.warnings.size(), 1u);
  EXPECT_FALSE(xunfei_hotword_list(online_vocabulary_from_hotwords("")).value);
  // A term of blanks leaves nothing to send, so the value is absent, not empty text.
  EXPECT_FALSE(xunfei_hotword_list(OnlineVocabulary{" ", {" "}}).value);
}

TEST(OnlineVocabulary, WarningsPerEngine) {
  using E = OnlineVocabularyEngine;
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += "字";
  seventeen = sixteen + "字";
  // Drops the first character, which takes 3 bytes in UTF-8.
  std::string fifteen = sixteen.substr(3);
  // The truncated_12k flag is the caller's statement, not a measurement: 60 one-letter terms come
  // to 119 characters and still give that code.
  struct Case {
    E engine;
    OnlineVocabulary vocabulary;
    bool truncated_12k;
    std::vector<std::string> codes;
  };
  // For kDashscope a Chinese term of 15 characters passes and one of 16 does not, while a Latin
  // phrase passes with 7 words and not with 8. Several offending terms still give one code. The
  // 12k code comes first, and blank hotwords suppress the engine's own code even when 60 terms are
  // present, as the last row shows.
  const Case cases[] = {
      {E::kOpenai, terms_of(300, "abc"), false, {"online_vocabulary_truncated_openai_prompt"}},
      {E::kOpenai, terms_of(56, "abc"), false, {}},  // 223 characters
      {E::kAssemblyai, terms_of(100, "t"), false, {}},
      {E::kAssemblyai, terms_of(101, "t"), false, {"online_vocabulary_truncated_assemblyai_keyterms"}},
      {E::kDeepgram, terms_of(50, "t"), false, {}},
      {E::kDeepgram, terms_of(51, "t"), false, {"online_vocabulary_truncated_deepgram_keywords"}},
      {E::kDeepgram, terms_of(60, "t"), true, {"hotwords_truncated_12k", "online_vocabulary_truncated_deepgram_keywords"}},
      {E::kDashscope, online_vocabulary_from_hotwords(fifteen + " ok"), false, {}},
      {E::kDashscope, online_vocabulary_from_hotwords("ok " + sixteen + " " + sixteen), false,
       {"online_vocabulary_truncated_dashscope_terms"}},
      {E::kDashscope, OnlineVocabulary{"x", {"a b c d e f g"}}, false, {}},
      {E::kDashscope, OnlineVocabulary{"x", {"a b c d e f g h"}}, false, {"online_vocabulary_truncated_dashscope_terms"}},
      {E::kXunfei, online_vocabulary_from_hotwords(sixteen), false, {}},
      {E::kXunfei, online_vocabulary_from_hotwords(seventeen + " " + seventeen), false,
       {"online_vocabulary_truncated_xunfei_speed_asr_hotword"}},
      {E::kXunfei, terms_of(201, "t"), false, {"online_vocabulary_truncated_xunfei_speed_asr_hotword"}},
      {E::kLocal, terms_of(500, "t"), true, {"hotwords_truncated_12k"}},
      {E::kGeneric, terms_of(500, "t"), false, {}},
      {E::kOpenai, online_vocabulary_from_hotwords("   "), false, {}},
      {E::kDeepgram, OnlineVocabulary{" ", std::vector<std::string>(60, "t")}, true, {"hotwords_truncated_12k"}},
  };
  // The rows have no names, so the index identifies a failing one.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(online_vocabulary_warnings(c.engine, c.vocabulary, c.truncated_12k), c.codes) << "case " << i;
  }
}

}  // namespace
}  // namespace velto::stt

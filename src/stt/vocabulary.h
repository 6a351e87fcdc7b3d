#pragma once
// The run's hot words as the online engines take them, each vendor in its
// own form and up to its own limit, and the warning codes that tell the run
// a limit cut terms off. Counts are characters or list entries, never bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::stt {

struct OnlineVocabulary {
  std::string hotwords;            // the glossary hot-word text, at most 12000 characters
  std::vector<std::string> terms;  // `hotwords` split at white space, empty pieces dropped
};

// The vocabulary of a hot-word text.
OnlineVocabulary online_vocabulary_from_hotwords(std::string hotwords);

// Whose vocabulary rules a run falls under.
enum class OnlineVocabularyEngine {
  kLocal = 0,
  kOpenai = 1,
  kAssemblyai = 2,
  kDeepgram = 3,
  kDashscope = 4,
  kXunfei = 5,
  kGeneric = 6,
};

// The rules of an online run's adapter name (exact match; anything else is generic).
OnlineVocabularyEngine online_vocabulary_engine(const std::optional<std::string>& native_adapter);

inline constexpr std::size_t kOpenaiPromptChars = 224;
inline constexpr std::size_t kAssemblyaiKeytermLimit = 100;
inline constexpr std::size_t kDeepgramKeywordLimit = 50;
inline constexpr std::size_t kXunfeiHotwordLimit = 200;
inline constexpr std::size_t kXunfeiHotwordChars = 16;
inline constexpr std::size_t kDashscopeAsciiTermWords = 7;
inline constexpr std::size_t kDashscopeTermChars = 15;

inline constexpr std::string_view kHotwordsTruncated12kCode = "hotwords_truncated_12k";
inline constexpr std::string_view kOpenaiPromptTruncatedCode = "online_vocabulary_truncated_openai_prompt";
inline constexpr std::string_view kAssemblyaiKeytermsTruncatedCode = "online_vocabulary_truncated_assemblyai_keyterms";
inline constexpr std::string_view kDeepgramKeywordsTruncatedCode = "online_vocabulary_truncated_deepgram_keywords";
inline constexpr std::string_view kDashscopeTermsTruncatedCode = "online_vocabulary_truncated_dashscope_terms";
inline constexpr std::string_view kXunfeiHotwordTruncatedCode = "online_vocabulary_truncated_xunfei_speed_asr_hotword";

// OpenAI "prompt": the terms joined by spaces, trimmed, cut to 224 characters.
std::optional<std::string> openai_prompt_from_terms(const OnlineVocabulary& vocabulary);
// AssemblyAI "keyterms_prompt": the first 100 terms.
std::vector<std::string> assemblyai_keyterms(const OnlineVocabulary& vocabulary);
// The trimmed listen URL with one percent-encoded "keywords" parameter per
// non-empty term among the first 50.
std::string deepgram_keywords_url(std::string_view listen_url, const OnlineVocabulary& vocabulary);

struct XunfeiHotwords {
  std::optional<std::string> value;   // the "dhw" field: pieces joined by ","
  std::vector<std::string> warnings;  // the truncation code, once per cut
};
// The first 200 terms, each trimmed and cut to 16 characters.
XunfeiHotwords xunfei_hotword_list(const OnlineVocabulary& vocabulary);

// Whether a trimmed term fits DashScope's vocabulary: pure ASCII with at
// most 7 words, anything else at most 15 characters.
bool dashscope_term_fits(std::string_view trimmed_term);

// "hotwords_truncated_12k" first when the hot-word text was cut, then the
// engine's own code when its limit bites.
std::vector<std::string> online_vocabulary_warnings(OnlineVocabularyEngine engine, const OnlineVocabulary& vocabulary,
                                                    bool hotwords_truncated_12k);

}  // namespace velto::stt

/*
 * Fits the user's hotwords to the form and limits of each online vendor. The text is split into
 * terms once, and the builders then cut that list to a prompt, a term list, URL parameters or a
 * comma-separated value. Cutting and warning are mostly separate: online_vocabulary_warnings
 * repeats the limit tests without building anything, so a changed limit rule has to be changed in
 * both places. Only the Xunfei builder returns warnings of its own.
 */
#include "stt/vocabulary.h"

#include "core/text.h"

#include <fmt/format.h>

namespace velto::stt {

namespace {

std::string joined_terms(const OnlineVocabulary& v) {
  std::string out;
  for (const auto& t : v.terms) {
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  return out;
}

// The characters that RFC 3986 lets stand unescaped in a URL.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encode(std::string_view s) {
  std::string out;
  // Bytes are taken as unsigned so that those from 0x80 up format as two hex digits: a space
  // becomes %20 and "中" becomes %E4%B8%AD.
  for (unsigned char c : s) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::string piece;
  // Works on code points, so white space outside ASCII can separate terms without cutting through
  // a UTF-8 sequence.
  for (char32_t c : text::decode_utf8(s)) {
    if (text::is_white_space(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      // A moved-from string has unspecified contents; the clear makes it empty for the next term.
      // It also means runs of spaces give no empty terms.
      piece.clear();
    } else {
      text::append_utf8(piece, c);
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

OnlineVocabulary online_vocabulary_from_hotwords(std::string hotwords) {
  OnlineVocabulary v;
  // The split has to come before the move, which takes the text away.
  v.terms = split_white_space(hotwords);
  v.hotwords = std::move(hotwords);
  return v;
}

// Names are matched exactly, including case. An absent or unknown name gives kGeneric; kLocal is
// never returned here.
OnlineVocabularyEngine online_vocabulary_engine(const std::optional<std::string>& native_adapter) {
  if (!native_adapter) return OnlineVocabularyEngine::kGeneric;
  const std::string& a = *native_adapter;
  if (a == "openaiAudio") return OnlineVocabularyEngine::kOpenai;
  if (a == "assemblyai") return OnlineVocabularyEngine::kAssemblyai;
  if (a == "deepgramListen") return OnlineVocabularyEngine::kDeepgram;
  if (a == "dashscopeAsr") return OnlineVocabularyEngine::kDashscope;
  if (a == "xunfeiSpeedAsr") return OnlineVocabularyEngine::kXunfei;
  return OnlineVocabularyEngine::kGeneric;
}

std::optional<std::string> openai_prompt_from_terms(const OnlineVocabulary& v) {
  if (v.terms.empty()) return std::nullopt;
  const std::string joined = joined_terms(v);
  const std::string_view trimmed = text::trim(joined);
  if (trimmed.empty()) return std::nullopt;
  // The limit counts characters of the joined text, so the cut can fall inside a term.
  return text::take_chars(trimmed, kOpenaiPromptChars);
}

std::vector<std::string> assemblyai_keyterms(const OnlineVocabulary& v) {
  // Terms keep their order, so those past the limit are the ones dropped.
  const std::size_t n = std::min(v.terms.size(), kAssemblyaiKeytermLimit);
  return {v.terms.begin(), v.terms.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string deepgram_keywords_url(std::string_view listen_url, const OnlineVocabulary& v) {
  std::string url(text::trim(listen_url));
  if (v.terms.empty()) return url;
  // A URL that already has a query, such as one ending in "?model=x", continues with "&";
  // otherwise the first keyword opens the query.
  const char* sep = url.find('?') == std::string::npos ? "?" : "&";
  const std::size_t n = std::min(v.terms.size(), kDeepgramKeywordLimit);
  for (std::size_t i = 0; i < n; ++i) {
    // An empty term is skipped but still uses up one of the places under the limit.
    if (v.terms[i].empty()) continue;
    url += sep;
    url += "keywords=";
    url += percent_encode(v.terms[i]);
    sep = "&";
  }
  return url;
}

XunfeiHotwords xunfei_hotword_list(const OnlineVocabulary& v) {
  XunfeiHotwords out;
  if (v.terms.empty()) return out;
  std::string value;
  bool any = false;
  const std::size_t n = std::min(v.terms.size(), kXunfeiHotwordLimit);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view t = text::trim(v.terms[i]);
    if (t.empty()) continue;
    // Each overlong term adds the code again, and too many terms add it once more, so the list can
    // hold duplicates.
    if (text::char_count(t) > kXunfeiHotwordChars) out.warnings.emplace_back(kXunfeiHotwordTruncatedCode);
    // The comma depends on what was written, not on the index, so a skipped first term leaves no
    // leading comma.
    if (any) value.push_back(',');
    value += text::take_chars(t, kXunfeiHotwordChars);
    any = true;
  }
  if (v.terms.size() > kXunfeiHotwordLimit) out.warnings.emplace_back(kXunfeiHotwordTruncatedCode);
  if (any) out.value = std::move(value);
  return out;
}

bool dashscope_term_fits(std::string_view term) {
  // ASCII terms are measured in words and others in characters; one non-ASCII character puts the
  // whole term under the character limit.
  if (is_ascii(term)) return split_white_space(term).size() <= kDashscopeAsciiTermWords;
  return text::char_count(term) <= kDashscopeTermChars;
}

std::vector<std::string> online_vocabulary_warnings(OnlineVocabularyEngine engine, const OnlineVocabulary& v,
                                                    bool truncated_12k) {
  std::vector<std::string> out;
  // The caller decides this flag, and it is reported even when the hotwords are blank.
  if (truncated_12k) out.emplace_back(kHotwordsTruncated12kCode);
  if (text::trim(v.hotwords).empty()) return out;
  switch (engine) {
    case OnlineVocabularyEngine::kOpenai:
      // Measures the same joined text the prompt is made from, separating spaces included.
      if (!v.terms.empty() && text::char_count(joined_terms(v)) > kOpenaiPromptChars) {
        out.emplace_back(kOpenaiPromptTruncatedCode);
      }
      break;
    case OnlineVocabularyEngine::kAssemblyai:
      if (v.terms.size() > kAssemblyaiKeytermLimit) out.emplace_back(kAssemblyaiKeytermsTruncatedCode);
      break;
    case OnlineVocabularyEngine::kDeepgram:
      if (v.terms.size() > kDeepgramKeywordLimit) out.emplace_back(kDeepgramKeywordsTruncatedCode);
      break;
    case OnlineVocabularyEngine::kDashscope:
      for (const auto& term : v.terms) {
        const std::string_view t = text::trim(term);
        if (t.empty()) continue;
        if (!dashscope_term_fits(t)) {
          out.emplace_back(kDashscopeTermsTruncatedCode);
          // Leaves only the loop; one term that doesn't fit is enough, so the code appears once.
          break;
        }
      }
      break;
    case OnlineVocabularyEngine::kXunfei:
      if (v.terms.size() > kXunfeiHotwordLimit) {
        out.emplace_back(kXunfeiHotwordTruncatedCode);
      } else {
        // Lengths are looked at only when the count is within the limit, which keeps the code from
        // appearing twice.
        for (const auto& term : v.terms) {
          if (text::char_count(text::trim(term)) > kXunfeiHotwordChars) {
            out.emplace_back(kXunfeiHotwordTruncatedCode);
            break;
          }
        }
      }
      break;
    // No vendor limit is checked for these, so at most the flag's code is returned.
    case OnlineVocabularyEngine::kLocal:
    case OnlineVocabularyEngine::kGeneric:
      break;
  }
  return out;
}

}  // namespace velto::stt

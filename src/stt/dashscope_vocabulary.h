#pragma once
// DashScope hot-word vocabularies: the run's terms as vocabulary items, and
// their synchronisation with the vendor (reuse the last id while the items
// and the account are unchanged, else update the first usable "velto"
// vocabulary, else create one).
#include "core/cancel.h"
#include "core/json.h"
#include "stt/vocabulary.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::stt {

inline constexpr std::string_view kDashscopeVocabularyPrefix = "velto";
inline constexpr std::string_view kDashscopeMissingKeyText = "百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）";

// authorization trimmed, a leading "Bearer " dropped, trimmed again.
std::string dashscope_api_key(const std::optional<std::string>& authorization);

struct DashscopeVocabularyItems {
  Json items = Json::array();  // {"lang":"zh","text":…,"weight":4}
  std::size_t kept = 0;
  std::size_t dropped = 0;
};
DashscopeVocabularyItems dashscope_vocabulary_items(const OnlineVocabulary& vocabulary);
// SipHash-1-3 (keys 0) over each item's compact JSON followed by 0xFF.
std::uint64_t dashscope_vocabulary_key(const Json& items);

// One POST of the customization route; the reply's JSON.
std::expected<Json, std::string> dashscope_customization_post(std::string_view api_key, const Json& body,
                                                              const core::CancelToken* cancel);

// The vocabulary id for the run, nothing when no term makes an item, or a
// message. `authorization` as the run's settings give it.
std::expected<std::optional<std::string>, std::string> sync_dashscope_vocabulary(
    const std::optional<std::string>& authorization, const OnlineVocabulary& vocabulary,
    const std::filesystem::path& data_root, const core::CancelToken* cancel);

}  // namespace velto::stt

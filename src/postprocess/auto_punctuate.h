#pragma once
// Automatic punctuation of one segment: the model adds natural Chinese
// punctuation without changing the words; neighbouring segments enter the
// prompt only as context. Nothing is stored.
#include "postprocess/cancel_registry.h"
#include "postprocess/payloads.h"
#include "postprocess/requests.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::postprocess {

inline constexpr std::string_view kAutoPunctuateContextHeader = "上下文（仅辅助判断停顿，不可合并进结果）：";

std::string auto_punctuate_system_prompt(const std::optional<std::string>& override_text);
std::string build_auto_punctuate_user_prompt(std::string_view trimmed_text,
                                             const std::vector<NeighborContextItem>& neighbor_context,
                                             const std::vector<std::string>& neighbor_snippets,
                                             const std::optional<std::string>& instructions_override);
// "上一语段：A", or nothing for a blank text.
std::optional<std::string> neighbor_role_label(const NeighborContextItem& item);

// The command body.
std::expected<PostprocessAutoPunctuateRawResponse, std::string> postprocess_auto_punctuate(
    const std::filesystem::path& app_data_root, PostprocessCancelRegistry& cancel_state,
    const PostprocessAutoPunctuateRequest& req);

}  // namespace velto::postprocess

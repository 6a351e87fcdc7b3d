#pragma once
// Tolerant cutting of the JSON value out of a model reply: reasoning blocks
// removed, a Markdown code fence looked into, the first balanced object (or
// array) cut out verbatim. Nothing here parses or repairs JSON; the caller's
// reader does that on the span.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::postprocess {

// The reply without <think>…</think> and <redacted_reasoning>…</redacted_reasoning>
// blocks (an opening tag at the very start without its closing tag is
// dropped alone), trimmed at both ends.
std::string strip_reasoning_blocks(std::string_view reply);

// From the first "{" (or "[") through its matching close, strings and their
// escapes respected; nothing when the first one never closes.
std::optional<std::string> find_balanced_json_object(std::string_view text);
std::optional<std::string> find_balanced_json_array(std::string_view text);

// The JSON object text of a reply, or "LLM 返回中未找到 JSON 对象。内容预览："
// followed by the first 120 characters of the stripped reply.
std::expected<std::string, std::string> extract_json_object(std::string_view content);

}  // namespace velto::postprocess

/*
 * Cuts a JSON value out of a model's free-form reply without parsing it. extract_json_object first
 * has strip_reasoning_blocks drop the reasoning text, whose braces could otherwise be taken for
 * the answer, then looks behind the first Markdown fence and at last through the whole remaining
 * text. The object and array finders share one bracket scanner, and no state is kept between
 * calls.
 */
#include "postprocess/json_extract.h"

#include "core/text.h"

#include <array>

namespace velto::postprocess {

namespace {

struct TagPair {
  std::string_view open;
  std::string_view close;
};
// The think pair stands twice so one pass can take two think blocks before
// turning to the other pair.
constexpr std::array<TagPair, 3> kReasoningTags = {{
    {"<think>", "</think>"},
    {"<think>", "</think>"},
    {"<redacted_reasoning>", "</redacted_reasoning>"},
}};

constexpr std::string_view kFence = "```";

// Every delimiter and quote is ASCII, so a byte scan never cuts a UTF-8
// sequence: continuation and lead bytes are all >= 0x80.
std::optional<std::string> find_balanced(std::string_view text, char open, char close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  // Counts only the requested bracket kind, so the span may still be invalid JSON. In {"a":"}"}
  // the brace inside the string is skipped and the last one, met at depth 1, ends the span.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        escaped = true;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return std::string(text.substr(start, i - start + 1));
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string strip_reasoning_blocks(std::string_view reply) {
  const std::string_view trimmed = text::trim(reply);
  // Most replies hold no block (and a long polish reply is tens of kilobytes).
  if (trimmed.find("<think>") == std::string_view::npos &&
      trimmed.find("<redacted_reasoning>") == std::string_view::npos) {
    return std::string(trimmed);
  }
  std::string t(trimmed);
  // Each edit removes at least an opening tag, so the length shrinks until a pass changes nothing.
  // An unclosed tag past the start is left in the text and does not keep the loop going.
  while (true) {
    const std::size_t before = t.size();
    for (const auto& tag : kReasoningTags) {
      const auto open = t.find(tag.open);
      if (open == std::string::npos) continue;
      const auto close = t.find(tag.close, open);
      if (close != std::string::npos) {
        const std::string_view head = text::trim_end(std::string_view(t).substr(0, open));
        const std::string_view tail = text::trim_start(std::string_view(t).substr(close + tag.close.size()));
        // The trimmed sides are joined with nothing between: "a " before a block and " b" after it
        // become "ab". Both views point into t, so the new string is built before t is replaced.
        t = std::string(head) + std::string(tail);
      } else if (open == 0) {
        t = std::string(text::trim_start(std::string_view(t).substr(tag.open.size())));
      }
    }
    if (t.size() == before) break;
  }
  return std::string(text::trim(t));
}

std::optional<std::string> find_balanced_json_object(std::string_view text) { return find_balanced(text, '{', '}'); }

std::optional<std::string> find_balanced_json_array(std::string_view text) { return find_balanced(text, '[', ']'); }

std::expected<std::string, std::string> extract_json_object(std::string_view content) {
  const std::string t = strip_reasoning_blocks(content);
  if (const auto fence = t.find(kFence); fence != std::string::npos) {
    std::string_view rest = std::string_view(t).substr(fence + kFence.size());
    if (rest.starts_with("json")) rest.remove_prefix(4);
    rest = text::trim_start(rest);
    std::string_view candidate = rest;
    // Without a closing fence, everything after the opening one is searched.
    if (const auto end = rest.find(kFence); end != std::string_view::npos) candidate = text::trim(rest.substr(0, end));
    if (auto span = find_balanced_json_object(candidate)) return std::move(*span);
  }
  // Also reached when the fence was itself part of a JSON string: {"a":"```"} has no brace to open
  // an object after the fence, but the full text does.
  if (auto span = find_balanced_json_object(t)) return std::move(*span);
  return std::unexpected("LLM 返回中未找到 JSON 对象。内容预览：" + text::take_chars(t, 120));
}

}  // namespace velto::postprocess

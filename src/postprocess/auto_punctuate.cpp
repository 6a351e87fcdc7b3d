/*
 * Asks a chat model to punctuate one segment and returns its raw text together with the provider
 * and the time taken. The request is checked before the model configuration is resolved, then the
 * prompts are assembled from the request's overrides or the defaults, with neighbouring text added
 * as context. The exchange runs under the request id so that it can be cancelled, and the reply is
 * then reduced to its content. Failures come back as texts in the error of the result.
 */
#include "postprocess/auto_punctuate.h"

#include "core/desktop_log.h"
#include "core/text.h"
#include "postprocess/chat_transport.h"
#include "postprocess/llm_config.h"
#include "postprocess/prompts.h"

#include <fmt/format.h>

#include <chrono>

namespace velto::postprocess {

namespace {

// The member pointer selects the prompt, so one chain of checks serves both the system prompt and
// the instructions. A request without runtime settings or without overrides counts as having no
// override.
std::optional<std::string> override_of(const PostprocessAutoPunctuateRequest& req,
                                       std::optional<std::string> PostprocessPromptOverrides::*member) {
  if (!req.runtime || !req.runtime->prompt_overrides) return std::nullopt;
  return (*req.runtime->prompt_overrides).*member;
}

}  // namespace

std::string auto_punctuate_system_prompt(const std::optional<std::string>& override_text) {
  return prompt_or_default(override_text, kDefaultAutoPunctuateSystem);
}

// Both fields are trimmed first. A role other than the two known ones becomes the label itself, so
// role "title" with text "A" gives "title：A".
std::optional<std::string> neighbor_role_label(const NeighborContextItem& item) {
  const auto body = text::trim(item.text);
  if (body.empty()) return std::nullopt;
  const auto role = text::trim(item.role);
  std::string label;
  if (role.empty()) {
    label = "上下文";
  } else if (role == "prev") {
    label = "上一语段";
  } else if (role == "next") {
    label = "下一语段";
  } else {
    label = std::string(role);
  }
  return label + "：" + std::string(body);
}

std::string build_auto_punctuate_user_prompt(std::string_view trimmed_text,
                                             const std::vector<NeighborContextItem>& neighbor_context,
                                             const std::vector<std::string>& neighbor_snippets,
                                             const std::optional<std::string>& instructions_override) {
  // The lines run in a fixed order: instructions, optional context block, heading, segment.
  // Neighbour "prev" with text "A" and segment "B" end the prompt with the context header,
  // "上一语段：A", "当前语段：" and "B", each on its own line.
  std::vector<std::string> lines{prompt_or_default(instructions_override, kDefaultAutoPunctuateInstructions)};
  std::vector<std::string> context;
  // Snippets are used only when no context items were given at all. Items that are all blank still
  // rule the snippets out, and the prompt then has no context block.
  if (!neighbor_context.empty()) {
    for (const auto& item : neighbor_context) {
      if (auto line = neighbor_role_label(item)) context.push_back(std::move(*line));
    }
  } else {
    for (std::size_t i = 0; i < neighbor_snippets.size(); ++i) {
      const auto t = text::trim(neighbor_snippets[i]);
      // The number is the snippet's place in the input, not among the kept ones: "A", a blank and
      // "C" give 片段1 and 片段3.
      if (!t.empty()) context.push_back(fmt::format("片段{}：{}", i + 1, t));
    }
  }
  if (!context.empty()) {
    lines.emplace_back(kAutoPunctuateContextHeader);
    lines.insert(lines.end(), context.begin(), context.end());
  }
  lines.emplace_back("当前语段：");
  lines.emplace_back(trimmed_text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::expected<PostprocessAutoPunctuateRawResponse, std::string> postprocess_auto_punctuate(
    const std::filesystem::path& root, PostprocessCancelRegistry& cancel_state,
    const PostprocessAutoPunctuateRequest& req) {
  if (text::trim(req.task) != "auto_punctuate") return std::unexpected(std::string("暂不支持该后处理任务。"));
  if (text::trim(req.segment_uid).empty()) return std::unexpected(std::string("缺少语段 uid，无法执行自动标点。"));
  const auto segment = text::trim(req.text);
  if (segment.empty()) return std::unexpected(std::string("当前语段正文为空，无法执行自动标点。"));

  auto config = resolve_llm_config(req.runtime, root);
  if (!config) return std::unexpected(config.error());

  Json body = Json::object();
  body["model"] = config->model;
  // A low temperature keeps the reply close to the likeliest output, which suits a task where the
  // words must not change.
  body["temperature"] = 0.2;
  body["messages"] = Json::array(
      {Json{{"role", "system"},
            {"content", auto_punctuate_system_prompt(override_of(req, &PostprocessPromptOverrides::auto_punctuate_system))}},
       Json{{"role", "user"},
            {"content", build_auto_punctuate_user_prompt(
                            segment, req.neighbor_context, req.neighbor_snippets,
                            override_of(req, &PostprocessPromptOverrides::auto_punctuate_instructions))}}});

  // The log line names the provider and the segment but leaves out the segment's text.
  core::append_desktop_log(root, fmt::format("INFO postprocess_auto_punctuate provider={} segment_uid={}",
                                             config->provider, req.segment_uid));
  // A steady clock is unaffected by changes of the system time. The measured span includes a
  // possible second send attempt and the parsing of the reply.
  const auto start = std::chrono::steady_clock::now();

  // A missing or blank id becomes empty; the exchange then runs unregistered and no cancel command
  // can reach it.
  const std::string request_id = req.request_id ? std::string(text::trim(*req.request_id)) : std::string();
  auto exchange = registered_chat_exchange(cancel_state, request_id, config->chat_completions_url, config->api_key,
                                           body, root, kAutoPunctuateJob);
  if (!exchange) {
    // A cancelled exchange carries no text of its own, so the wording is supplied here; other
    // errors arrive with their text ready.
    if (exchange.error().cancelled) {
      core::append_desktop_log(root, "INFO postprocess_auto_punctuate_cancelled request_id=" + request_id);
      return std::unexpected(std::string("自动标点请求已取消。"));
    }
    return std::unexpected(exchange.error().text);
  }
  auto completion = read_chat_completion(*exchange, root, kAutoPunctuateJob);
  if (!completion) return std::unexpected(completion.error());

  const auto latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  core::append_desktop_log(root, fmt::format("INFO postprocess_auto_punctuate_done provider={} latency_ms={}",
                                             config->provider, latency_ms));
  return PostprocessAutoPunctuateRawResponse{std::move(completion->content), config->provider, latency_ms};
}

}  // namespace velto::postprocess

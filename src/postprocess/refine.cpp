/*
 * Turns a run of segments into one chat request and its reply into checked edit operations. The
 * command rejects bad input first, resolves the settings, builds the prompt, sends it through the
 * cancellable exchange, then parses and validates the reply. The two last steps differ in
 * strictness: parsing drops single operations it cannot read, while one operation that breaks a
 * rule against the input fails the whole reply. Failures come back as text in the error side of
 * the result.
 */
#include "postprocess/refine.h"

#include "core/desktop_log.h"
#include "core/text.h"
#include "postprocess/chat_transport.h"
#include "postprocess/json_extract.h"
#include "postprocess/llm_config.h"

#include <fmt/format.h>

#include <chrono>

namespace velto::postprocess {

const std::string_view kRefineSegmentsSystemPrompt =
    "你是中文转写后处理助手。只输出 JSON 对象，包含 ops 与可选 rationale。";

namespace {

// The keys shown in the JSON shape are the ones read_segment_refine_op looks up, so renaming one
// here without the reader makes those operations unreadable and they are dropped. The text ends
// without a newline because each segment line brings its own.
constexpr std::string_view kRefineTaskPrompt =
    "任务：根据下列语段，输出 JSON 调整建议（可合并、拆分或改字）。\n"
    "约束：\n"
    "1. 只输出一个 JSON 对象，不要 markdown 代码块，不要解释性前后缀。\n"
    "2. ops 仅可引用输入中的 uid。\n"
    "3. merge：uids 必须为输入中按时间相邻的连续语段（至少 2 个）。\n"
    "4. split：at_sec 必须在对应语段时间范围内；left_text/right_text 为拆分后两侧正文。\n"
    "5. update_text：只改字，不改时间。\n"
    "6. 无把握时返回空 ops：{\"ops\":[],\"rationale\":\"...\"}。\n"
    "JSON 形状：\n"
    "{\"ops\":[{\"op\":\"update_text\",\"uid\":\"...\",\"text\":\"...\"},{\"op\":\"merge\",\"uids\":[\"a\",\"b\"]},"
    "{\"op\":\"split\",\"uid\":\"...\",\"at_sec\":1.0,\"left_text\":\"...\",\"right_text\":\"...\"}],"
    "\"rationale\":\"可选\"}\n"
    "输入语段：";

}  // namespace

std::string build_refine_prompt(const std::vector<RefineSegmentItem>& segments) {
  std::string out(kRefineTaskPrompt);
  for (const auto& s : segments) {
    // A segment "a" from 0 to 1.5 with text "你好" becomes "- uid=a [0.000,1.500] 你好". The uid is
    // trimmed here, and validate_refine_ops trims both sides before comparing, so padded input
    // uids still match.
    out += fmt::format("\n- uid={} [{},{}] {}", text::trim(s.uid), format_sec3(s.start_sec), format_sec3(s.end_sec),
                       text::trim(s.text));
  }
  return out;
}

std::expected<RefineSegmentsReply, std::string> parse_refine_reply(std::string_view content) {
  // A model may wrap its JSON in other text, so the object is cut out before parsing.
  auto object = extract_json_object(content);
  if (!object) return std::unexpected(object.error());
  Json value;
  try {
    value = Json::parse(*object);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("段界整理 JSON 无法解析：") + e.what());
  }
  RefineSegmentsReply out;
  if (const auto it = value.find("rationale"); it != value.end() && it->is_string()) {
    out.rationale = it->get<std::string>();
  }
  // A missing or non-array "ops" leaves the list empty, which is a valid answer: the prompt asks
  // for empty ops when the model is unsure.
  if (const auto it = value.find("ops"); it != value.end() && it->is_array()) {
    for (const auto& element : *it) {
      if (auto op = read_segment_refine_op(element)) out.ops.push_back(std::move(*op));
    }
  }
  return out;
}

std::expected<PostprocessRefineSegmentsResponse, std::string> postprocess_refine_segments(
    const std::filesystem::path& root, PostprocessCancelRegistry& cancel_state,
    const PostprocessRefineSegmentsRequest& req) {
  using std::unexpected;
  // These checks run before the settings are resolved, so a request that fails them costs no
  // network call.
  if (text::trim(req.task) != "refine_segments") return unexpected(std::string("暂不支持该后处理任务。"));
  if (req.segments.empty()) return unexpected(std::string("缺少语段，无法整理段界。"));
  for (const auto& s : req.segments) {
    if (text::trim(s.uid).empty() || text::trim(s.text).empty()) {
      return unexpected(std::string("每条语段须包含 uid 与非空正文。"));
    }
  }
  auto config = resolve_llm_config(req.runtime, root);
  if (!config) return unexpected(config.error());

  Json body = Json::object();
  body["model"] = config->model;
  body["temperature"] = 0.2;
  body["messages"] =
      Json::array({Json{{"role", "system"}, {"content", std::string(kRefineSegmentsSystemPrompt)}},
                   Json{{"role", "user"}, {"content", build_refine_prompt(req.segments)}}});

  core::append_desktop_log(root, fmt::format("INFO postprocess_refine_segments provider={} segment_count={}",
                                             config->provider, req.segments.size()));
  // The steady clock is unaffected by changes to the system time. The measured span covers the
  // exchange, reading the reply and validation, but not resolving the settings.
  const auto start = std::chrono::steady_clock::now();

  // An absent id and a blank one both become the empty string.
  const std::string request_id = req.request_id ? std::string(text::trim(*req.request_id)) : std::string();
  auto exchange = registered_chat_exchange(cancel_state, request_id, config->chat_completions_url, config->api_key,
                                           body, root, kRefineJob);
  if (!exchange) {
    // Cancellation gets its own log line and message; other exchange errors pass their text
    // through unchanged.
    if (exchange.error().cancelled) {
      core::append_desktop_log(root, "INFO postprocess_refine_segments_cancelled request_id=" + request_id);
      return unexpected(std::string("段界整理请求已取消。"));
    }
    return unexpected(exchange.error().text);
  }
  auto completion = read_chat_completion(*exchange, root, kRefineJob);
  if (!completion) return unexpected(completion.error());
  auto reply = parse_refine_reply(completion->content);
  if (!reply) return unexpected(reply.error());
  if (auto valid = validate_refine_ops(req.segments, reply->ops); !valid) return unexpected(valid.error());

  const auto latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  // The count has to be read before reply->ops is moved into the response below.
  core::append_desktop_log(root, fmt::format("INFO postprocess_refine_segments_done provider={} ops={} latency_ms={}",
                                             config->provider, reply->ops.size(), latency_ms));
  return PostprocessRefineSegmentsResponse{std::move(reply->ops), std::move(reply->rationale), config->provider,
                                           latency_ms};
}

}  // namespace velto::postprocess

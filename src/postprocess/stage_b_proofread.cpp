/*
 * Runs one proofreading request from start to finish. Control passes through request checks,
 * lexicon loading, model configuration, the chat exchange, reply parsing and grounding, and the
 * first step to fail ends the call with its message. The same lexicon object builds the prompt and
 * judges the reply, so proposals are held against what the model was shown. Individual bad
 * proposals do not fail the call; they end up in the warnings and drop counts.
 */
#include "postprocess/stage_b_proofread.h"

#include "core/desktop_log.h"
#include "core/text.h"
#include "postprocess/chat_transport.h"
#include "postprocess/llm_config.h"
#include "postprocess/stage_b_grounding.h"
#include "postprocess/stage_b_lexicon.h"
#include "postprocess/stage_b_reply.h"

#include <fmt/format.h>

#include <chrono>

namespace velto::postprocess {

namespace {

// Takes a pointer to member so that one function serves both prompt texts. Nothing is returned
// when the runtime settings or their overrides are absent, which leaves the choice to the prompt
// builders' defaults.
std::optional<std::string> override_of(const PostprocessStageBProofreadRequest& req,
                                       std::optional<std::string> PostprocessPromptOverrides::*member) {
  if (!req.runtime || !req.runtime->prompt_overrides) return std::nullopt;
  return (*req.runtime->prompt_overrides).*member;
}

}  // namespace

std::expected<PostprocessStageBProofreadResponse, std::string> postprocess_stage_b_proofread(
    const core::AppState& state, PostprocessCancelRegistry& cancel_state, const PostprocessStageBProofreadRequest& req) {
  using std::unexpected;
  const auto& root = state.app_data_root;
  if (text::trim(req.task) != "stage_b_proofread") return unexpected(std::string("暂不支持该后处理任务。"));
  if (req.segments.empty()) return unexpected(std::string("缺少语段，无法执行智能改稿。"));
  // One blank uid or text rejects the whole request, before the database or the model is touched.
  for (const auto& s : req.segments) {
    if (text::trim(s.uid).empty() || text::trim(s.text).empty()) {
      return unexpected(std::string("每条语段须包含 uid 与非空正文。"));
    }
  }

  // Declared outside the block so that it outlives the connection. The pooled connection handle is
  // destroyed at the closing brace and is not held while the model answers.
  std::expected<StageBLexiconContext, std::string> lexicon;
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return unexpected(conn.error());
    lexicon = build_stage_b_lexicon_context(**conn);
  }
  if (!lexicon) return unexpected(lexicon.error());

  auto config = resolve_llm_config(req.runtime, root);
  if (!config) return unexpected(config.error());

  Json body = Json::object();
  body["model"] = config->model;
  body["temperature"] = 0.2;
  body["messages"] = Json::array(
      {Json{{"role", "system"},
            {"content", stage_b_system_prompt(override_of(req, &PostprocessPromptOverrides::stage_b_system))}},
       Json{{"role", "user"},
            {"content", build_stage_b_user_prompt(req.segments, *lexicon,
                                                  override_of(req, &PostprocessPromptOverrides::stage_b_instructions))}}});

  core::append_desktop_log(
      root, fmt::format("INFO postprocess_stage_b_proofread provider={} segment_count={} glossary={} rules={}",
                        config->provider, req.segments.size(), lexicon->pack_meta.glossary_count,
                        lexicon->pack_meta.rules_count));
  // Latency is measured from here, so it covers the exchange, parsing and grounding but not the
  // lexicon load.
  const auto start = std::chrono::steady_clock::now();

  const std::string request_id = req.request_id ? std::string(text::trim(*req.request_id)) : std::string();
  auto exchange = registered_chat_exchange(cancel_state, request_id, config->chat_completions_url, config->api_key,
                                           body, root, kStageBJob);
  if (!exchange) {
    // Cancellation gets its own message and an INFO log line; other exchange errors pass their
    // text on unchanged.
    if (exchange.error().cancelled) {
      core::append_desktop_log(root, "INFO postprocess_stage_b_proofread_cancelled request_id=" + request_id);
      return unexpected(std::string("智能改稿请求已取消。"));
    }
    return unexpected(exchange.error().text);
  }
  auto completion = read_chat_completion(*exchange, root, kStageBJob);
  if (!completion) return unexpected(completion.error());
  // A reply cut off at the token limit is not an error here: parse_stage_b_reply may still recover
  // its complete proposals, and the "length" reason only adds a warning below.
  const auto finish_reason = chat_completion_finish_reason(completion->reply);

  auto reply = parse_stage_b_reply(completion->content);
  if (!reply) return unexpected(reply.error());
  auto grounding = apply_stage_b_ops(*lexicon, req.segments, reply->ops);
  if (!grounding) return unexpected(grounding.error());

  PostprocessStageBProofreadResponse out;
  out.drop_stats = grounding->drop_stats;
  // A reference into the response, so the malformed count added next is part of what the caller
  // receives. Grounding sees only proposals that parsed and cannot count the others itself.
  auto& stats = out.drop_stats;
  stats.parse_malformed += reply->malformed_count;
  out.warnings = std::move(grounding->warnings);
  if (finish_reason == "length") out.warnings.emplace_back(kStageBTruncationWarning);
  if (reply->malformed_count != 0) {
    out.warnings.push_back(fmt::format("跳过 {} 条结构不完整的 LLM 建议", reply->malformed_count));
  }
  // Unchanged proposals are not drops, though they also trigger the log line: 2 malformed, 1
  // invalid and 1 unchanged give dropped_ops = 3.
  out.dropped_ops = stats.parse_malformed + stats.invalid + stats.ungrounded + stats.evidence_mismatch;
  if (out.dropped_ops != 0 || stats.unchanged != 0) {
    core::append_desktop_log(
        root, fmt::format("WARN postprocess_stage_b_proofread dropped_ops={} unchanged={} ungrounded={} mismatch={} "
                          "parse_malformed={} llm_homophone={}",
                          out.dropped_ops, stats.unchanged, stats.ungrounded, stats.evidence_mismatch,
                          stats.parse_malformed, stats.llm_homophone));
  }
  // The items must be moved before the loop, which reads them from the response; `ops` and `items`
  // then describe the same edits in the same order.
  out.items = std::move(grounding->ops);
  for (const auto& item : out.items) out.ops.push_back({SegmentRefineOp::UpdateText{item.uid, item.text}});
  out.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  core::append_desktop_log(root, fmt::format("INFO postprocess_stage_b_proofread_done provider={} ops={} latency_ms={}",
                                             config->provider, out.ops.size(), out.latency_ms));
  out.rationale = std::move(reply->rationale);
  out.pack_meta = lexicon->pack_meta;
  out.provider = config->provider;
  return out;
}

}  // namespace velto::postprocess

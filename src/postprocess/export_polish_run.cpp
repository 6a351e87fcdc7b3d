/*
 * Runs an export polish from request to response: it checks the request, sends the batches one
 * after another, and merges their lines and breaks. Each batch goes through
 * run_polish_batch_with_retry, which calls polish_batch_request for an attempt and may halve the
 * batch or try again at another temperature. The run's settings, hints and cancel registry travel
 * in one PolishRunContext, filled before the first batch and left unchanged afterwards. While a
 * reply is awaited, the job's callback writes logs, builds the next batch and serialises finished
 * lines. The first batch that fails for good ends the run, and earlier results are dropped.
 */
#include "postprocess/export_polish_run.h"

#include "core/desktop_log.h"
#include "net/http.h"
#include "core/text.h"
#include "postprocess/chat_transport.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace velto::postprocess {

namespace {

namespace http = net::http;

// Holds a reply of any HTTP status; polish_batch_request looks for a 400 itself and leaves the
// rest to read_chat_completion.
struct PolishExchange {
  long status = 0;
  std::string body;
};

// The steady clock keeps a change of the system time from distorting the latency.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

std::size_t count_byte(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

std::expected<PolishExchange, std::string> send_polish_request(const PolishRunContext& ctx, std::string body_text,
                                                               std::chrono::seconds limit,
                                                               const std::function<void()>& while_waiting) {
  const http::Client& client = ctx.loopback ? http::loopback_postprocess_client() : http::shared_async_client();
  ChatExchangeResult r;
  {
    // Registered for this one exchange only, so that a cancel under the request id reaches it.
    // Each further attempt registers anew, and the flag must not be used after this block.
    ScopedPostprocessRequest registered(*ctx.registry, ctx.request_id);
    r = read_export_polish_reply_body(registered.flag(), ctx.settings.chat_completions_url, ctx.settings.api_key,
                                      std::move(body_text), ctx.app_data_root, client, ctx.loopback, limit,
                                      while_waiting);
  }
  if (!r) {
    if (r.error().cancelled) {
      core::append_desktop_log(ctx.app_data_root, "INFO postprocess_export_polish_cancelled request_id=" + ctx.request_id);
      // This text contains none of the retryable fragments, so a cancelled request is not sent
      // again.
      return std::unexpected(std::string("大模型润色请求已取消。"));
    }
    return std::unexpected(r.error().text);
  }
  return PolishExchange{r->status, std::move(r->body)};
}

}  // namespace

// Takes the largest of three estimates, adds 768 and caps the sum, which also makes the cast to 32
// bits fit. 100 lines with 3000 characters give max(7200, 6000, 512) + 768 = 7968; a very small
// batch gets 1280.
std::uint32_t polish_max_tokens(std::size_t line_count, std::size_t chars) {
  const std::uint64_t estimate = std::max<std::uint64_t>({72ULL * line_count, 2ULL * chars, 512ULL});
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate + 768, 28'000));
}

// Grows with the text up to a cap, and more generously for a local server: 10000 characters allow
// 120 + 20 = 140 seconds there and 45 + 6 = 51 elsewhere.
std::chrono::seconds polish_time_limit(std::size_t chars, bool loopback) {
  const std::uint64_t c = chars;
  return std::chrono::seconds(loopback ? std::min<std::uint64_t>(120 + c / 500, 900)
                                       : std::min<std::uint64_t>(45 + c / 1500, 180));
}

// The local and the remote form use different members. polish_batch_request removes
// "response_format" by name after a 400, so the two places must agree on it.
void add_json_mode(Json& body, bool loopback, bool json_mode) {
  if (!json_mode || !body.is_object()) return;
  if (loopback) {
    body["format"] = "json";
  } else {
    body["response_format"] = Json{{"type", "json_object"}};
  }
}

// Decides by the wording of the failure. The text is lowered first, so the fragments must be
// written in lower case: "未找到 JSON 对象" matches through "未找到 json". A failure without any of them,
// such as a cancel, is final.
bool is_retryable_polish_error(std::string_view failure) {
  static constexpr std::string_view kFragments[] = {
      "finish_reason=length", "输出被截断",     "未返回可解析",   "未找到 json",         "模型未返回 lines",
      "润色结果为空",         "润色 lines 为空", "返回格式无法解析", "无法解析的 json"};
  const std::string lower = text::unicode_lower(failure);
  return std::any_of(std::begin(kFragments), std::end(kFragments),
                     [&](std::string_view f) { return lower.find(f) != std::string::npos; });
}

std::string truncate_chars_160(std::string_view text) {
  std::string out = text::take_chars(text, 160);
  // Both sizes are in bytes, so a shorter copy means that characters were cut, whatever their
  // width.
  if (out.size() < text.size()) out += "…";
  return out;
}

PolishRequestBody polish_request_body(const PolishRunContext& ctx, const PolishBatchJob& job) {
  const std::optional<std::string> system_override =
      ctx.overrides ? ctx.overrides->export_polish_system : std::optional<std::string>();
  const std::optional<std::string> template_override =
      ctx.overrides ? ctx.overrides->export_polish_instructions : std::optional<std::string>();
  // Counted over the joined batch text, so the separators between the lines count too.
  const std::size_t chars = text::char_count(job.batch_text);

  PolishRequestBody out;
  Json& body = out.body;
  body = Json::object();
  body["model"] = ctx.settings.model;
  body["temperature"] = job.temperature;
  body["messages"] = Json::array(
      {Json{{"role", "system"}, {"content", select_export_polish_system(system_override)}},
       Json{{"role", "user"},
            {"content", build_export_polish_prompts(job.batch_text, job.line_count, ctx.rule_hints, ctx.glossary_hints,
                                                    job.position, template_override)}}});
  add_json_mode(body, ctx.loopback, job.json_mode);
  out.max_tokens = polish_max_tokens(job.line_count, chars);
  body["max_tokens"] = out.max_tokens;
  out.limit = polish_time_limit(chars, ctx.loopback);
  // Written last so that the text carries every member set above. The tree is kept beside it
  // because the retry without JSON mode removes one member and writes it again.
  out.text = to_compact(body);
  return out;
}

std::expected<PolishBatchResult, std::string> polish_batch_request(const PolishRunContext& ctx,
                                                                   const PolishBatchJob& job) {
  const auto& root = ctx.app_data_root;
  // Moves the prepared body out of the job, so it serves one attempt only; a later attempt with
  // the same job must clear the pointer first.
  PolishRequestBody request = job.prepared ? std::move(*job.prepared) : polish_request_body(ctx, job);
  const std::uint32_t max_tokens = request.max_tokens;
  const auto limit = request.limit;

  // Covers both sends and the decoding of this attempt. The time of an earlier failed attempt is
  // not part of the result's latency.
  const auto start = std::chrono::steady_clock::now();
  auto exchange = send_polish_request(ctx, std::move(request.text), limit, job.while_waiting);
  if (!exchange) return std::unexpected(exchange.error());
  // Only a remote request in JSON mode carries "response_format", so only there can removing it
  // help. It is sent again once with the same limit, and a second 400 goes on to the status check.
  if (exchange->status == 400 && !ctx.loopback && job.json_mode) {
    core::append_desktop_log(root, "WARN export_polish response_format unsupported; retry without json mode");
    request.body.erase("response_format");
    // The waiting callback is passed along a second time, so it has to tolerate more than one call
    // per batch.
    exchange = send_polish_request(ctx, to_compact(request.body), limit, job.while_waiting);
    if (!exchange) return std::unexpected(exchange.error());
  }

  auto completion = read_chat_completion(ChatReply{exchange->status, std::move(exchange->body)}, root, "export_polish",
                                         "润色");
  if (!completion) return std::unexpected(completion.error());
  // Used in the log line and to recognise a reply cut off by the token limit; "unknown" stands for
  // a reason that is absent or not a string.
  const std::string finish_reason = chat_completion_finish_reason(completion->reply).value_or("unknown");
  const std::string& content = completion->content;

  auto decoded = parse_export_polish_reply(content, job.line_count);
  if (!decoded) {
    const std::string& e = decoded.error();
    core::append_desktop_log(
        root, fmt::format("ERROR export_polish parse_json line_count={} finish_reason={} raw_len={} braces={}/{} err={} "
                          "snippet={}",
                          job.line_count, finish_reason, text::char_count(content), count_byte(content, '{'),
                          count_byte(content, '}'), e, core::redact_log_excerpt(content)));
    // The added wording makes the failure retryable whatever `e` says, and tells the user which
    // limit was hit.
    if (finish_reason == "length") {
      return std::unexpected(fmt::format(
          "{} 模型输出被截断（finish_reason=length，max_tokens={}），请缩小导出范围或改用云端 LLM。", e, max_tokens));
    }
    return std::unexpected(e);
  }
  PolishBatchResult out;
  // A reply of another line count is aligned from the model's own lines.
  auto& reply_lines = decoded->reply_lines.empty() ? decoded->lines : decoded->reply_lines;
  out.lines = align_polish_lines(std::move(reply_lines), job.line_count, job.batch_text);
  out.break_after_line = std::move(decoded->break_after_line);
  out.latency_ms = elapsed_ms(start);
  return out;
}

std::expected<PolishBatchResult, std::string> run_polish_batch_with_retry(const PolishRunContext& ctx,
                                                                          const PolishBatchJob& job) {
  const auto& root = ctx.app_data_root;
  // The batch's text is not copied for an attempt that needs no other temperature.
  std::optional<PolishBatchJob> first;
  // Makes the first attempt at the fixed first temperature, whatever the job asks for.
  if (job.temperature != kPolishFirstTemperature) {
    first = job;
    first->temperature = kPolishFirstTemperature;
  }
  auto result = polish_batch_request(ctx, first ? *first : job);
  if (result) return result;
  // The retries build their own bodies.
  PolishBatchJob again = job;
  // The first attempt may have moved the prepared body out, and it would not fit a half or another
  // temperature anyway.
  again.prepared = nullptr;
  const std::string failure = result.error();
  if (!is_retryable_polish_error(failure)) return result;

  // A large batch is halved instead of being repeated whole. Each half runs through this function
  // again from its first attempt and may be halved further, until it is below the threshold and
  // gets the cold retry.
  if (job.line_count >= kPolishSplitThreshold) {
    if (const auto halves = halve_polish_batch(job.batch_text)) {
      PolishBatchJob a = again;
      a.batch_text = halves->first;
      // Counted from the half's own text, because this number goes into the prompt, the decoding
      // and the merge.
      a.line_count = count_body_lines(a.batch_text);
      PolishBatchJob b = again;
      b.batch_text = halves->second;
      b.line_count = count_body_lines(b.batch_text);
      core::append_desktop_log(root, fmt::format("WARN export_polish_retry_split lines={} -> {}+{} cause={}",
                                                 job.line_count, a.line_count, b.line_count,
                                                 core::redact_log_excerpt(failure)));
      auto left = run_polish_batch_with_retry(ctx, a);
      // A left half that fails for good ends the batch before the right one is sent.
      if (!left) return left;
      auto right = run_polish_batch_with_retry(ctx, b);
      if (!right) return right;
      // Shifts the right half's breaks by the left half's line count and drops a break at the cut,
      // since the left half is not the last. With halves of 20 and 20, a right break at 4 becomes
      // 24.
      auto merged = merge_polish_batches({{std::move(left->lines), std::move(left->break_after_line)},
                                          {std::move(right->lines), std::move(right->break_after_line)}},
                                         {a.line_count, b.line_count});
      // The halves ran one after the other, so their times add up; the sum stops at the maximum
      // instead of wrapping.
      const std::uint64_t latency = left->latency_ms > UINT64_MAX - right->latency_ms
                                        ? UINT64_MAX
                                        : left->latency_ms + right->latency_ms;
      return PolishBatchResult{std::move(merged.lines), std::move(merged.break_after_line), latency};
    }
  }

  core::append_desktop_log(root, fmt::format("WARN export_polish_retry_cold lines={} cause={}", job.line_count,
                                             core::redact_log_text(text::take_chars(failure, 500))));
  PolishBatchJob cold = again;
  cold.temperature = kPolishColdTemperature;
  // Switched on even if the job had it off, since the retry is there to get a reply that can be
  // parsed.
  cold.json_mode = true;
  auto second = polish_batch_request(ctx, cold);
  if (second) return second;
  // Names both failures, the first cut to 160 characters so that the second stays readable.
  return std::unexpected(second.error() + "（已自动重试仍失败；首次：" + truncate_chars_160(failure) + "）");
}

// Writes the elements without the brackets, so that batches can be appended one after another:
// `out` holding "a" and the lines b and c give "a","b","c". If writing throws, `out` has not
// changed yet and the same lines can be appended again later.
void append_punct_lines_json(std::string& out, const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // Three extra bytes per line allow for two quotes and a comma; escapes may need more.
  for (const auto& line : lines) size += line.size() + 3;
  const bool after_others = !out.empty();
  out += write_json_checked_once([&](std::string& chunk, JsonStringAppender append) {
    chunk.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i || after_others) chunk.push_back(',');
      append(chunk, lines[i]);
    }
  });
}

std::string to_json_text(const PostprocessExportPolishResponse& r) {
  std::string lines;
  // Elements already serialised during the run are used as they are, so they must match
  // punct_lines. Without them the lines are written here.
  if (!r.punct_lines_json) append_punct_lines_json(lines, r.punct_lines);
  const std::string& elements = r.punct_lines_json ? *r.punct_lines_json : lines;
  std::string out;
  out.reserve(64 + elements.size() + r.provider.size() + 8 * r.break_after_line.size());
  out += "{\"punctLines\":[";
  out += elements;
  out += "],\"breakAfterLine\":[";
  for (std::size_t i = 0; i < r.break_after_line.size(); ++i) {
    if (i) out.push_back(',');
    fmt::format_to(std::back_inserter(out), "{}", r.break_after_line[i]);
  }
  out += "],\"provider\":";
  append_json_string(out, r.provider);
  fmt::format_to(std::back_inserter(out), ",\"latencyMs\":{}}}", r.latency_ms);
  return out;
}

OJson export_polish_progress_json(std::size_t batch, std::size_t total) {
  OJson j = OJson::object();
  j["batch"] = batch;
  j["total"] = total;
  return j;
}

std::expected<PostprocessExportPolishResponse, std::string> postprocess_export_polish(
    const std::filesystem::path& root, PostprocessCancelRegistry& cancel_state,
    const PostprocessExportPolishRequest& req, const std::function<void(std::size_t, std::size_t)>& progress) {
  using std::unexpected;
  const auto task = text::trim(req.task);
  if (task != "lecture_paragraphs" && task != "export_polish") return unexpected(std::string("暂不支持该后处理任务。"));
  // A view into req.body, as are the lines cut from it below, so the request must stay unchanged
  // until the last batch is built.
  const std::string_view body = text::trim(req.body);
  if (body.empty()) return unexpected(std::string("正文为空，无法润色。"));
  const std::size_t chars = text::char_count(body);
  if (chars > kPolishMaxBodyChars) {
    return unexpected(fmt::format("正文过长（超过 {} 字），请先删减语段或取消大模型润色。", kPolishMaxBodyChars));
  }

  std::expected<ResolvedLlmConfig, std::string> config;
  // A throwing resolver becomes an ordinary error text, like the other failures of this function.
  try {
    config = resolve_llm_config_from_runtime(req.runtime, root);
  } catch (const std::exception& e) {
    return unexpected("无法解析 LLM 配置：" + std::string(e.what()));
  }
  if (!config) return unexpected(config.error());

  PolishRunContext ctx;
  ctx.rule_hints = text::trim(req.rule_hints.value_or(""));
  ctx.glossary_hints = text::trim(req.glossary_hints.value_or(""));
  ctx.overrides = req.runtime.prompt_overrides;
  // Checked before anything is sent, so that a broken template costs no request.
  if (ctx.overrides && ctx.overrides->export_polish_instructions) {
    if (auto valid = validate_export_polish_template(*ctx.overrides->export_polish_instructions); !valid) {
      return unexpected(valid.error());
    }
  }
  // Has to be read before `config` is moved into the settings further down.
  ctx.loopback = is_loopback_llm_host(config->chat_completions_url.host);

  // The body is cut once; each batch is joined when its turn comes near.
  const auto body_lines = split_polish_body_views(body);
  const std::size_t total = polish_batch_count(body_lines.size());
  if (total == 0) return unexpected(std::string("正文为空，无法润色。"));
  const std::size_t lines = body_lines.size();
  // A count that is absent or 0 is not compared. A different one means that the caller's lines are
  // not the ones cut here, and its indices would point to the wrong places.
  if (req.line_count && *req.line_count != 0 && *req.line_count != lines) {
    return unexpected(fmt::format("语段行数不一致（声明 {} 行 / 正文解析 {} 行），请重新打开导出对话框。",
                                  *req.line_count, lines));
  }
  ctx.request_id = req.request_id ? std::string(text::trim(*req.request_id)) : std::string();
  ctx.registry = &cancel_state;
  ctx.app_data_root = root;
  ctx.settings = std::move(*config);

  const auto log_start = [&] {
    core::append_desktop_log(root, fmt::format("INFO postprocess_export_polish provider={} chars={} lines={} batches={}",
                                               ctx.settings.provider, chars, lines, total));
  };
  const auto start = std::chrono::steady_clock::now();

  const auto batch_job = [&](std::size_t k) {
    PolishBatch batch = polish_batch_of(body_lines, k);
    PolishBatchJob job;
    job.batch_text = std::move(batch.text);
    job.line_count = batch.line_count;
    // A body of one batch gets no position, which leaves the batch note out of its prompt.
    if (total >= 2) job.position = PolishBatchPosition{k, total};
    return job;
  };
  std::vector<PolishBatchLines> results;
  // The reply's punctLines elements, each batch's written while a later
  // batch's reply is awaited, so the reply is not written all at the end.
  std::string lines_json;
  std::size_t lines_written = 0;  // batches in lines_json
  // The counter moves on only after a batch is fully appended, so a call after a failure resumes
  // at that batch without writing one twice.
  const auto write_lines = [&] {
    for (; lines_written < results.size(); ++lines_written) {
      append_punct_lines_json(lines_json, results[lines_written].lines);
    }
  };
  std::vector<std::size_t> counts;
  std::vector<std::uint64_t> latencies;
  // The next batch, its text and first body, is built while this batch's
  // reply is awaited.
  std::optional<PolishBatchJob> ahead;
  for (std::size_t k = 1; k <= total; ++k) {
    PolishBatchJob job = ahead ? std::move(*ahead) : batch_job(k);
    // Moving out of an optional leaves it engaged, and the callback builds the next batch only
    // while `ahead` is empty.
    ahead.reset();
    const std::size_t count = job.line_count;
    // The batch's progress event goes out just before its request: a reader
    // of the events then takes it while the service is idle, not while the
    // service answers. Its log lines (the command's own with the first) are
    // written once the request is on the wire, off the path between one reply
    // and the next request; a request that never gets sent has them before
    // its outcome.
    bool announced = false;
    const auto announce = [&] {
      if (announced) return;
      // Set before the logging so that repeated calls stay silent; the callback below clears it
      // again when logging throws.
      announced = true;
      if (k == 1) log_start();
      core::append_desktop_log(root, fmt::format("INFO export_polish_batch {}/{} lines={}", k, total, count));
    };
    // May run several times for one batch, after a 400, for each half or for the cold retry, so
    // each step checks whether its work is done. It refers to locals of this loop turn and must
    // not outlive it. Failures stay inside, so none disturbs the exchange.
    job.while_waiting = [&, next = k + 1] {
      try {
        announce();
      } catch (...) {
        announced = false;  // fails again after the request, outside the transport's loop
      }
      if (next <= total && !ahead) {
        try {
          PolishBatchJob next_job = batch_job(next);
          // Built with the same context and the default temperature of a fresh job, so the first
          // attempt can send it as it is.
          next_job.prepared = std::make_shared<PolishRequestBody>(polish_request_body(ctx, next_job));
          ahead = std::move(next_job);
        } catch (...) {
          // Built again in its turn, where a failure is reported.
        }
      }
      try {
        // Batch k's result joins `results` only after its request returns, so at most the batches
        // before k are written here.
        write_lines();
      } catch (...) {
        // Written at the end.
      }
    };
    if (progress) progress(k, total);
    auto r = run_polish_batch_with_retry(ctx, job);
    announce();
    if (!r) return unexpected(r.error());
    latencies.push_back(r->latency_ms);
    results.push_back({std::move(r->lines), std::move(r->break_after_line)});
    counts.push_back(count);
  }
  // Writes what is left, at least the last batch. It must come before the merge, which moves the
  // lines out of `results`.
  write_lines();
  // One batch goes through the merge too, so its breaks come back sorted and unique like several.
  auto merged = merge_polish_batches(std::move(results), counts);
  // The time of the whole run, failed attempts included, so it can exceed the sum of the logged
  // batch latencies.
  const std::uint64_t latency_ms = elapsed_ms(start);
  core::append_desktop_log(
      root, fmt::format("INFO postprocess_export_polish_done provider={} lines={} breaks={} batches={} "
                        "batch_latency_ms=[{}] latency_ms={}",
                        ctx.settings.provider, merged.lines.size(), merged.break_after_line.size(), total,
                        fmt::join(latencies, ", "), latency_ms));
  // The serialised elements and the merged lines hold the same lines in the same order, since both
  // follow the order of the batches.
  return PostprocessExportPolishResponse{std::move(merged.lines), std::move(merged.break_after_line),
                                         ctx.settings.provider, latency_ms, std::move(lines_json)};
}

}  // namespace velto::postprocess

// DashScope file transcription (fun-asr): upload to the vendor's storage,
// keep the hot-word vocabulary in step, submit an asynchronous task, poll it
// every 2 s, download and parse the result document.
#include "core/desktop_log.h"
#include "core/text.h"
#include "stt/clients.h"
#include "stt/dashscope_result.h"
#include "stt/dashscope_send.h"
#include "stt/dashscope_upload.h"
#include "stt/dashscope_vocabulary.h"
#include "stt/engine_jobs.h"
#include "stt/online_adapters.h"
#include "stt/word_timing.h"

#include <fmt/format.h>

namespace velto::stt {

namespace http = net::http;

namespace {

using Clock = std::chrono::steady_clock;
// Names the model in the upload policy request, in the submitted task and in the source label of
// the result, so one change keeps all three in step.
constexpr std::string_view kModel = "fun-asr";
constexpr std::chrono::seconds kPollInterval{2};
constexpr std::chrono::seconds kStatusTimeout{30};
constexpr std::chrono::seconds kResultTimeout{60};

// The value at `pointer`, else (only when that is absent) the top-level `key`.
const Json* output_or_top(const Json& reply, const char* pointer, const char* key) {
  const Json::json_pointer p(pointer);
  // A null at `pointer` counts as present, so the top level is not consulted:
  // {"output":{"task_id":null},"task_id":"a"} gives the null, which the caller's string test then
  // refuses.
  if (reply.contains(p)) return &reply.at(p);
  if (reply.is_object() && reply.contains(key)) return &reply[key];
  return nullptr;
}

std::string failure_reason(const Json& reply) {
  const Json::json_pointer message("/output/message");
  const Json::json_pointer code("/output/code");
  // The code is looked at only when the message is absent. A message that is not a string gives
  // the fixed text, even if a code is there.
  const Json* v = reply.contains(message) ? &reply.at(message) : reply.contains(code) ? &reply.at(code) : nullptr;
  return v && v->is_string() ? v->get<std::string>() : "转写失败";
}

std::string dashscope_missing_transcription_url_error() { return "百炼任务成功但缺少 transcription_url"; }

}  // namespace

std::expected<Json, std::string> dashscope_file_asr_job(const EngineJobArgs& args) {
  // Borrowed from `args.cancel`, which must stay alive until the job returns. It is null when the
  // run cannot be cancelled, and every send below takes it.
  const core::CancelToken* token = args.cancel && args.cancel->token ? args.cancel->token.get() : nullptr;
  const auto& authorization = args.settings->authorization;
  const std::string key = dashscope_api_key(authorization);
  if (key.empty()) return std::unexpected(std::string(kDashscopeMissingKeyText));

  auto storage = upload_audio_to_dashscope_oss(key, kModel, args.audio_path, args.data_root, token);
  if (!storage) return std::unexpected(storage.error());

  // Blank hot words skip the sync altogether. Otherwise it has three outcomes: an error ends the
  // job, an id goes into the parameters, and no id lets the job go on with a warning in the
  // result.
  const bool wants_vocabulary = !text::trim(args.vocabulary->hotwords).empty();
  std::optional<std::string> vocabulary_id;
  if (wants_vocabulary) {
    auto synced = sync_dashscope_vocabulary(authorization, *args.vocabulary, args.data_root, token);
    if (!synced) return std::unexpected(synced.error());
    vocabulary_id = std::move(*synced);
  }

  Json parameters = {{"channel_id", {0}}, {"language_hints", {"zh"}}};
  if (vocabulary_id) parameters["vocabulary_id"] = *vocabulary_id;
  const Json body = {{"model", kModel}, {"input", {{"file_urls", {*storage}}}}, {"parameters", std::move(parameters)}};
  core::append_desktop_log(args.data_root, fmt::format("INFO dashscope file_asr submit model={} vocabulary={}", kModel,
                                                       vocabulary_id.value_or("none")));
  // Tested before the submission so that a cancelled run does not start a task on the vendor's
  // side.
  if (auto ok = speech::check_transcribe_cancelled(args.cancel); !ok) return std::unexpected(ok.error());
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(args.timeout);
  // The builder runs once per try, and its captures by reference are good because both tries end
  // before dashscope_send returns.
  auto submitted = detail::dashscope_send(
      [&]() -> std::expected<http::Request, std::string> { return dashscope_submit_request(timeout, key, body); },
      is_retryable_http_error, token, "百炼文件转写提交失败: {}", "百炼文件转写 HTTP {}: {}");
  if (!submitted) return std::unexpected(submitted.error());
  auto submit_reply = detail::decode_reply_body(submitted->body);
  if (!submit_reply) return std::unexpected(submit_reply.error());
  const Json* task = output_or_top(*submit_reply, "/output/task_id", "task_id");
  if (!task || !task->is_string()) return std::unexpected(std::string("百炼文件转写未返回 task_id"));
  const std::string task_id = task->get<std::string>();
  // Starts once the task id is known, so the time spent on upload, vocabulary and submission does
  // not shorten the polling.
  const auto deadline = Clock::now() + args.timeout;

  Json status_reply;
  while (true) {
    if (auto ok = speech::check_transcribe_cancelled(args.cancel); !ok) return std::unexpected(ok.error());
    // Looked at once per round, before the wait: a round that begins just inside the limit still
    // sleeps 2 s and polls, and a success it finds is accepted.
    if (Clock::now() > deadline) return std::unexpected(std::string("百炼文件转写轮询超时"));
    if (auto ok = speech::cancellable_sleep(kPollInterval, args.cancel); !ok) return std::unexpected(ok.error());
    if (auto ok = speech::check_transcribe_cancelled(args.cancel); !ok) return std::unexpected(ok.error());
    // The repeat test is narrower here than for the submission: a failed connection or a time-out
    // gets one direct repeat, while any other transport failure ends the job.
    auto polled = detail::dashscope_send(
        [&]() -> std::expected<http::Request, std::string> {
          http::Request req;
          req.url = dashscope_api_base() + "/api/v1/tasks/" + task_id;
          req.headers = {{"Authorization", detail::dashscope_bearer(key)}, {"X-DashScope-OssResourceResolve", "enable"}};
          req.timeout = kStatusTimeout;
          return req;
        },
        is_connect_or_timeout_error, token, "百炼任务查询失败: {}", "百炼任务查询 HTTP {}: {}");
    if (!polled) return std::unexpected(polled.error());
    auto reply = detail::decode_reply_body(polled->body);
    if (!reply) return std::unexpected(reply.error());
    const Json* status = output_or_top(*reply, "/output/task_status", "task_status");
    // A missing status becomes the empty string, which matches no state below, so the loop polls
    // again until the deadline.
    const std::string state = status && status->is_string() ? status->get<std::string>() : "";
    if (state == "SUCCEEDED") {
      // Moved out because `reply` ends with this round, while the result address is read after the
      // loop.
      status_reply = std::move(*reply);
      break;
    }
    if (state == "FAILED" || state == "CANCELED") {
      // The reason is text from the vendor, so secrets are masked before it reaches the user.
      return std::unexpected(fmt::format("百炼文件转写: {}", core::redact_log_text(failure_reason(*reply))));
    }
  }

  // One file was submitted, so its result is looked for at index 0 and no other entry is read.
  const Json::json_pointer url_ptr("/output/results/0/transcription_url");
  if (!status_reply.contains(url_ptr) || !status_reply.at(url_ptr).is_string()) {
    return std::unexpected(dashscope_missing_transcription_url_error());
  }
  const std::string result_url = status_reply.at(url_ptr).get<std::string>();
  // The address comes from the reply, and the request below sends the API key to it. Without this
  // test the key would go to whatever host the reply names.
  if (!is_allowed_dashscope_url(result_url)) {
    return std::unexpected(std::string("百炼转写结果地址不在允许的 HTTPS 阿里云域名下"));
  }
  core::append_desktop_log(args.data_root, "INFO dashscope file_asr fetch_result");
  auto fetched = detail::dashscope_send(
      [&]() -> std::expected<http::Request, std::string> {
        http::Request req;
        req.url = result_url;
        req.headers = {{"Authorization", detail::dashscope_bearer(key)}};
        req.timeout = kResultTimeout;
        return req;
      },
      is_retryable_http_error, token, "百炼转写结果下载失败: {}", "百炼转写结果 HTTP {}: {}");
  if (!fetched) return std::unexpected(fetched.error());
  auto document = detail::decode_reply_body(fetched->body);
  if (!document) return std::unexpected(document.error());
  auto parsed = dashscope_result_parse(*document);
  if (!parsed) return std::unexpected(parsed.error());
  // Logged before the segments are moved into the result below, after which their count could no
  // longer be read.
  core::append_desktop_log(args.data_root, fmt::format("INFO dashscope file_asr segments={} full_text_len={}",
                                                       parsed->segments.size(), text::char_count(parsed->full_text)));

  std::vector<std::string> warnings;
  // Tells the user that hot words were given but the transcription ran without them.
  if (!vocabulary_id && wants_vocabulary) warnings.emplace_back("online_vocabulary_sync_failed");
  Json doc = vendor_result_to_segments(std::move(parsed->segments), parsed->full_text,
                                       fmt::format("dashscope:{}:file", kModel), parsed->duration_sec, warnings);
  // Present only when at least one word was read, so readers must allow for a missing
  // "timed_words".
  if (!parsed->timed_words.empty()) doc["timed_words"] = std::move(parsed->timed_words);
  return doc;
}

}  // namespace velto::stt

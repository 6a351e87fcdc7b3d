// AssemblyAI: upload the recording, create a transcription task, poll it
// every 2 s until it completes, fails or the run's time-out passes.
#include "core/desktop_log.h"
#include "core/text.h"
#include "stt/clients.h"
#include "stt/online_adapters.h"
#include "stt/reply_parsers.h"
#include "speech/audio_body.h"

#include <fmt/format.h>

namespace velto::stt {

namespace http = net::http;

// The key goes into "authorization" exactly as given, with no "Bearer" in front. `length` must be
// the byte count that `body` will deliver, since it is sent as Content-Length. The body is a
// stream that is read as it is sent, so a second try needs a new request around a freshly opened
// file.
http::Request octet_stream_upload_request(const std::string& url, std::chrono::milliseconds timeout,
                                          const std::string& key, std::shared_ptr<http::BodySource> body,
                                          std::uint64_t length) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.timeout = timeout;
  req.headers = {{"authorization", key},
                 {"Content-Type", "application/octet-stream"},
                 {"Content-Length", std::to_string(length)}};
  req.body_source = std::move(body);
  req.follow_redirects = false;
  return req;
}

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPollInterval{2};
constexpr std::chrono::seconds kPollTimeout{30};

// The view points into `j`, so `j` must outlive it. A non-object, a missing key and a value of
// another type all give an empty view, the same as an empty string; has_string tells these cases
// apart.
std::string_view string_member(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

// The order of the tests matters: `j[key]` on a const value requires the key to exist, which
// contains() settles first.
bool has_string(const Json& j, const char* key) { return j.is_object() && j.contains(key) && j[key].is_string(); }

}  // namespace

Outcome assemblyai_transcribe(const AdapterContext& c) {
  std::string base(text::trim(c.settings.transcribe_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return std::unexpected(std::string("AssemblyAI base URL 为空"));
  if (!http::is_allowed_online_url(base)) {
    return std::unexpected(std::string("AssemblyAI base 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1"));
  }
  // A missing and a blank authorization both become the empty key, so one test refuses both before
  // anything is sent.
  const std::string key = c.settings.authorization ? std::string(text::trim(*c.settings.authorization)) : "";
  if (key.empty()) return std::unexpected(std::string("AssemblyAI 缺少 authorization / API Key"));
  // Set before the upload, so the upload and the task creation use up polling time: with a
  // time-out of 600 s and 500 s spent on them, about 100 s remain for the polls.
  const auto deadline = Clock::now() + c.timeout;
  auto cancelled = [&] { return speech::check_transcribe_cancelled(c.cancel); };

  // Upload, with one direct repeat after a transport failure.
  core::append_desktop_log(c.data_root, "INFO transcribe assemblyai_upload");
  if (auto ok = cancelled(); !ok) return std::unexpected(ok.error());
  const std::string upload_url = base + "/v2/upload";
  auto upload = [&]() -> std::expected<http::Request, std::string> {
    // Runs for the first try and again for the repeat, which needs the file opened anew because
    // the first try may have read part of the stream.
    auto audio = speech::audio_file_stream_with_length(c.audio_path);
    if (!audio) return std::unexpected(audio.error());
    auto req = octet_stream_upload_request(upload_url, c.timeout, key, audio->body, audio->length);
    attach_cancel(req, c);
    return req;
  };
  auto first = upload();
  if (!first) return std::unexpected(first.error());
  // `sent` nests two results: the outer error is a finished text from the cancel check or a failed
  // rebuild, the inner one is the outcome of the HTTP exchange.
  auto sent = send_with_direct_repeat(*first, upload, is_retryable_http_error, cancelled);
  if (!sent) return std::unexpected(sent.error());
  // Must come before vendor_reply_of, which gives nothing for a cancelled transfer; without this
  // test a cancel would be reported as a failed upload.
  if (auto stop = cancelled_transfer(*sent)) return std::unexpected(*stop);
  auto reply = vendor_reply_of(*sent);
  if (!reply) return std::unexpected("AssemblyAI 上传失败: " + sent->error().message);
  if (!reply->success()) {
    return std::unexpected(fmt::format("AssemblyAI 上传 HTTP {}: {}", reply->status, vendor_body_excerpt(reply->body, 400)));
  }
  auto uploaded = decode_reply_body(reply->body);
  if (!uploaded) return std::unexpected(uploaded.error());
  if (!has_string(*uploaded, "upload_url")) return std::unexpected(std::string("AssemblyAI 上传响应缺少 upload_url"));

  // Create the task.
  core::append_desktop_log(c.data_root, "INFO transcribe assemblyai_create");
  if (auto ok = cancelled(); !ok) return std::unexpected(ok.error());
  Json create = Json::object();
  create["audio_url"] = (*uploaded)["upload_url"];
  if (auto terms = assemblyai_keyterms(c.vocabulary); !terms.empty()) create["keyterms_prompt"] = terms;
  http::Request create_req;
  create_req.method = "POST";
  create_req.url = base + "/v2/transcript";
  create_req.headers = {{"authorization", key}, {"Content-Type", "application/json"}};
  create_req.body = to_compact(create);
  create_req.timeout = c.timeout;
  create_req.follow_redirects = false;
  attach_cancel(create_req, c);
  // Sent once on the proxied client with no direct repeat, unlike the upload, so a transport
  // failure here ends the run.
  const http::Result created_res = stt_client_proxied().send(create_req);
  if (auto stop = cancelled_transfer(created_res)) return std::unexpected(*stop);
  reply = vendor_reply_of(created_res);
  if (!reply) return std::unexpected("AssemblyAI 创建任务失败: " + created_res.error().message);
  if (!reply->success()) {
    return std::unexpected(
        fmt::format("AssemblyAI 创建转写 HTTP {}: {}", reply->status, vendor_body_excerpt(reply->body, 400)));
  }
  auto created = decode_reply_body(reply->body);
  if (!created) return std::unexpected(created.error());
  if (!has_string(*created, "id")) return std::unexpected(std::string("AssemblyAI 创建响应缺少 id"));

  // Poll until completed, failed or out of time.
  http::Request poll;
  // The poll request has no body stream to use up, so it is built once and sent again each round.
  poll.url = base + "/v2/transcript/" + (*created)["id"].get<std::string>();
  poll.headers = {{"authorization", key}};
  poll.timeout = kPollTimeout;
  poll.follow_redirects = false;
  attach_cancel(poll, c);
  while (true) {
    // Cancel is tested before the deadline, so a run that is both cancelled and late reports the
    // cancel.
    if (auto ok = cancelled(); !ok) return std::unexpected(ok.error());
    // Tested before the wait and not after it, so the last poll may start about 2 s past the
    // deadline; a completed reply to it is still accepted.
    if (Clock::now() > deadline) return std::unexpected(std::string("AssemblyAI 轮询超时"));
    if (auto ok = speech::cancellable_sleep(kPollInterval, c.cancel); !ok) return std::unexpected(ok.error());
    if (auto ok = cancelled(); !ok) return std::unexpected(ok.error());
    const http::Result res = stt_client_proxied().send(poll);
    if (auto stop = cancelled_transfer(res)) return std::unexpected(*stop);
    reply = vendor_reply_of(res);
    if (!reply) return std::unexpected("AssemblyAI 轮询失败: " + res.error().message);
    if (!reply->success()) {
      return std::unexpected(
          fmt::format("AssemblyAI 状态 HTTP {}: {}", reply->status, vendor_body_excerpt(reply->body, 400)));
    }
    auto status = decode_reply_body(reply->body);
    if (!status) return std::unexpected(status.error());
    // `state` points into `status` and is valid for this round. A missing or unknown state matches
    // neither test below, so it counts as still running and the loop goes on.
    const std::string_view state = string_member(*status, "status");
    if (state == "completed") {
      core::append_desktop_log(c.data_root, "INFO transcribe assemblyai_completed");
      return assemblyai_transcript_parse(*status);
    }
    if (state == "error") {
      const std::string_view why = string_member(*status, "error");
      // An "error" string is shown even when it is empty; the fixed text stands in when the member
      // is missing or of another type.
      return std::unexpected(fmt::format("AssemblyAI: {}", has_string(*status, "error") ? why : "转写失败"));
    }
  }
}

}  // namespace detail
}  // namespace velto::stt

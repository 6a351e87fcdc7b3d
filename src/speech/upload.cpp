/*
 * Posts a recording to a transcription service and returns the reply as raw text or parsed JSON.
 * multipart_transcribe_request builds on multipart_transcribe_body, which opens the file, sends it
 * while watching for cancel and stall, and sorts the result. Service failures are logged and
 * recorded on the optional timeline; a local file refusal or a cancel is only returned, leaving
 * the outcome to the caller. After a success the transcribe stage is still open, and closing it is
 * also up to the caller.
 */
#include "speech/upload.h"

#include "asr/local_token.h"
#include "core/desktop_log.h"
#include "core/fs_util.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "speech/audio_body.h"
#include "speech/failure_codes.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>

namespace velto::speech {

namespace fs = std::filesystem;
namespace http = net::http;

std::expected<std::uint64_t, std::string> audio_file_size_check(const fs::path& audio) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(audio, ec);
  if (ec) return std::unexpected("读取音频元数据: " + core::io_error_text(ec));
  // A file of exactly the limit passes.
  if (size > kMaxAudioUploadBytes) {
    return std::unexpected(fmt::format("音频文件过大（{} bytes），超过 {} bytes 限制。", size, kMaxAudioUploadBytes));
  }
  return static_cast<std::uint64_t>(size);
}

// Parses the body again only to obtain the parser's own message; the plain text serves a body that
// this parser accepts although the caller refused it.
std::string reply_decode_error_text(std::string_view body) {
  try {
    const Json parsed = Json::parse(body);
    (void)parsed;
  } catch (const Json::parse_error& e) {
    return fmt::format("error decoding response body: {}", e.what());
  }
  return "error decoding response body";
}

namespace {

void fail_transcribe(TranscribeTimelineRecorder* t, std::string_view code, std::string_view message) {
  if (t) timeline_fail_stage(*t, kStageTranscribe, code, message);
}

}  // namespace

std::expected<std::string, std::string> multipart_transcribe_body(const MultipartTranscribeArgs& args) {
  TranscribeTimelineRecorder* timeline = args.timeline;
  if (timeline) timeline_begin_stage(*timeline, kStageUpload);

  // Size check, then the file opened: either refusal comes before connecting.
  auto file_part = audio_file_stream_body(args.audio_path);
  if (!file_part) return std::unexpected(file_part.error());
  file_part->name = "file";

  http::Request req;
  req.method = "POST";
  req.url = args.url;
  // The body is a one-shot stream and the request may carry a credential.
  req.follow_redirects = false;
  req.multipart.push_back(std::move(*file_part));
  if (!args.hotwords.empty()) {
    http::MultipartPart words;
    words.name = "hotwords";
    words.data = args.hotwords;
    req.multipart.push_back(std::move(words));
  }
  req.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(args.time_limit);
  req.max_body_bytes = kMaxTranscribeReplyBytes;
  asr::with_local_token_header(req);
  if (args.authorization) {
    // A blank credential sends no header at all rather than an empty one.
    const std::string_view v = text::trim(*args.authorization);
    if (!v.empty()) req.headers.push_back({"Authorization", std::string(v)});
  }
  if (args.app_key) {
    const std::string_view v = text::trim(*args.app_key);
    if (!v.empty()) req.headers.push_back({"X-Velto-Stt-App-Key", std::string(v)});
  }

  // The upload stage ends before connecting, so the time spent sending the file counts as
  // transcribe.
  if (timeline) timeline_begin_stage(*timeline, kStageTranscribe);
  if (auto c = check_transcribe_cancelled(args.cancel); !c) return std::unexpected(c.error());

  // The transfer stops on the run's cancel, or when the body stalls: after
  // the head, `reply_idle_limit` without a byte. The client checks the token
  // about once a second, also while nothing arrives.
  core::CancelToken stop;
  const core::CancelToken* run_token = args.cancel && args.cancel->token ? args.cancel->token.get() : nullptr;
  std::atomic<bool> head_seen{false};
  bool stalled = false;
  std::uint64_t last_bytes = 0;
  auto last_byte_at = std::chrono::steady_clock::now();
  // The run's cancel and a stall both fire this one token, so both come back as kCancelled;
  // `stalled` tells them apart afterwards.
  req.cancel = &stop;
  req.on_head = [&head_seen](long, const http::Headers&) {
    head_seen = true;
    return true;
  };
  req.on_progress = [&](const http::Progress& p) {
    if (run_token != nullptr && run_token->cancelled()) stop.cancel();
    const auto now = std::chrono::steady_clock::now();
    // Until the head arrives each call resets the clock, so a slow transcription is bounded by the
    // time limit and not by the idle limit. After that only a changed byte count resets it: with
    // an idle limit of 30000 ms and the last byte at 100 s, a call at 129 s does nothing and one
    // at 130 s stops the transfer.
    if (!head_seen || p.downloaded != last_bytes) {
      last_bytes = p.downloaded;
      last_byte_at = now;
    } else if (now - last_byte_at >= args.reply_idle_limit) {
      stalled = true;
      stop.cancel();
    }
  };

  const std::uint64_t limit_secs = static_cast<std::uint64_t>(args.time_limit.count());
  auto res = http::shared_async_client().send(req);
  // Must come before the plain cancel test, which would report a stall as a cancelled run. With
  // both flags false, the words "error sending request" select the broken-companion text, so the
  // milliseconds are not shown to the user.
  if (!res && res.error().kind == http::ErrorKind::kCancelled && stalled) {
    std::string message = local_asr_send_error_text(
        false, false, fmt::format("error sending request: reply stalled for {} ms", args.reply_idle_limit.count()),
        limit_secs);
    core::append_desktop_log(args.data_root, "ERROR transcribe reply stalled");
    fail_transcribe(timeline, classify_transcribe_error_code(message), message);
    return std::unexpected(std::move(message));
  }
  if (!res && res.error().kind == http::ErrorKind::kCancelled) return std::unexpected(std::string(kCancelledText));
  // A failure after the head arrived is a failure of reading the body.
  const bool head_arrived = res || res.error().status.has_value();
  if (!head_arrived) {
    const auto& e = res.error();
    core::append_desktop_log(args.data_root, "ERROR transcribe connect " + core::redact_log_text(e.message));
    std::string message = local_asr_send_error_text(e, limit_secs);
    fail_transcribe(timeline, classify_transcribe_error_code(message), message);
    return std::unexpected(std::move(message));
  }
  const long status = res ? res->status : *res.error().status;
  // With redirects off, a 3xx ends here as a failure. The status is judged before a broken body,
  // so a 500 whose body failed to arrive is still reported as an HTTP error.
  if (status < 200 || status > 299) {
    const std::string body = res ? res->body : std::string();
    const std::string excerpt = core::redact_log_excerpt(text::to_valid_utf8(body));
    core::append_desktop_log(args.data_root,
                             fmt::format("ERROR transcribe http {} {}", http::status_text(status), excerpt));
    std::string message;
    std::string code;
    if (auto token_text = local_asr_http_error_text(static_cast<std::uint32_t>(status), excerpt)) {
      message = std::move(*token_text);
      code = classify_transcribe_error_code(message);
    } else {
      message = fmt::format("ASR HTTP {}: {}", http::status_text(status), excerpt);
      // Set directly because the excerpt is the service's own text: a body mentioning "timeout"
      // would otherwise be classified as sidecar_timeout.
      code = "asr_payload";
    }
    fail_transcribe(timeline, code, message);
    return std::unexpected(std::move(message));
  }
  if (res) return std::move(res->body);
  std::string error_text = res.error().message;
  record_reply_failure(args, error_text);
  return std::unexpected(std::move(error_text));
}

// Serves replies that began with a 2xx status but cannot be used. The transcribe stage is still
// open at that point, so the code lands on its entry with the real start time.
void record_reply_failure(const MultipartTranscribeArgs& args, const std::string& error_text) {
  core::append_desktop_log(args.data_root, "ERROR transcribe json " + error_text);
  fail_transcribe(args.timeline, "asr_payload", error_text);
}

std::expected<Json, std::string> multipart_transcribe_request(const MultipartTranscribeArgs& args) {
  auto body = multipart_transcribe_body(args);
  // Service failures are already on the timeline here; recording one again would append a second
  // transcribe entry.
  if (!body) return std::unexpected(body.error());
  std::string error_text;
  // Counting before parsing refuses a huge reply before its document is built; a count equal to
  // the maximum still passes.
  if (core::json_value_count_bound(*body) > kMaxTranscribeReplyValues) {
    error_text = fmt::format("error decoding response body: more than {} values", kMaxTranscribeReplyValues);
  } else if (auto doc = core::parse_json(*body)) {
    return std::move(*doc);
  } else {
    error_text = reply_decode_error_text(*body);
  }
  record_reply_failure(args, error_text);
  return std::unexpected(std::move(error_text));
}


}  // namespace velto::speech

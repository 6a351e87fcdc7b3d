/*
 * Runs one online transcription through the adapter the settings name. online_transcribe_dispatch
 * gathers the run's inputs in a context and chooses the path. The generic path returns directly
 * and looks after the timeline itself; for the others the dispatch opens the stage, and a failure
 * from any of them is recorded at one place on the way out. Those adapters therefore return plain
 * error text and leave the timeline alone. The helpers in the detail namespace give them common
 * handling of cancellation and undecodable replies.
 */
#include "stt/dispatch.h"

#include "core/desktop_log.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "stt/clients.h"
#include "stt/engine_jobs.h"
#include "stt/online_adapters.h"
#include "stt/reply_parsers.h"
#include "speech/audio_body.h"
#include "speech/upload.h"

#include <fmt/format.h>

namespace velto::stt {

namespace fs = std::filesystem;
namespace http = net::http;
using detail::AdapterContext;
using detail::Outcome;

namespace detail {

// The request borrows the token, so the run's cancel pair must outlive the send. Without a pair or
// a token the request is left unchanged.
void attach_cancel(http::Request& req, const AdapterContext& c) {
  if (c.cancel && c.cancel->token) req.cancel = c.cancel->token.get();
}

// Looks at transport errors only; a reply with an HTTP error status is never taken for a
// cancellation.
std::optional<std::string> cancelled_transfer(const http::Result& r) {
  if (!r && r.error().kind == http::ErrorKind::kCancelled) return std::string(speech::kCancelledText);
  return std::nullopt;
}

std::expected<Json, std::string> decode_reply_body(const std::string& body) {
  if (auto j = core::parse_json(body)) return std::move(*j);
  return std::unexpected(speech::reply_decode_error_text(body));
}

}  // namespace detail

// Zero is a given value, not an absent one: 0 and 5 give 30 s, 900 gives 600 s. Clamping before
// the conversion keeps huge numbers out of the signed seconds type.
std::chrono::seconds online_effective_timeout(std::optional<std::uint64_t> timeout_sec) {
  if (!timeout_sec) return std::chrono::seconds(600);
  return std::chrono::seconds(std::clamp<std::uint64_t>(*timeout_sec, 30, 600));
}

namespace {

enum class Adapter { kGeneric, kOpenai, kDeepgram, kAssemblyai, kDashscope, kXunfei };

// Names are compared exactly, and an unknown one falls back to the generic adapter instead of
// failing.
Adapter adapter_of(const std::optional<std::string>& name) {
  if (!name) return Adapter::kGeneric;
  if (*name == "openaiAudio") return Adapter::kOpenai;
  if (*name == "deepgramListen") return Adapter::kDeepgram;
  if (*name == "assemblyai") return Adapter::kAssemblyai;
  if (*name == "dashscopeAsr") return Adapter::kDashscope;
  if (*name == "xunfeiSpeedAsr") return Adapter::kXunfei;
  return Adapter::kGeneric;
}

// Absent and blank settings both become empty, so callers need one test.
std::string trimmed(const std::optional<std::string>& v) { return v ? std::string(text::trim(*v)) : std::string(); }

// The endpoint of the generic and OpenAI-style adapters: present and allowed.
std::expected<std::string, std::string> checked_endpoint(const speech::OnlineTranscribeBridge& s) {
  std::string url(text::trim(s.transcribe_url));
  // Blank gets its own message, ahead of the rule on schemes and hosts. The caller receives the
  // trimmed address and should use that, not the setting.
  if (url.empty()) return std::unexpected(std::string(kOnlineUrlEmptyText));
  if (!http::is_allowed_online_url(url)) return std::unexpected(std::string(kOnlineUrlRuleText));
  return url;
}

// The engines with a default endpoint check an http(s) override only.
std::expected<void, std::string> check_engine_override(const speech::OnlineTranscribeBridge& s) {
  const std::string_view url = text::trim(s.transcribe_url);
  // No override: the engine's default endpoint stands.
  if (url.empty()) return {};
  const auto scheme = http::url_scheme(url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return {};
  if (!http::is_allowed_online_url(url)) return std::unexpected(std::string(kOnlineUrlRuleText));
  return {};
}

// Sends the Authorization setting trimmed but otherwise as typed; unlike the Deepgram adapter it
// adds no scheme word. The upload is attempted once here, and each failure after it except a
// cancellation is logged as well as returned.
Outcome openai_audio(const AdapterContext& c) {
  auto url = checked_endpoint(c.settings);
  if (!url) return std::unexpected(url.error());
  const std::string auth = trimmed(c.settings.authorization);
  if (auth.empty()) return std::unexpected(std::string("OpenAI 转写需要 Authorization（Bearer Token）。"));
  auto file = speech::audio_file_stream_body(c.audio_path);
  if (!file) return std::unexpected(file.error());
  file->name = "file";

  http::Request req;
  req.method = "POST";
  req.url = *url;
  req.multipart.push_back(std::move(*file));
  auto field = [&](const char* name, std::string value) {
    http::MultipartPart p;
    p.name = name;
    p.data = std::move(value);
    req.multipart.push_back(std::move(p));
  };
  field("model", "whisper-1");
  field("response_format", "verbose_json");
  // The name is sent twice on purpose: the brackets mark a list, and both word and segment times
  // are wanted. They depend on the verbose_json format above.
  field("timestamp_granularities[]", "word");
  field("timestamp_granularities[]", "segment");
  if (auto prompt = openai_prompt_from_terms(c.vocabulary)) field("prompt", std::move(*prompt));
  req.headers.push_back({"Authorization", auth});
  req.timeout = c.timeout;
  req.follow_redirects = false;
  detail::attach_cancel(req, c);

  core::append_desktop_log(c.data_root, "INFO transcribe openai_native");
  // Last look before the upload starts; during it the attached token does the work.
  if (auto ok = speech::check_transcribe_cancelled(c.cancel); !ok) return std::unexpected(ok.error());
  const http::Result res = stt_client_proxied().send(req);
  // Comes before the connect error, so a cancelled run leaves no ERROR line in the log.
  if (auto cancelled = detail::cancelled_transfer(res)) return std::unexpected(*cancelled);
  const auto reply = vendor_reply_of(res);
  if (!reply) {
    core::append_desktop_log(c.data_root, "ERROR openai transcribe connect " + res.error().message);
    return std::unexpected("OpenAI 请求失败: " + res.error().message);
  }
  if (auto ok = speech::check_transcribe_cancelled(c.cancel); !ok) return std::unexpected(ok.error());
  if (!reply->success()) {
    // One bounded excerpt serves both the log and the message, so a long error page floods
    // neither.
    const std::string excerpt = vendor_body_excerpt(reply->body, 500);
    core::append_desktop_log(c.data_root, fmt::format("ERROR openai transcribe http {} {}", reply->status, excerpt));
    return std::unexpected(fmt::format("OpenAI HTTP {}: {}", reply->status, excerpt));
  }
  auto json = detail::decode_reply_body(reply->body);
  if (!json) {
    core::append_desktop_log(c.data_root, "ERROR openai transcribe json " + json.error());
    return std::unexpected(json.error());
  }
  return openai_verbose_json_parse(*json);
}

// Must record its own address failure, because the dispatch returns this result without passing it
// through the common failure step. Later stages are left to the request, which is handed the
// timeline.
std::expected<Json, std::string> generic_endpoint(const AdapterContext& c,
                                                  speech::TranscribeTimelineRecorder& timeline) {
  auto url = checked_endpoint(c.settings);
  if (!url) return std::unexpected(speech::timeline_fail_from_error(timeline, url.error()));
  core::append_desktop_log(c.data_root, "INFO transcribe online_multipart");
  speech::MultipartTranscribeArgs a;
  a.url = *url;
  a.audio_path = c.audio_path;
  a.hotwords = c.vocabulary.hotwords;
  a.authorization = c.settings.authorization;
  // A blank key is left unset, so the request can tell "none" from a value.
  if (const std::string key = trimmed(c.settings.app_key); !key.empty()) a.app_key = key;
  a.cancel = c.cancel;
  a.time_limit = c.timeout;
  a.data_root = c.data_root;
  a.timeline = &timeline;
  return speech::multipart_transcribe_request(a);
}

// The settings and vocabulary are lent as pointers, so a job must not keep them after it returns.
// Every adapter other than kDashscope would go to the Xunfei job; the switch below passes only
// those two.
Outcome engine_job(const AdapterContext& c, Adapter which) {
  if (auto ok = check_engine_override(c.settings); !ok) return std::unexpected(ok.error());
  EngineJobArgs args;
  args.timeout = c.timeout;
  args.audio_path = c.audio_path;
  args.settings = &c.settings;
  args.vocabulary = &c.vocabulary;
  args.data_root = c.data_root;
  args.cancel = c.cancel;
  return which == Adapter::kDashscope ? dashscope_file_asr_job(args) : xunfei_speed_asr_job(args);
}

}  // namespace

std::expected<Json, std::string> online_transcribe_dispatch(const fs::path& data_root,
                                                           speech::TranscribeTimelineRecorder& timeline,
                                                           const fs::path& audio_path, const OnlineVocabulary& vocabulary,
                                                           const speech::OnlineTranscribeBridge& settings,
                                                           const std::optional<speech::CancelPair>& cancel) {
  const AdapterContext c{data_root, audio_path, vocabulary, settings, cancel, online_effective_timeout(settings.timeout_sec)};
  const Adapter adapter = adapter_of(settings.native_adapter);
  // Leaves before the stage is opened below; opening it earlier would change the generic path's
  // timeline.
  if (adapter == Adapter::kGeneric) return generic_endpoint(c, timeline);

  speech::timeline_begin_stage(timeline, speech::kStageTranscribe);
  if (adapter == Adapter::kDashscope || adapter == Adapter::kDeepgram || adapter == Adapter::kXunfei) {
    (void)stt_client_proxied();
  }
  Outcome out;
  switch (adapter) {
    case Adapter::kOpenai: out = openai_audio(c); break;
    case Adapter::kDeepgram:
      // Checked here because deepgram_listen uses the address from the settings without testing
      // it.
      if (auto ok = check_engine_override(settings); !ok) {
        out = std::unexpected(ok.error());
      } else {
        out = detail::deepgram_listen(c);
      }
      break;
    case Adapter::kAssemblyai: out = detail::assemblyai_transcribe(c); break;
    case Adapter::kDashscope:
    case Adapter::kXunfei: out = engine_job(c, adapter); break;
    // Already returned above; listed so that the switch names every adapter.
    case Adapter::kGeneric: break;
  }
  // The common exit for failures: the text is recorded in the timeline once, then returned. An
  // adapter that recorded its own failure would enter it twice.
  if (!out) return std::unexpected(speech::timeline_fail_from_error(timeline, std::move(out.error())));
  return out;
}

}  // namespace velto::stt

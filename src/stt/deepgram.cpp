// Deepgram listen: the recording in one request, the document built from
// the first alternative's transcript and timed words.
#include "core/desktop_log.h"
#include "core/text.h"
#include "stt/clients.h"
#include "stt/online_adapters.h"
#include "stt/vendor_hosts.h"
#include "stt/word_axis.h"
#include "stt/word_timing.h"
#include "speech/audio_body.h"

#include <fmt/format.h>

namespace velto::stt::detail {

namespace http = net::http;

namespace {

// "Token <key>" whatever scheme word the user typed before the key.
std::string deepgram_token(std::string_view c) {
  // Any letter case is accepted: "BEARER abc" becomes "Token abc". The length test comes first so
  // that shorter text falls through to the bare-key case.
  if (c.size() >= 7 && text::ascii_iequals(c.substr(0, 7), "bearer ")) return "Token " + std::string(text::trim(c.substr(7)));
  // Already in the wanted scheme, so it is passed on as typed: "token abc" stays "token abc".
  if (c.size() >= 6 && text::ascii_iequals(c.substr(0, 6), "token ")) return std::string(c);
  return "Token " + std::string(c);
}

// Opens the recording anew on each call. The repeat in deepgram_listen calls it again for that
// reason, as a body already streamed cannot simply be sent twice.
std::expected<http::Request, std::string> listen_request(const AdapterContext& c, const std::string& url,
                                                         const std::string& token) {
  auto audio = speech::audio_file_stream_body(c.audio_path);
  if (!audio) return std::unexpected(audio.error());
  audio->name = "audio";
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.multipart.push_back(std::move(*audio));
  req.headers.push_back({"Authorization", token});
  req.timeout = c.timeout;
  // A redirect is not followed, so the recording and the key go to the configured address only.
  req.follow_redirects = false;
  attach_cancel(req, c);
  return req;
}

}  // namespace

// Settles the token and address, sends the recording, then checks in turn for cancellation,
// transport failure, HTTP status, JSON and the first alternative. Each check relies on the ones
// before it.
Outcome deepgram_listen(const AdapterContext& c) {
  const std::string auth = c.settings.authorization ? std::string(text::trim(*c.settings.authorization)) : "";
  if (auth.empty()) return std::unexpected(std::string("Deepgram：需要 API Key（Bearer）"));
  const std::string token = deepgram_token(auth);
  std::string base(text::trim(c.settings.transcribe_url));
  if (base.empty()) base = "https://" + deepgram_api_host() + "/v1/listen?model=nova-2&smart_format=true";
  // The vocabulary is applied to a custom address as well as to the default one.
  const std::string url = deepgram_keywords_url(base, c.vocabulary);

  // Built before the log line, so an unreadable recording ends the run without a "listen" entry.
  auto first = listen_request(c, url, token);
  if (!first) return std::unexpected(first.error());
  core::append_desktop_log(c.data_root, "INFO deepgram listen");
  if (auto ok = speech::check_transcribe_cancelled(c.cancel); !ok) return std::unexpected(ok.error());
  auto sent = send_with_direct_repeat(
      *first, [&] { return listen_request(c, url, token); }, is_retryable_http_error,
      [&] { return speech::check_transcribe_cancelled(c.cancel); });
  if (!sent) return std::unexpected(sent.error());
  // Must precede the general failure below, or a cancelled transfer would be reported as a failed
  // request.
  if (auto cancelled = cancelled_transfer(*sent)) return std::unexpected(*cancelled);
  const auto reply = vendor_reply_of(*sent);
  if (!reply) return std::unexpected("Deepgram 请求失败: " + sent->error().message);

  // A cancellation that arrives while the reply comes in takes precedence over its content, HTTP
  // errors included.
  if (auto ok = speech::check_transcribe_cancelled(c.cancel); !ok) return std::unexpected(ok.error());
  if (!reply->success()) {
    return std::unexpected(fmt::format("Deepgram HTTP {}: {}", reply->status, vendor_body_excerpt(reply->body, 400)));
  }
  auto json = decode_reply_body(reply->body);
  if (!json) return std::unexpected(json.error());
  const Json::json_pointer at("/results/channels/0/alternatives/0");
  // Also false when either array is empty, so the lookup below has an element to read.
  if (!json->contains(at)) {
    return std::unexpected(std::string("Deepgram 响应缺少 results.channels[0].alternatives[0]"));
  }
  const Json& alt = (*json)[at];
  std::string transcript;
  std::vector<TimedWord> words;
  // A member that is absent or of the wrong type leaves its default, so a reply without usable
  // words still yields a document from the transcript.
  if (alt.is_object()) {
    if (auto t = alt.find("transcript"); t != alt.end() && t->is_string()) transcript = t->get<std::string>();
    if (auto w = alt.find("words"); w != alt.end() && w->is_array()) words = word_timing_seconds(*w);
  }
  std::vector<std::string> warnings;
  Json doc = vendor_result_to_segments(word_axis_segments(words, default_word_axis_options()), transcript,
                                       "deepgram:listen", std::nullopt, warnings);
  // Added only when there are words; consumers must expect it to be absent.
  if (!words.empty()) doc["timed_words"] = timed_words_to_json(words);
  return doc;
}

}  // namespace velto::stt::detail

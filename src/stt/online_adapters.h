#pragma once
// Inside the online dispatch: what every adapter gets, and the adapters
// that live in their own files. Not for use outside src/stt.
#include "net/http.h"
#include "core/json.h"
#include "stt/vocabulary.h"
#include "speech/cancel.h"
#include "speech/online_bridge.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::stt {

// The AssemblyAI upload: the recording as the raw body, its length declared.
net::http::Request octet_stream_upload_request(const std::string& url, std::chrono::milliseconds timeout,
                                                const std::string& key, std::shared_ptr<net::http::BodySource> body,
                                                std::uint64_t length);

}  // namespace velto::stt

namespace velto::stt::detail {

struct AdapterContext {
  const std::filesystem::path& data_root;
  const std::filesystem::path& audio_path;
  const OnlineVocabulary& vocabulary;
  const speech::OnlineTranscribeBridge& settings;
  const std::optional<speech::CancelPair>& cancel;
  std::chrono::seconds timeout;
};

using Outcome = std::expected<Json, std::string>;

// The run's token on the request, so a cancel aborts the transfer at once.
void attach_cancel(net::http::Request& req, const AdapterContext& c);
// The cancel text when a transfer ended because the run was cancelled.
std::optional<std::string> cancelled_transfer(const net::http::Result& r);
// The JSON of a body, or the JSON reader's error text.
std::expected<Json, std::string> decode_reply_body(const std::string& body);

Outcome deepgram_listen(const AdapterContext& c);
Outcome assemblyai_transcribe(const AdapterContext& c);

}  // namespace velto::stt::detail

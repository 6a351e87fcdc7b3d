#pragma once
// The two HTTP clients of every online engine request (transcription APIs,
// uploads, polls, vocabulary calls), identical but for the proxy, and the
// tests that allow one repeat of a failed request on the direct one.
#include "net/http.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto::stt {

// Replies carry whole transcripts with word timings.
inline constexpr std::size_t kSttMaxReplyBytes = 256u << 20;

// Connect 20 s, idle pooled connections dropped after 90 s, no overall
// limit (each request sets its own), User-Agent velto-desktop/1.0.0.
net::http::ClientConfig stt_async_client(bool use_system_proxy);
// Built once on first use and kept for the process.
const net::http::Client& stt_client_proxied();
const net::http::Client& stt_client_direct();

// No response came: the connection failed, something timed out, or sending failed.
bool is_retryable_http_error(const net::http::Error& error);
// No response came because the connection failed or something timed out.
bool is_connect_or_timeout_error(const net::http::Error& error);

// What the engines read of a reply: its status and its body as text (empty
// when the body could not be read). Nothing when no response head came.
struct VendorReply {
  long status = 0;
  std::string body;
  bool success() const { return status >= 200 && status <= 299; }
};
std::optional<VendorReply> vendor_reply_of(const net::http::Result& result);

// The first `chars` characters of a vendor body with secrets masked, for
// error texts and log lines.
std::string vendor_body_excerpt(std::string_view body, std::size_t chars);

// Sends `first` on stt_client_proxied. When no response came and
// `repeat_test` accepts the failure, `before_repeat` runs (a cancellation
// check; its text ends the attempt), `rebuild` makes the request again
// (a new body, a new signature; its text ends the attempt) and it goes once
// on stt_client_direct. Answers the last attempt's result.
using RequestBuilder = std::function<std::expected<net::http::Request, std::string>()>;
std::expected<net::http::Result, std::string> send_with_direct_repeat(
    const net::http::Request& first, const RequestBuilder& rebuild, bool (*repeat_test)(const net::http::Error&),
    const std::function<std::expected<void, std::string>()>& before_repeat);

}  // namespace velto::stt

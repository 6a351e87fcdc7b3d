#pragma once
// The two HTTP clients of every online engine request (transcription APIs,
// uploads, polls, vocabulary calls), identical but for the proxy, and the
// tests that allow one repeat of a failed request on the direct one.
#include "core/http.h"

namespace velto::stt {

// Replies carry whole transcripts with word timings.
inline constexpr std::size_t kSttMaxReplyBytes = 256u << 20;

// Connect 20 s, idle pooled connections dropped after 90 s, no overall
// limit (each request sets its own), User-Agent velto-desktop/1.0.0.
core::http::ClientConfig stt_async_client(bool use_system_proxy);
// Built once on first use and kept for the process.
const core::http::Client& stt_client_proxied();
const core::http::Client& stt_client_direct();

// No response came: the connection failed, something timed out, or sending failed.
bool is_retryable_http_error(const core::http::Error& error);
// No response came because the connection failed or something timed out.
bool is_connect_or_timeout_error(const core::http::Error& error);

}  // namespace velto::stt

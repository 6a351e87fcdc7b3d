#pragma once
// Failure texts of transcription runs: the Chinese texts built for failed
// companion requests, and the classifiers that derive a stable error code
// and the failed stage from any failure text (ordered substring tests on a
// copy with ASCII letters lower-cased; the first matching row decides).
#include "net/http.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::speech {

// The request got no reply: time-out, refused connection, broken connection
// or anything else, worded for the user. `limit_secs` is named on a time-out.
std::string local_asr_send_error_text(const net::http::Error& error, std::uint64_t limit_secs);
// The same from the parts of a failure (for callers without a client error).
std::string local_asr_send_error_text(bool timeout, bool connect, std::string_view display,
                                      std::uint64_t limit_secs);

// The companion's local-token refusal (401 with "invalid_local_token" in the body); else nothing.
std::optional<std::string> local_asr_http_error_text(std::uint32_t status, std::string_view body);

// A reply whose error member is set: normalisation, inference or other failure.
std::string local_asr_error_reply_text(std::string_view code, std::string_view message);

std::string classify_transcribe_error_code(std::string_view text);
std::string classify_failed_stage(std::string_view text);

}  // namespace velto::speech

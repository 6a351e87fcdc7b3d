#pragma once
// The companion's local token and the one address it is sent to. The token
// slot is process-wide; the supervisor fills it for a companion it starts,
// and VELTO_LOCAL_TOKEN stands in when the slot is empty (a companion that
// was already running).
#include "net/http.h"

#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

inline constexpr std::string_view kLocalTokenHeader = "x-velto-local-token";

// Stores a token that is not blank (as given); anything else empties the slot.
void local_token_slot_set(const std::optional<std::string>& token);

// The slot's token, else VELTO_LOCAL_TOKEN trimmed, else nothing. Looked up
// afresh on every call.
std::optional<std::string> current_local_token();

// An absolute URL (any scheme) on port 8741, named explicitly, whose host
// is 127.0.0.1, localhost or the bracketed IPv6 loopback [::1].
bool is_loopback_sidecar_url(std::string_view url);

// Adds the token header when the request's own URL is the companion's and a
// token is known; other requests are left unchanged.
void with_local_token_header(net::http::Request& request);

}  // namespace velto::asr

#pragma once
// How every DashScope request is sent and its failures worded: on
// stt_client_proxied, once more on stt_client_direct when no response came
// and the request's repeat test accepts the failure (the request built
// again, a streamed body opened again). Not for use outside src/stt.
#include "core/cancel.h"
#include "stt/clients.h"

#include <expected>
#include <string>
#include <string_view>

namespace velto::stt::detail {

// `send_failed` takes the client's error text ("百炼…失败: {}"), `http_failed`
// the status with its reason and the first 400 characters of the body, with
// secrets masked ("百炼… HTTP {}: {}"). A 2xx reply comes back as it is.
std::expected<VendorReply, std::string> dashscope_send(const RequestBuilder& build,
                                                       bool (*repeat_test)(const net::http::Error&),
                                                       const core::CancelToken* cancel, std::string_view send_failed,
                                                       std::string_view http_failed);

// "Bearer " and the key.
std::string dashscope_bearer(std::string_view api_key);

}  // namespace velto::stt::detail

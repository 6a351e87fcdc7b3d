#pragma once
// The front end's one road to the companion: forwards one GET or POST to
// 127.0.0.1:8741 with the local token and answers the companion's status
// and body whatever the status.
#include "core/json.h"
#include "core/json_struct.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::asr {

// Records below are written through their descriptor tables.
using core::jr::to_json;

struct AsrLoopbackRequest {
  std::string path;
  std::optional<std::string> method;
  std::optional<Json> body;  // nothing or null: no body
  std::optional<std::uint16_t> port;
  std::optional<std::uint64_t> timeout_ms;
};

struct AsrLoopbackReply {
  std::uint16_t status = 0;
  Json body;  // the parsed JSON, or the body text as a JSON string
};
constexpr auto json_struct(core::jr::Tag<AsrLoopbackReply>) {
  using S = AsrLoopbackReply;
  namespace jr = core::jr;
  return jr::describe<S>("AsrLoopbackReply", jr::UnknownKeys::kIgnore, jr::required<&S::status>("status"),
                         jr::required<&S::body>("body"));
}

// Trimmed; absolute; no ".." component ("/" and "\" both separate, the
// query included); no control character or blank inside.
std::expected<std::string, std::string> check_loopback_path(std::string_view path);
// Upper-cased method token; only GET and POST pass.
std::expected<std::string, std::string> check_loopback_method(const std::optional<std::string>& method);
// 1 s .. 15 min; 10 s when absent.
std::chrono::milliseconds loopback_time_limit(const std::optional<std::uint64_t>& timeout_ms);
std::string loopback_connect_error_text(std::uint16_t port);

// `base_url` is the companion's address ("http://127.0.0.1:8741"); tests
// point it elsewhere.
std::expected<AsrLoopbackReply, std::string> asr_loopback_request(const AsrLoopbackRequest& req,
                                                                  std::string_view base_url = "http://127.0.0.1:8741");

}  // namespace velto::asr

#pragma once
// Reading the iFlytek reply envelope: whether it succeeded ("code" 0, or
// "ok" 1 on the upload host), the user texts of a failure (quota and
// concurrency codes turned into advice), the task the query route does not
// know yet, and the result lattice of a finished task. Pure functions:
// values of an unexpected kind count as absent, and nothing throws.
#include "core/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::stt {

// "code" as an integer: a JSON integer in the signed 64-bit range, or a
// text of an optional sign and digits only. Nothing otherwise.
std::optional<std::int64_t> xunfei_reply_code(const Json& reply);
bool xunfei_reply_code_ok(const Json& reply);
// "code" 0, or else "ok" the integer 1.
bool xunfei_reply_ok(const Json& reply);
// "message", else (only when "message" is absent) "desc", else "讯飞转写失败".
std::string xunfei_reply_message(const Json& reply);
// The same with the default "讯飞上传失败".
std::string xunfei_upload_reply_message(const Json& reply);
// The text of a task request that failed with a status outside 200..299;
// `body` is the reply as received.
std::string xunfei_ost_error_text(const Json& reply, long status, std::string_view body);
// "code" 10401, or "message" equal to "no data found" ignoring ASCII case.
bool xunfei_task_not_found(const Json& reply);
// What stands in for a reply body that is not JSON: {"code":-1,"message":text}.
Json xunfei_error_reply_json(std::string_view text);
// The body as JSON, or its stand-in.
Json xunfei_reply_json(std::string_view body);

struct XunfeiLattice {
  Json segments = Json::array();  // {"start_sec","end_sec","text","confidence","low_confidence","kind"}
  std::string full_text;
  std::optional<double> duration_sec;
};
// The segments of "/data/result/lattice" (else "/data/lattice").
std::expected<XunfeiLattice, std::string> xunfei_lattice_parse(const Json& reply);

}  // namespace velto::stt

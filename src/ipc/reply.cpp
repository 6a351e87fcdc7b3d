/*
 * Builds the JSON text of command replies and reads rejections back into code and message. Error
 * texts pass through one length bound before they are serialized, while success bodies are written
 * whole.
 */
#include "ipc/reply.h"

#include "core/text.h"

namespace velto::ipc {

// size() counts bytes, and a UTF-8 character takes at least one, so 4000 bytes or fewer cannot
// exceed the limit. 1500 three-byte characters make 4500 bytes and go on to the counting cut.
std::string bounded_error_text(std::string_view text) {
  // Short texts are the rule; only a long one is counted.
  if (text.size() <= kMaxErrorChars) return std::string(text);
  return text::echo_cut(text, kMaxErrorChars);
}

OJson serialize_command_error_dto(const CommandErrorDto& dto) {
  OJson j;
  j["code"] = dto.code;
  j["message"] = dto.message;
  return j;
}

namespace reply {

Reply ok(const OJson& body) { return {true, to_compact(body)}; }
Reply ok(const Json& body) { return {true, to_compact(body)}; }
Reply null() { return {true, "null"}; }
Reply text(std::string_view error_text) { return {false, to_compact(OJson(bounded_error_text(error_text)))}; }
// Only the message is bounded; the code is kept whole, since callers match on it.
Reply dto(const CommandErrorDto& d) {
  return {false, to_compact(serialize_command_error_dto({d.code, bounded_error_text(d.message)}))};
}

}  // namespace reply

CommandErrorDto parse_command_error(std::string_view value_json) {
  // With exceptions off, malformed input gives a discarded value, neither string nor object, and
  // falls through to the raw text.
  Json v = Json::parse(value_json, nullptr, false);
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (!s.empty() && s.front() == '{') {
      Json inner = Json::parse(s, nullptr, false);
      // `s` points into `v`, so it must not be used after this assignment.
      if (inner.is_object()) v = inner;
    }
  }
  if (v.is_object() && v.contains("message") && v["message"].is_string()) {
    std::string code = v.contains("code") && v["code"].is_string() ? v["code"].get<std::string>() : "unknown";
    return {code, v["message"].get<std::string>()};
  }
  if (v.is_string()) return {"unknown", v.get<std::string>()};
  return {"unknown", std::string(value_json)};
}

std::string exception_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace velto::ipc

#pragma once
// A DashScope result document read into segments (seconds), the full text,
// the timed words (milliseconds) and the vendor's duration. Sentences give
// the first cut; over-long ones are then re-cut along their words.
#include "core/json.h"

#include <expected>
#include <optional>
#include <string>

namespace velto::stt {

struct DashScopeParsedResult {
  std::optional<double> duration_sec;
  Json segments = Json::array();
  std::string full_text;
  Json timed_words = Json::array();  // {"text","start_ms","end_ms"}
};

std::expected<DashScopeParsedResult, std::string> dashscope_result_parse(const Json& document);

}  // namespace velto::stt

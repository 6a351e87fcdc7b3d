#pragma once
// Detection of a local Ollama server: one GET of its tag list with a short
// limit, turned into a status record with one advice sentence. Network and
// content problems never fail the call.
#include "postprocess/payloads.h"
#include "postprocess/requests.h"

#include <string>
#include <string_view>
#include <vector>

namespace velto::postprocess {

inline constexpr std::string_view kDefaultOllamaTagsUrl = "http://127.0.0.1:11434/api/tags";

// An installed name N matches the wanted id W when N == W, N starts with
// "W:", or W starts with "N:".
bool match_ollama_model(const std::vector<std::string>& installed, std::string_view wanted);

OllamaDetectResponse ollama_detect_status(const OllamaDetectRequest& req);

}  // namespace velto::postprocess

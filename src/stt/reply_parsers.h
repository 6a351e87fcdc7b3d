#pragma once
// Finished transcripts of the OpenAI-style ("verbose_json" with word and
// segment timestamps) and AssemblyAI services read into transcript
// documents. Tolerant: sentences, then words, then the whole text; only an
// error envelope and an OpenAI segment without a start refuse a reply.
#include "core/json.h"

#include <expected>
#include <string>
#include <string_view>

namespace velto::stt {

inline constexpr std::string_view kOpenaiEngineId = "openai:whisper-1:verbose_json";
inline constexpr std::string_view kAssemblyaiEngineId = "assemblyai:v2";

std::expected<Json, std::string> openai_verbose_json_parse(const Json& reply);
std::expected<Json, std::string> assemblyai_transcript_parse(const Json& reply);

}  // namespace velto::stt

#pragma once
// Results of post-processing as the front end receives them: the grounded
// stage-B operations with their statistics, and the Ollama detection.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto::postprocess {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// Why a stage-B change is allowed. Accepted changes carry "punctuation",
// "rule", "glossary", "inconsistent_term", "homophone" or "llm_homophone" (a
// guess for the user to confirm); a proposal's own type may be anything.
struct LexiconEvidence {
  std::string type;
  std::string ref;
};
constexpr auto json_struct(core::jr::Tag<LexiconEvidence>) {
  using S = LexiconEvidence;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconEvidence", jr::UnknownKeys::kIgnore, jr::required<&S::type>("type"),
                         jr::required<&S::ref>("ref"));
}

struct GroundedLexiconOp {
  std::string uid;
  std::string text;
  LexiconEvidence evidence;
};
constexpr auto json_struct(core::jr::Tag<GroundedLexiconOp>) {
  using S = GroundedLexiconOp;
  namespace jr = core::jr;
  return jr::describe<S>("GroundedLexiconOp", jr::UnknownKeys::kIgnore, jr::required<&S::uid>("uid"),
                         jr::required<&S::text>("text"), jr::required<&S::evidence>("evidence"));
}

struct LexiconPackMeta {
  std::uint64_t glossary_count = 0;
  std::uint64_t rules_count = 0;
  std::optional<bool> truncated;  // left out when unknown
};
constexpr auto json_struct(core::jr::Tag<LexiconPackMeta>) {
  using S = LexiconPackMeta;
  namespace jr = core::jr;
  return jr::describe<S>("LexiconPackMeta", jr::UnknownKeys::kIgnore, jr::required<&S::glossary_count>("glossaryCount"),
                         jr::required<&S::rules_count>("rulesCount"),
                         jr::optional<&S::truncated>("truncated").omit_when_absent());
}

struct StageBLexiconDropStats {
  std::uint64_t parse_malformed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t invalid = 0;
  std::uint64_t ungrounded = 0;
  std::uint64_t evidence_mismatch = 0;
  std::uint64_t llm_homophone = 0;
};
constexpr auto json_struct(core::jr::Tag<StageBLexiconDropStats>) {
  using S = StageBLexiconDropStats;
  namespace jr = core::jr;
  return jr::describe<S>("StageBLexiconDropStats", jr::UnknownKeys::kIgnore,
                         jr::required<&S::parse_malformed>("parseMalformed"), jr::required<&S::unchanged>("unchanged"),
                         jr::required<&S::invalid>("invalid"), jr::required<&S::ungrounded>("ungrounded"),
                         jr::required<&S::evidence_mismatch>("evidenceMismatch"),
                         jr::required<&S::llm_homophone>("llmHomophone"));
}

// Result of postprocess_auto_punctuate.
struct PostprocessAutoPunctuateRawResponse {
  std::string text;
  std::string provider;
  std::uint64_t latency_ms = 0;
};
constexpr auto json_struct(core::jr::Tag<PostprocessAutoPunctuateRawResponse>) {
  using S = PostprocessAutoPunctuateRawResponse;
  namespace jr = core::jr;
  return jr::describe<S>("PostprocessAutoPunctuateRawResponse", jr::UnknownKeys::kIgnore,
                         jr::required<&S::text>("text"), jr::required<&S::provider>("provider"),
                         jr::required<&S::latency_ms>("latency_ms"));
}
using PostprocessAutoPunctuateResult = PostprocessAutoPunctuateRawResponse;

// Result of llm_probe_connection; absent members are left out.
struct LlmProbeConnectionResponse {
  bool ok = false;
  std::optional<std::uint16_t> status;
  std::string message;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> probe_method;  // "chat_completion_ping" or "models_list"
  std::string endpoint;
};
constexpr auto json_struct(core::jr::Tag<LlmProbeConnectionResponse>) {
  using S = LlmProbeConnectionResponse;
  namespace jr = core::jr;
  return jr::describe<S>("LlmProbeConnectionResponse", jr::UnknownKeys::kIgnore, jr::required<&S::ok>("ok"),
                         jr::optional<&S::status>("status").omit_when_absent(), jr::required<&S::message>("message"),
                         jr::optional<&S::latency_ms>("latency_ms").omit_when_absent(),
                         jr::optional<&S::probe_method>("probeMethod").omit_when_absent(),
                         jr::required<&S::endpoint>("endpoint"));
}
using LlmProbeResult = LlmProbeConnectionResponse;

// Result of ollama_detect_status.
struct OllamaDetectResponse {
  bool reachable = false;
  std::uint32_t model_count = 0;
  bool has_qwen25_7b = false;                // written as `hasQwen25_7b`
  std::optional<bool> has_configured_model;  // left out when absent
  std::string message;
};
constexpr auto json_struct(core::jr::Tag<OllamaDetectResponse>) {
  using S = OllamaDetectResponse;
  namespace jr = core::jr;
  return jr::describe<S>("OllamaDetectResponse", jr::UnknownKeys::kIgnore, jr::required<&S::reachable>("reachable"),
                         jr::required<&S::model_count>("modelCount"), jr::required<&S::has_qwen25_7b>("hasQwen25_7b"),
                         jr::optional<&S::has_configured_model>("hasConfiguredModel").omit_when_absent(),
                         jr::required<&S::message>("message"));
}
using OllamaDetectStatus = OllamaDetectResponse;

}  // namespace velto::postprocess

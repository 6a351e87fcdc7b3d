#pragma once
// Results of post-processing as the front end receives them: the grounded
// stage-B operations with their statistics, and the Ollama detection.
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velto::postprocess {

// Why a stage-B change is allowed. Accepted changes carry "punctuation",
// "rule", "glossary", "inconsistent_term", "homophone" or "llm_homophone" (a
// guess for the user to confirm); a proposal's own type may be anything.
struct LexiconEvidence {
  std::string type;
  std::string ref;
};
OJson to_json(const LexiconEvidence& e);

struct GroundedLexiconOp {
  std::string uid;
  std::string text;
  LexiconEvidence evidence;
};
OJson to_json(const GroundedLexiconOp& op);

struct LexiconPackMeta {
  std::uint64_t glossary_count = 0;
  std::uint64_t rules_count = 0;
  std::optional<bool> truncated;  // left out when unknown
};
OJson to_json(const LexiconPackMeta& m);

struct StageBLexiconDropStats {
  std::uint64_t parse_malformed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t invalid = 0;
  std::uint64_t ungrounded = 0;
  std::uint64_t evidence_mismatch = 0;
  std::uint64_t llm_homophone = 0;
};
OJson to_json(const StageBLexiconDropStats& s);

// Result of postprocess_auto_punctuate.
struct PostprocessAutoPunctuateRawResponse {
  std::string text;
  std::string provider;
  std::uint64_t latency_ms = 0;
};
using PostprocessAutoPunctuateResult = PostprocessAutoPunctuateRawResponse;
OJson to_json(const PostprocessAutoPunctuateRawResponse& r);

// Result of llm_probe_connection; absent members are left out.
struct LlmProbeConnectionResponse {
  bool ok = false;
  std::optional<std::uint16_t> status;
  std::string message;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> probe_method;  // "chat_completion_ping" or "models_list"
  std::string endpoint;
};
using LlmProbeResult = LlmProbeConnectionResponse;
OJson to_json(const LlmProbeConnectionResponse& r);

// Result of ollama_detect_status.
struct OllamaDetectResponse {
  bool reachable = false;
  std::uint32_t model_count = 0;
  bool has_qwen25_7b = false;                // written as `hasQwen25_7b`
  std::optional<bool> has_configured_model;  // left out when absent
  std::string message;
};
using OllamaDetectStatus = OllamaDetectResponse;
OJson to_json(const OllamaDetectResponse& r);

}  // namespace velto::postprocess

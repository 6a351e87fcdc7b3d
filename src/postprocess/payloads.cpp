#include "postprocess/payloads.h"

namespace velto::postprocess {

OJson to_json(const LexiconEvidence& e) {
  OJson j;
  j["type"] = e.type;
  j["ref"] = e.ref;
  return j;
}

OJson to_json(const GroundedLexiconOp& op) {
  OJson j;
  j["uid"] = op.uid;
  j["text"] = op.text;
  j["evidence"] = to_json(op.evidence);
  return j;
}

OJson to_json(const LexiconPackMeta& m) {
  OJson j;
  j["glossaryCount"] = m.glossary_count;
  j["rulesCount"] = m.rules_count;
  put_if_set(j, "truncated", m.truncated);
  return j;
}

OJson to_json(const StageBLexiconDropStats& s) {
  OJson j;
  j["parseMalformed"] = s.parse_malformed;
  j["unchanged"] = s.unchanged;
  j["invalid"] = s.invalid;
  j["ungrounded"] = s.ungrounded;
  j["evidenceMismatch"] = s.evidence_mismatch;
  j["llmHomophone"] = s.llm_homophone;
  return j;
}

OJson to_json(const PostprocessAutoPunctuateRawResponse& r) {
  OJson j;
  j["text"] = r.text;
  j["provider"] = r.provider;
  j["latency_ms"] = r.latency_ms;
  return j;
}

OJson to_json(const LlmProbeConnectionResponse& r) {
  OJson j;
  j["ok"] = r.ok;
  put_if_set(j, "status", r.status);
  j["message"] = r.message;
  put_if_set(j, "latency_ms", r.latency_ms);
  put_if_set(j, "probeMethod", r.probe_method);
  j["endpoint"] = r.endpoint;
  return j;
}

OJson to_json(const OllamaDetectResponse& r) {
  OJson j;
  j["reachable"] = r.reachable;
  j["modelCount"] = r.model_count;
  j["hasQwen25_7b"] = r.has_qwen25_7b;
  put_if_set(j, "hasConfiguredModel", r.has_configured_model);
  j["message"] = r.message;
  return j;
}

}  // namespace velto::postprocess

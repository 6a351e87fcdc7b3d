/*
 * Turns a probe result into JSON key by key; state and available are written for negative verdicts
 * too.
 */
#include "stt/probe_payloads.h"

namespace velto::stt {

OJson to_json(const ExternalSttOnlineHealthCheckResult& r) {
  OJson j;
  j["state"] = r.state;
  j["available"] = r.available;
  put_if_set(j, "endpoint", r.endpoint);
  put_if_set(j, "status", r.status);
  put_if_set(j, "latencyMs", r.latency_ms);
  put_if_set(j, "message", r.message);
  return j;
}

}  // namespace velto::stt

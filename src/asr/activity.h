#pragma once
// How busy the companion is: the transcription requests in flight and the
// time of its last activity. Process-wide; the idle stop reads both and the
// media-folder relocation refuses to start while requests are in flight.
#include <cstdint>

namespace velto::asr {

// One more request in flight; the activity time becomes now.
void record_sidecar_request_start();
// One request fewer (never below 0); the activity time becomes now and is returned.
std::int64_t record_sidecar_request_end();
void record_sidecar_activity_now();

// `sidecar_inflight_requests`: the requests now in flight.
std::uint32_t sidecar_inflight_requests();
// `sidecar_last_activity_ms`: ms since the Unix epoch; 0 before any activity.
std::int64_t sidecar_last_activity_ms();

// Counts one request for as long as it lives.
class SidecarRequestScope {
 public:
  SidecarRequestScope() { record_sidecar_request_start(); }
  ~SidecarRequestScope() { record_sidecar_request_end(); }
  SidecarRequestScope(const SidecarRequestScope&) = delete;
  SidecarRequestScope& operator=(const SidecarRequestScope&) = delete;
};

}  // namespace velto::asr

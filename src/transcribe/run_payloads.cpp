/*
 * Writes run results as JSON objects by hand, leaving the timeline key out entirely when a run has
 * none.
 */
#include "transcribe/run_payloads.h"

namespace velto::transcribe {

OJson to_json(const RunTranscribeOutcome& o) {
  OJson j;
  j["detail"] = o.detail;
  j["engine"] = o.engine;
  j["warnings"] = o.warnings;
  if (o.transcribe_timeline) j["transcribe_timeline"] = *o.transcribe_timeline;
  return j;
}

OJson to_json(const TranscribeAsyncStartResult& r) {
  OJson j;
  j["jobId"] = r.job_id;
  return j;
}

}  // namespace velto::transcribe

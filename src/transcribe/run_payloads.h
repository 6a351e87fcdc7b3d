#pragma once
// Results of transcription runs as the front end receives them.
#include "core/json.h"

#include <optional>
#include <string>
#include <vector>

namespace velto::transcribe {

// `detail` is the FileDetail JSON of the file after the save and
// `transcribe_timeline` the run's speech::TranscribeTimelineSnapshot JSON; both are
// built by their owners and carried here whole.
struct RunTranscribeOutcome {
  OJson detail = OJson::object();
  std::string engine;
  std::vector<std::string> warnings;
  std::optional<OJson> transcribe_timeline;  // left out when the run produced none
};
OJson to_json(const RunTranscribeOutcome& o);

struct TranscribeAsyncStartResult {
  std::string job_id;
};
OJson to_json(const TranscribeAsyncStartResult& r);

}  // namespace velto::transcribe

#pragma once
// Results of transcription runs as the front end receives them.
#include "core/json.h"
#include "core/json_struct.h"

#include <optional>
#include <string>
#include <vector>

namespace velto::transcribe {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// `detail` is the FileDetail JSON of the file after the save and
// `transcribe_timeline` the run's speech::TranscribeTimelineSnapshot JSON; both are
// built by their owners and carried here whole.
struct RunTranscribeOutcome {
  OJson detail = OJson::object();
  std::string engine;
  std::vector<std::string> warnings;
  std::optional<OJson> transcribe_timeline;  // left out when the run produced none
};
constexpr auto json_struct(core::jr::Tag<RunTranscribeOutcome>) {
  using S = RunTranscribeOutcome;
  namespace jr = core::jr;
  return jr::describe<S>("RunTranscribeOutcome", jr::UnknownKeys::kIgnore, jr::required<&S::detail>("detail"),
                         jr::required<&S::engine>("engine"), jr::required<&S::warnings>("warnings"),
                         jr::optional<&S::transcribe_timeline>("transcribe_timeline").omit_when_absent());
}

struct TranscribeAsyncStartResult {
  std::string job_id;
};
constexpr auto json_struct(core::jr::Tag<TranscribeAsyncStartResult>) {
  using S = TranscribeAsyncStartResult;
  namespace jr = core::jr;
  return jr::describe<S>("TranscribeAsyncStartResult", jr::UnknownKeys::kIgnore, jr::required<&S::job_id>("jobId"));
}

}  // namespace velto::transcribe

#pragma once
// The common tail of every run: the reply checked, its warnings merged, its
// segments parsed, repaired, filtered and saved behind a recovery file, and
// the outcome built. The caller closes the timeline.
#include "core/app_state.h"
#include "core/json.h"
#include "transcribe/companion_reply.h"
#include "transcribe/run_payloads.h"
#include "speech/timeline.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::transcribe {

// Which steps run: online replies are normalised first; the finalize of an
// asynchronous job skips the parse line, the error member and the windowed
// log line (its reply is a job status).
enum class FinishMode { kOnline, kLocal, kAsyncFinalize };

struct FinishRunInput {
  const core::AppState* state = nullptr;
  std::string file_id;
  Json reply;
  // A companion reply comes with its segments already read (`reply` then
  // holds its other members); online replies carry them in `reply`.
  std::optional<CompanionReply> companion;
  std::optional<double> duration_sec;
  std::vector<std::string> vocabulary_warnings;
  bool hotwords_truncated = false;
  speech::TranscribeTimelineRecorder* timeline = nullptr;
  FinishMode mode = FinishMode::kLocal;
};

// Only a failed save marks the timeline (stage "save", code "save_failed");
// every other failure is left to the caller to classify. Once the save has
// committed the run succeeds: a detail that cannot be built afterwards is
// left empty (logged), never reported as a failed run.
std::expected<RunTranscribeOutcome, std::string> finish_transcribe_run(FinishRunInput in);

// "logs/transcribe_recovery_<id>.json"; the id keeps only [A-Za-z0-9_-].
std::filesystem::path transcribe_recovery_path(const std::filesystem::path& data_root, std::string_view file_id);

}  // namespace velto::transcribe

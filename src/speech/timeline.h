#pragma once
// The timeline of one transcription run: the stages it went through with
// their times, how it ended, the failed stage, error code and message, the
// advice shown to the user and, for windowed companion runs, how far the
// windows got. A recorder has a single owner (the run, or the pending slot
// of an asynchronous job) and is not locked.
#include "core/json.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::speech {

// Records below are written through their descriptor tables: members in
// record order, absent optionals and an empty `warnings` left out.
using core::jr::to_json;

inline constexpr std::string_view kStagePreflight = "preflight";
inline constexpr std::string_view kStageUpload = "upload";
inline constexpr std::string_view kStageTranscribe = "transcribe";
inline constexpr std::string_view kStageSave = "save";

inline constexpr std::string_view kOutcomeInProgress = "in_progress";
inline constexpr std::string_view kOutcomeSuccess = "success";
inline constexpr std::string_view kOutcomeFailed = "failed";
inline constexpr std::string_view kOutcomeCancelled = "cancelled";

inline constexpr std::string_view kCancelledText = "转写已取消";

struct TranscribeTimelineEntry {
  std::string stage;
  std::int64_t started_at_ms = 0;
  std::optional<std::int64_t> ended_at_ms;
  std::optional<std::string> error_code;
  std::optional<std::uint32_t> segment_index;
  std::optional<std::uint32_t> segment_total;
  bool operator==(const TranscribeTimelineEntry&) const = default;
};

struct TranscribeTimelineSnapshot {
  std::uint32_t schema_version = 1;
  std::string file_id;
  std::string source;
  std::optional<std::string> job_id;
  std::int64_t started_at_ms = 0;
  std::optional<std::int64_t> ended_at_ms;
  std::string outcome;
  std::optional<std::string> failed_stage;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> suggested_action;
  std::vector<TranscribeTimelineEntry> transcribe_timeline;
  std::vector<std::string> warnings;
  std::optional<std::uint32_t> window_index;
  std::optional<std::uint32_t> window_count;
  bool operator==(const TranscribeTimelineSnapshot&) const = default;
};

struct TranscribeTimelineRecorder {
  struct OpenStage {
    std::string name;
    std::int64_t opened_at_ms = 0;
  };

  std::string file_id;
  std::string source;
  std::optional<std::string> job_id;
  std::int64_t started_at_ms = 0;
  std::vector<TranscribeTimelineEntry> entries;
  std::optional<OpenStage> open;
  std::optional<std::string> outcome;
  std::optional<std::string> failed_stage;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::vector<std::string> warnings;
  std::optional<std::uint32_t> window_index;
  std::optional<std::uint32_t> window_count;
};

TranscribeTimelineRecorder timeline_new(std::string file_id, std::string source);
// Closes the open stage without a code and opens `stage`; the opening time.
std::int64_t timeline_begin_stage(TranscribeTimelineRecorder& t, std::string_view stage);
// Appends the open stage as an entry (with the window values); no open stage: nothing.
void timeline_close_stage(TranscribeTimelineRecorder& t, const std::optional<std::string>& error_code = std::nullopt);
void timeline_fail_stage(TranscribeTimelineRecorder& t, std::string_view stage, std::string_view error_code,
                         std::string_view message);
void timeline_succeed(TranscribeTimelineRecorder& t, const std::vector<std::string>& warnings);
void timeline_cancelled(TranscribeTimelineRecorder& t);
void timeline_set_window_progress(TranscribeTimelineRecorder& t, std::uint32_t window_index,
                                  std::uint32_t window_count);
// The current state as a snapshot; `endedAtMs` is now when the outcome is set.
TranscribeTimelineSnapshot timeline_snapshot(const TranscribeTimelineRecorder& t);
// The outcome as a snapshot would show it ("in_progress" while none is set).
std::string_view timeline_outcome(const TranscribeTimelineRecorder& t);

// Advice for a failed run from its stage and code; the stage decides first.
std::string suggested_action_for(const std::optional<std::string>& failed_stage,
                                 const std::optional<std::string>& error_code);

// A "transcribe_windowed:windows=N" warning sets the window count (the last
// usable one wins) and the total of a last closed "transcribe" entry.
void timeline_windows_from_warnings(TranscribeTimelineRecorder& t, const std::vector<std::string>& warnings);

// Marks the run failed with the stage and code classified from the text,
// unless the text is the cancel text or the run already failed or was
// cancelled. Answers the text.
std::string timeline_fail_from_error(TranscribeTimelineRecorder& t, std::string error);

constexpr auto json_struct(core::jr::Tag<TranscribeTimelineEntry>) {
  using S = TranscribeTimelineEntry;
  namespace jr = core::jr;
  return jr::describe<S>("TranscribeTimelineEntry", jr::UnknownKeys::kIgnore, jr::required<&S::stage>("stage"),
                         jr::required<&S::started_at_ms>("startedAtMs"),
                         jr::optional<&S::ended_at_ms>("endedAtMs").omit_when_absent(),
                         jr::optional<&S::error_code>("errorCode").omit_when_absent(),
                         jr::optional<&S::segment_index>("segmentIndex").omit_when_absent(),
                         jr::optional<&S::segment_total>("segmentTotal").omit_when_absent());
}

constexpr auto json_struct(core::jr::Tag<TranscribeTimelineSnapshot>) {
  using S = TranscribeTimelineSnapshot;
  namespace jr = core::jr;
  return jr::describe<S>(
      "TranscribeTimelineSnapshot", jr::UnknownKeys::kIgnore, jr::required<&S::schema_version>("schemaVersion"),
      jr::required<&S::file_id>("fileId"), jr::required<&S::source>("source"),
      jr::optional<&S::job_id>("jobId").omit_when_absent(), jr::required<&S::started_at_ms>("startedAtMs"),
      jr::optional<&S::ended_at_ms>("endedAtMs").omit_when_absent(), jr::required<&S::outcome>("outcome"),
      jr::optional<&S::failed_stage>("failedStage").omit_when_absent(),
      jr::optional<&S::error_code>("errorCode").omit_when_absent(),
      jr::optional<&S::error_message>("errorMessage").omit_when_absent(),
      jr::optional<&S::suggested_action>("suggestedAction").omit_when_absent(),
      jr::required<&S::transcribe_timeline>("transcribe_timeline"),
      jr::with_default<&S::warnings>("warnings").omit_when_absent(),
      jr::optional<&S::window_index>("windowIndex").omit_when_absent(),
      jr::optional<&S::window_count>("windowCount").omit_when_absent());
}

}  // namespace velto::speech

/*
 * Keeps the recorder of a running asynchronous job in one process-wide slot and writes timeline
 * snapshots to the data root. A start stores the recorder under its job id, progress calls change
 * it in place and rewrite the file, and a take hands it back and empties the slot. Progress writes
 * the file while holding the slot's lock, so a take waits for that write, and later progress for
 * the job finds nothing to write. Reading the last timeline goes through the file alone and never
 * looks at the slot.
 */
#include "transcribe/timeline_file.h"

#include "asr/activity.h"
#include "core/fs_util.h"
#include "core/guarded.h"
#include "speech/failure_codes.h"

#include <exception>

namespace velto::transcribe {

namespace fs = std::filesystem;

namespace {

struct PendingAsyncTimeline {
  std::optional<std::pair<std::string, speech::TranscribeTimelineRecorder>> job;
};

// The function-local static is built on first use, and every caller shares that one instance and
// its lock.
core::Guarded<PendingAsyncTimeline>& pending_slot() {
  static core::Guarded<PendingAsyncTimeline> slot;
  return slot;
}

}  // namespace

fs::path transcribe_timeline_file_path(const fs::path& data_root) { return data_root / kTimelineFileName; }

std::expected<void, std::string> write_transcribe_timeline_file(const speech::TranscribeTimelineRecorder& t,
                                                                const fs::path& data_root) {
  const fs::path path = transcribe_timeline_file_path(data_root);
  const auto snapshot = speech::timeline_snapshot(t);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // A folder that already exists sets no error, so repeated writes pass through here.
  if (ec) return std::unexpected(core::io_error_text(ec));
  std::string text;
  // The text is built in full before the file is touched, so an exception here becomes the error
  // and leaves the previous timeline in place.
  try {
    text = to_indented(to_json(snapshot));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (auto w = core::write_file_atomic(path, text); !w) {
    return std::unexpected("无法写入转写时间线: " + core::io_error_text(w.error()));
  }
  return {};
}

std::optional<speech::TranscribeTimelineSnapshot> parse_transcribe_timeline(std::string_view text) {
  try {
    return core::jr::read_document<speech::TranscribeTimelineSnapshot>(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<speech::TranscribeTimelineSnapshot> get_last_transcribe_timeline(const fs::path& data_root) {
  auto text = core::read_file_text(transcribe_timeline_file_path(data_root));
  if (!text) return std::nullopt;
  return parse_transcribe_timeline(*text);
}

void store_pending_async_timeline(std::string job_id, speech::TranscribeTimelineRecorder t) {
  (void)pending_slot().with([&](PendingAsyncTimeline& p) { p.job.emplace(std::move(job_id), std::move(t)); });
}

std::optional<speech::TranscribeTimelineRecorder> take_pending_async_timeline(std::string_view job_id) {
  auto r = pending_slot().with([&](PendingAsyncTimeline& p) -> std::optional<speech::TranscribeTimelineRecorder> {
    // The id is compared under the same lock that empties the slot, so of two takes for one job
    // only the first gets the recorder.
    if (!p.job || p.job->first != job_id) return std::nullopt;
    auto out = std::move(p.job->second);
    p.job.reset();
    return out;
  });
  // Two layers of optional collapse here: a slot that could not be entered and a job id that did
  // not match both answer nothing.
  return r ? std::move(*r) : std::nullopt;
}

std::expected<void, std::string> update_pending_async_progress(const fs::path& data_root, std::string_view job_id,
                                                               std::uint32_t window_index,
                                                               std::uint32_t window_count) {
  auto r = pending_slot().with([&](PendingAsyncTimeline& p) -> std::expected<void, std::string> {
    if (!p.job || p.job->first != job_id) return {};
    speech::timeline_set_window_progress(p.job->second, window_index, window_count);
    return write_transcribe_timeline_file(p.job->second, data_root);
  });
  if (!r) return {};  // a broken slot holds nothing
  return *r;
}

std::expected<void, std::string> record_transcribe_timeline_poll_progress(const fs::path& data_root,
                                                                          std::string_view job_id,
                                                                          std::uint32_t window_index,
                                                                          std::uint32_t window_count) {
  asr::record_sidecar_activity_now();
  return update_pending_async_progress(data_root, job_id, window_index, window_count);
}

std::expected<void, std::string> record_transcribe_timeline_poll_failure(const fs::path& data_root,
                                                                         std::string_view job_id,
                                                                         std::string_view error_message) {
  // Taking the recorder ends the job's stay in the slot, so a second failure report for the same
  // job succeeds without writing.
  auto t = take_pending_async_timeline(job_id);
  if (!t) return {};
  // A timeline that has already failed keeps its first stage, code and message; it is only written
  // out again.
  if (speech::timeline_outcome(*t) != speech::kOutcomeFailed) {
    speech::timeline_fail_stage(*t, speech::classify_failed_stage(error_message), speech::classify_transcribe_error_code(error_message),
                        error_message);
  }
  return write_transcribe_timeline_file(*t, data_root);
}

}  // namespace velto::transcribe

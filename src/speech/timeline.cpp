/*
 * Builds the record of one run from a recorder that holds at most one open stage; a stage becomes
 * an entry only when it is closed. timeline_new starts the run, timeline_begin_stage moves it
 * along, and the success, failure and cancel functions close the last stage and set the outcome.
 * timeline_snapshot derives the form to report, advice included. Window values may arrive after
 * the transcribe stage has closed, in which case its entry is patched.
 */
#include "speech/timeline.h"

#include "core/desktop_log.h"
#include "core/time.h"
#include "speech/failure_codes.h"

#include <charconv>

namespace velto::speech {

TranscribeTimelineRecorder timeline_new(std::string file_id, std::string source) {
  TranscribeTimelineRecorder t;
  t.file_id = std::move(file_id);
  t.source = std::move(source);
  t.started_at_ms = velto::now_ms();
  return t;
}

void timeline_close_stage(TranscribeTimelineRecorder& t, const std::optional<std::string>& error_code) {
  // Without an open stage the error code is dropped too, which is why timeline_fail_stage first
  // makes sure that one is open.
  if (!t.open) return;
  TranscribeTimelineEntry e;
  e.stage = std::move(t.open->name);
  e.started_at_ms = t.open->opened_at_ms;
  e.ended_at_ms = velto::now_ms();
  e.error_code = error_code;
  e.segment_index = t.window_index;
  e.segment_total = t.window_count;
  t.entries.push_back(std::move(e));
  t.open.reset();
}

std::int64_t timeline_begin_stage(TranscribeTimelineRecorder& t, std::string_view stage) {
  timeline_close_stage(t);
  const std::int64_t now = velto::now_ms();
  t.open = TranscribeTimelineRecorder::OpenStage{std::string(stage), now};
  return now;
}

void timeline_fail_stage(TranscribeTimelineRecorder& t, std::string_view stage, std::string_view error_code,
                         std::string_view message) {
  // The code must land on an entry of the named stage. With upload open and transcribe failing,
  // upload closes without a code and a transcribe entry of almost no length carries it; a matching
  // open stage keeps its real start.
  if (!t.open || t.open->name != stage) timeline_begin_stage(t, stage);
  timeline_close_stage(t, std::string(error_code));
  t.outcome = std::string(kOutcomeFailed);
  t.failed_stage = std::string(stage);
  t.error_code = std::string(error_code);
  // The message reaches the timeline file and the diagnostics bundle.
  t.error_message = core::redact_log_text(message);
}

void timeline_succeed(TranscribeTimelineRecorder& t, const std::vector<std::string>& warnings) {
  timeline_close_stage(t);
  t.outcome = std::string(kOutcomeSuccess);
  t.warnings = warnings;
}

void timeline_cancelled(TranscribeTimelineRecorder& t) {
  timeline_close_stage(t);
  t.outcome = std::string(kOutcomeCancelled);
  // Clears what an earlier failure may have left, so a cancelled run shows no failed stage or
  // code.
  t.failed_stage.reset();
  t.error_code.reset();
  t.error_message = std::string(kCancelledText);
}

void timeline_set_window_progress(TranscribeTimelineRecorder& t, std::uint32_t window_index,
                                  std::uint32_t window_count) {
  t.window_index = window_index;
  t.window_count = window_count;
  // Only a closed entry needs patching; a stage still open picks the values up when it closes.
  if (!t.entries.empty() && t.entries.back().stage == kStageTranscribe) {
    t.entries.back().segment_index = window_index;
    t.entries.back().segment_total = window_count;
  }
}

std::string suggested_action_for(const std::optional<std::string>& failed_stage,
                                 const std::optional<std::string>& error_code) {
  // A missing stage leaves the choice to the code, and a missing code then leads to the general
  // advice. Stage save with code sidecar_timeout gets the save advice.
  const std::string_view stage = failed_stage ? std::string_view(*failed_stage) : kStageTranscribe;
  const std::string_view code = error_code ? std::string_view(*error_code) : std::string_view("transcribe_failed");
  if (stage == kStagePreflight) return "请到「环境 → 本机 ASR」执行一键准备，或确认所选模型已下载并侧车进程已连接。";
  if (stage == kStageUpload) return "请检查音频文件是否损坏或过长；可在外部转成较短片段后重试。";
  if (stage == kStageSave) return "转写结果解析成功但写库失败；请重试拉取语段，必要时重启应用。";
  if (code == "sidecar_connect" || code == "sidecar_timeout" || code == "sidecar_crash") {
    return "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。";
  }
  if (code == "asr_inference") return "长音频易触发内存不足；请关闭其他占内存应用，或换 Paraformer 长音频模型后重试。";
  if (code == "preflight_not_ready") return "请到「环境 → 本机 ASR」完成模型准备后再转写。";
  return "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。";
}

TranscribeTimelineSnapshot timeline_snapshot(const TranscribeTimelineRecorder& t) {
  TranscribeTimelineSnapshot s;
  s.file_id = t.file_id;
  s.source = t.source;
  s.job_id = t.job_id;
  s.started_at_ms = t.started_at_ms;
  s.outcome = std::string(timeline_outcome(t));
  // Taken afresh on each call, so two snapshots of one finished run can differ here.
  if (t.outcome) s.ended_at_ms = velto::now_ms();
  s.failed_stage = t.failed_stage;
  s.error_code = t.error_code;
  s.error_message = t.error_message;
  if (s.outcome == kOutcomeFailed) s.suggested_action = suggested_action_for(t.failed_stage, t.error_code);
  // A stage that is still open does not appear in this list.
  s.transcribe_timeline = t.entries;
  s.warnings = t.warnings;
  s.window_index = t.window_index;
  s.window_count = t.window_count;
  return s;
}

std::string_view timeline_outcome(const TranscribeTimelineRecorder& t) {
  return t.outcome ? std::string_view(*t.outcome) : kOutcomeInProgress;
}

void timeline_windows_from_warnings(TranscribeTimelineRecorder& t, const std::vector<std::string>& warnings) {
  static constexpr std::string_view kPrefix = "transcribe_windowed:windows=";
  for (const auto& w : warnings) {
    if (!w.starts_with(kPrefix) || w.size() == kPrefix.size()) continue;
    std::string_view digits = std::string_view(w).substr(kPrefix.size());
    // "+12" is read as 12, while "++5", "-5", "12 " and "4294967296" fail the checks below and
    // leave the count as it was.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') continue;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    t.window_count = n;
    if (!t.entries.empty() && t.entries.back().stage == kStageTranscribe) t.entries.back().segment_total = n;
  }
}

std::string timeline_fail_from_error(TranscribeTimelineRecorder& t, std::string error) {
  const std::string_view outcome = timeline_outcome(t);
  // Keeps the recorded failure when its error is passed on through further callers. A success does
  // not block the change to failed. `outcome` can point into t.outcome, so it must not be read
  // after timeline_fail_stage replaces that string.
  if (error == kCancelledText || outcome == kOutcomeFailed || outcome == kOutcomeCancelled) return error;
  timeline_fail_stage(t, classify_failed_stage(error), classify_transcribe_error_code(error), error);
  return error;
}

}  // namespace velto::speech

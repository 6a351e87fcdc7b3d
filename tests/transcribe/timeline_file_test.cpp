/*
 * Checks how a transcription timeline gets to disk and back, and how the timeline of a running job
 * is kept in memory until it finishes. Timelines are built stage by stage, written into a
 * temporary directory as JSON, then read back and compared with a snapshot. The job tests share
 * one process-wide pending slot, filled by a store and emptied by a take or a reported failure, so
 * each ends with that slot empty.
 */
#include "asr/activity.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "transcribe/timeline_file.h"

#include <gtest/gtest.h>

namespace velto::transcribe {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Beginning a stage closes the one before it, so preflight becomes entry 0 and the failing
// transcribe stage entry 1. Progress is set while transcribe is open, which is how that entry
// comes to carry 3 of 8.
speech::TranscribeTimelineRecorder failed_run() {
  auto t = speech::timeline_new("f-1", "local");
  t.job_id = "j1";
  speech::timeline_begin_stage(t, "preflight");
  speech::timeline_begin_stage(t, "transcribe");
  speech::timeline_set_window_progress(t, 3, 8);
  speech::timeline_fail_stage(t, "transcribe", "sidecar_connect", "无法连接本机 ASR（8741）。请确认侧车已启动。");
  return t;
}

TEST(TimelineFile, WritesWhatPythonWouldAndReadsItBack) {
  TempDir dir;
  auto t = failed_run();
  ASSERT_TRUE(write_transcribe_timeline_file(t, dir.path()));
  const std::string text = read_file(dir / "transcribe_timeline_last.json");
  EXPECT_NE(text.find("\"errorMessage\": \"无法连接本机 ASR（8741）。请确认侧车已启动。\""), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));

  // Python parses the file and dumps it again with a two-space indent and unescaped non-ASCII
  // text. Byte equality therefore pins spacing, separators, number format and the missing final
  // newline, not just the JSON values.
  core::ProcessOptions py;
  py.argv = {"python3", "-c",
             "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
             "sys.stdout.buffer.write(json.dumps(d, indent=2, ensure_ascii=False).encode('utf-8'))",
             (dir / "transcribe_timeline_last.json").string()};
  py.timeout = std::chrono::seconds(30);
  auto r = core::run_process(py);
  ASSERT_TRUE(r && r->success()) << (r ? r->err : r.error());
  EXPECT_EQ(r->out, text);

  auto back = get_last_transcribe_timeline(dir.path());
  ASSERT_TRUE(back);
  // This snapshot is taken later than the one written to disk, so its end time can differ. Copying
  // that field across lets the remaining fields be compared exactly.
  auto expected = speech::timeline_snapshot(t);
  expected.ended_at_ms = back->ended_at_ms;
  EXPECT_EQ(*back, expected);
  EXPECT_EQ(back->suggested_action,
            "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。");
  EXPECT_EQ(back->transcribe_timeline[1].segment_index, 3u);
}

TEST(TimelineFile, ReaderAcceptsOnlySnapshots) {
  const std::string entry = R"({"stage":"save","startedAtMs":5})";
  // The inserted text must bring its own trailing comma, because the timeline array follows it
  // directly; an empty string gives the plain valid document.
  auto doc = [&](const std::string& middle) {
    return R"({"schemaVersion":1,"fileId":"f","source":"local","startedAtMs":1,"outcome":"success",)" + middle +
           R"("transcribe_timeline":[)" + entry + "]}";
  };
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"", false},
      {"  \n", false},
      {"{}", false},
      {"[]", false},
      {doc(""), true},
      {doc(R"("jobId":null,"windowIndex":null,)"), true},
      {doc(R"("extra":{"x":1},)"), true},
      {doc(R"("warnings":null,)"), false},
      {doc(R"("windowIndex":4294967296,)"), false},
      {doc(R"("windowCount":-1,)"), false},
      {doc(R"("windowCount":1.0,)"), false},
      {doc(R"("endedAtMs":"1",)"), false},
      {doc(R"("fileId":"g",)"), false},  // a member given twice
      {doc("") + " x", false},
      {doc("") + " \n", true},
      {R"({"schemaVersion":1,"file_id":"f","source":"local","startedAtMs":1,"outcome":"x","transcribe_timeline":[]})",
       false},
      {R"({"schemaVersion":1,"fileId":"f","source":"local","startedAtMs":1,"outcome":"x","transcribe_timeline":[{"stage":"s"}]})",
       false},
  };
  // 4294967296 is 2^32, one more than a 32-bit unsigned field can hold. Null passes for jobId and
  // windowIndex but not for warnings, and 1.0 is refused although its value is whole.
  for (const auto& c : cases) EXPECT_EQ(parse_transcribe_timeline(c.text).has_value(), c.accepted) << c.text;

  auto s = parse_transcribe_timeline(R"({"schemaVersion":7,"fileId":"f","source":"x","jobId":null,"startedAtMs":1,
    "outcome":"odd","suggestedAction":"kept","transcribe_timeline":[{"stage":"s","startedAtMs":2,"more":true}]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->schema_version, 7u);
  EXPECT_FALSE(s->job_id);
  EXPECT_EQ(s->suggested_action, "kept");  // read as stored, nothing recomputed
  EXPECT_TRUE(s->warnings.empty());
  // Writing back drops the null jobId, the empty warnings and the unknown "more" member, while
  // schema version 7 and the unfamiliar outcome survive unchanged.
  EXPECT_EQ(to_compact(to_json(*s)),
            R"({"schemaVersion":7,"fileId":"f","source":"x","startedAtMs":1,"outcome":"odd","suggestedAction":"kept",)"
            R"("transcribe_timeline":[{"stage":"s","startedAtMs":2}]})");

  TempDir dir;
  EXPECT_FALSE(get_last_transcribe_timeline(dir.path()));
}

TEST(TimelineFile, PendingJobProgressAndPollFailure) {
  TempDir dir;
  const auto file = dir / "transcribe_timeline_last.json";
  auto t = speech::timeline_new("f", "local");
  speech::timeline_begin_stage(t, "preflight");
  speech::timeline_begin_stage(t, "upload");
  speech::timeline_begin_stage(t, "transcribe");
  t.job_id = "j1";
  // The job id is set before the move, since the local timeline must not be relied on afterwards.
  store_pending_async_timeline("j1", std::move(t));

  // Another job: activity marked, nothing written.
  ASSERT_TRUE(record_transcribe_timeline_poll_progress(dir.path(), "j2", 1, 2));
  EXPECT_GT(asr::sidecar_last_activity_ms(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(record_transcribe_timeline_poll_progress(dir.path(), "j1", 0, 0));
  auto s = get_last_transcribe_timeline(dir.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outcome, "in_progress");
  EXPECT_EQ(s->window_index, 0u);
  EXPECT_EQ(s->window_count, 0u);
  // Only closed stages appear in a snapshot: preflight and upload here. Progress belongs to the
  // open stage, so the upload entry gets no segment index.
  ASSERT_EQ(s->transcribe_timeline.size(), 2u);  // transcribe still open
  EXPECT_FALSE(s->transcribe_timeline[1].segment_index);

  // A write that fails is the command's rejection; the pending timeline keeps the values.
  std::filesystem::remove(file);
  // A directory occupying the file's name makes the write fail without touching permissions.
  std::filesystem::create_directory(file);
  auto refused = record_transcribe_timeline_poll_progress(dir.path(), "j1", 3, 8);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("无法写入转写时间线: ")) << refused.error();
  std::filesystem::remove(file);

  const std::string refused_text =
      "无法连接本机 ASR（127.0.0.1:8741 拒绝连接）。请在「环境 → 本机 ASR」执行一键准备，或确认侧车已启动。";
  ASSERT_TRUE(record_transcribe_timeline_poll_failure(dir.path(), "j1", refused_text));
  s = get_last_transcribe_timeline(dir.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outcome, "failed");
  EXPECT_EQ(s->failed_stage, "transcribe");
  EXPECT_EQ(s->error_code, "sidecar_connect");
  // The failure call passes no counts, so this 8 comes from the 3 of 8 report whose write was
  // refused: memory is updated even when the disk is not.
  EXPECT_EQ(s->window_count, 8u);
  ASSERT_EQ(s->transcribe_timeline.size(), 3u);
  EXPECT_EQ(s->transcribe_timeline[2].error_code, "sidecar_connect");
  EXPECT_EQ(s->transcribe_timeline[2].segment_total, 8u);

  // The slot is empty now: a second report writes nothing.
  std::filesystem::remove(file);
  ASSERT_TRUE(record_transcribe_timeline_poll_failure(dir.path(), "j1", refused_text));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(take_pending_async_timeline("j1"));
}

TEST(TimelineFile, LaterStartReplacesThePendingJob) {
  store_pending_async_timeline("a", speech::timeline_new("f", "local"));
  store_pending_async_timeline("b", speech::timeline_new("g", "local"));
  // There is one slot, so storing "b" discarded "a". A take with a different id returns nothing
  // and leaves the stored job in place, which the later take of "b" relies on.
  EXPECT_FALSE(take_pending_async_timeline("a"));
  EXPECT_FALSE(take_pending_async_timeline("B"));  // exact comparison
  auto b = take_pending_async_timeline("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->file_id, "g");
  EXPECT_FALSE(take_pending_async_timeline("b"));
}

}  // namespace
}  // namespace velto::transcribe

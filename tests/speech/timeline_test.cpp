#include "speech/timeline.h"

#include <gtest/gtest.h>

namespace velto::speech {
namespace {

TEST(Timeline, NewRecorderSnapshotsInProgressWithNothingOptional) {
  auto t = timeline_new("f1", "local");
  EXPECT_EQ(to_compact(to_json(timeline_snapshot(t))),
            R"({"schemaVersion":1,"fileId":"f1","source":"local","startedAtMs":)" + std::to_string(t.started_at_ms) +
                R"(,"outcome":"in_progress","transcribe_timeline":[]})");
}

TEST(Timeline, StagesCloseInOrderAndFailuresCarryTheirCode) {
  auto t = timeline_new("f1", "local");
  timeline_begin_stage(t, "upload");
  timeline_begin_stage(t, "upload");  // opening twice closes the first
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].stage, "upload");
  EXPECT_FALSE(t.entries[0].error_code);
  ASSERT_TRUE(t.open);

  // Failing another stage closes the open one without a code.
  timeline_fail_stage(t, "transcribe", "asr_payload", "ASR HTTP 500 Internal Server Error: x");
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[1].stage, "upload");
  EXPECT_FALSE(t.entries[1].error_code);
  EXPECT_EQ(t.entries[2].stage, "transcribe");
  EXPECT_EQ(t.entries[2].error_code, "asr_payload");
  // Opened as it failed (once the upload was closed), not earlier.
  EXPECT_GE(t.entries[2].started_at_ms, *t.entries[1].ended_at_ms);
  EXPECT_GE(*t.entries[2].ended_at_ms, t.entries[2].started_at_ms);
  auto s = timeline_snapshot(t);
  EXPECT_EQ(s.outcome, "failed");
  EXPECT_EQ(s.failed_stage, "transcribe");
  EXPECT_TRUE(s.ended_at_ms);

  // Failing the open stage closes that one entry with the code.
  auto u = timeline_new("f1", "local");
  const auto t1 = timeline_begin_stage(u, "transcribe");
  timeline_fail_stage(u, "transcribe", "", "x");
  ASSERT_EQ(u.entries.size(), 1u);
  EXPECT_EQ(u.entries[0].started_at_ms, t1);
  EXPECT_EQ(u.entries[0].error_code, "");  // an empty code is still recorded

  timeline_close_stage(u, std::string("ignored"));  // nothing open: nothing added
  EXPECT_EQ(u.entries.size(), 1u);
}

TEST(Timeline, SuggestedActionStageFirstThenCode) {
  struct Case {
    std::optional<std::string> stage;
    std::optional<std::string> code;
    const char* action;
  } cases[] = {
      {"preflight", "sidecar_connect", "请到「环境 → 本机 ASR」执行一键准备，或确认所选模型已下载并侧车进程已连接。"},
      {"upload", "sidecar_timeout", "请检查音频文件是否损坏或过长；可在外部转成较短片段后重试。"},
      {"save", "whatever", "转写结果解析成功但写库失败；请重试拉取语段，必要时重启应用。"},
      {"transcribe", "sidecar_crash",
       "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。"},
      {std::nullopt, "sidecar_connect",
       "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。"},
      {"transcribe", "asr_inference", "长音频易触发内存不足；请关闭其他占内存应用，或换 Paraformer 长音频模型后重试。"},
      {"odd-stage", "preflight_not_ready", "请到「环境 → 本机 ASR」完成模型准备后再转写。"},
      {std::nullopt, std::nullopt, "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。"},
      {"Save", "asr_payload", "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggested_action_for(c.stage, c.code), c.action) << c.stage.value_or("-") << "/" << c.code.value_or("-");
  }
}

TEST(Timeline, CancelledAndSucceededRuns) {
  auto t = timeline_new("f1", "online");
  timeline_begin_stage(t, "transcribe");
  timeline_cancelled(t);
  auto s = timeline_snapshot(t);
  EXPECT_EQ(s.outcome, "cancelled");
  EXPECT_EQ(s.error_message, "转写已取消");
  EXPECT_FALSE(s.failed_stage);
  EXPECT_FALSE(s.error_code);
  EXPECT_FALSE(s.suggested_action);
  ASSERT_EQ(s.transcribe_timeline.size(), 1u);

  auto ok = timeline_new("f1", "local");
  timeline_begin_stage(ok, "save");
  timeline_succeed(ok, {"w1"});
  auto so = timeline_snapshot(ok);
  EXPECT_EQ(so.outcome, "success");
  EXPECT_EQ(so.warnings, std::vector<std::string>{"w1"});
  EXPECT_FALSE(so.suggested_action);
}

TEST(Timeline, WindowProgressReachesOnlyAClosedLastTranscribeEntry) {
  auto t = timeline_new("f1", "local");
  timeline_begin_stage(t, "preflight");
  timeline_begin_stage(t, "transcribe");
  timeline_set_window_progress(t, 3, 8);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_FALSE(t.entries[0].segment_index);  // preflight untouched
  timeline_begin_stage(t, "save");           // closing transcribe takes the values
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[1].segment_index, 3u);
  EXPECT_EQ(t.entries[1].segment_total, 8u);

  auto u = timeline_new("f1", "local");
  timeline_begin_stage(u, "transcribe");
  timeline_close_stage(u);
  timeline_set_window_progress(u, 2, 5);
  EXPECT_EQ(u.entries[0].segment_index, 2u);
  EXPECT_EQ(u.window_count, 5u);
}

TEST(Timeline, WindowCountFromWarnings) {
  struct Case {
    std::vector<std::string> warnings;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {{"transcribe_windowed:windows=3", "transcribe_windowed:windows=+5"}, 5},
      {{"transcribe_windowed:windows="}, std::nullopt},
      {{"transcribe_windowed:windows=-2"}, std::nullopt},
      {{"transcribe_windowed:windows=+"}, std::nullopt},
      {{"transcribe_windowed:windows=4x"}, std::nullopt},
      {{"transcribe_windowed:windows=4294967296"}, std::nullopt},
      {{"transcribe_windowed:windows=4294967295"}, 4294967295u},
      {{"transcribe_windowed:windows=7", "transcribe_windowed:windows=oops"}, 7},
  };
  for (const auto& c : cases) {
    auto t = timeline_new("f", "local");
    timeline_begin_stage(t, "transcribe");
    timeline_close_stage(t);
    timeline_windows_from_warnings(t, c.warnings);
    EXPECT_EQ(t.window_count, c.count) << c.warnings.back();
    EXPECT_EQ(t.entries[0].segment_total, c.count);
    EXPECT_FALSE(t.window_index);
  }
}

TEST(Timeline, FailFromErrorClassifiesUnlessEndedOrCancelled) {
  auto t = timeline_new("f", "local");
  timeline_begin_stage(t, "preflight");
  EXPECT_EQ(timeline_fail_from_error(t, "转写已取消"), "转写已取消");
  EXPECT_EQ(timeline_outcome(t), "in_progress");

  timeline_fail_from_error(t, "本机 ASR 仍为占位引擎（stub），无法正式转写。请在环境页完成模型准备后再试。");
  EXPECT_EQ(t.failed_stage, "preflight");
  EXPECT_EQ(t.error_code, "preflight_not_ready");
  timeline_fail_from_error(t, "写库失败");  // already failed: unchanged
  EXPECT_EQ(t.failed_stage, "preflight");
}

TEST(Timeline, ErrorMessageIsRedacted) {
  auto t = timeline_new("f", "online");
  timeline_fail_stage(t, "transcribe", "asr_payload", "reply: Authorization: Bearer sk-abcdefghijklmnop");
  EXPECT_EQ(t.error_message->find("sk-abcdefghijklmnop"), std::string::npos) << *t.error_message;
}

}  // namespace
}  // namespace velto::speech

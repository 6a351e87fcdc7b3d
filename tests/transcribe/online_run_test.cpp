// The run's bookkeeping around an online engine (registration, cancel,
// timeline, in-flight count, save and recovery file), with a double of the
// online dispatch.
#include "asr/activity.h"
#include "support/audio.h"
#include "support/test_db.h"
#include "transcribe/finish_run.h"
#include "transcribe/online_engines.h"
#include "transcribe/runs.h"
#include "transcribe/timeline_file.h"

#include <gtest/gtest.h>

#include <functional>

namespace velto::transcribe {
namespace {

// Runs the real bookkeeping against a double of the dispatch. A test sets engine before it starts
// a run, because the hook calls it without checking and an empty std::function throws.
class OnlineRunTest : public test::DataRootTest {
 protected:
  speech::TranscribeCancelState cancel_state;
  std::function<std::expected<Json, std::string>(OnlineDispatchRequest&)> engine;

  void SetUp() override {
    DataRootTest::SetUp();
    add_project("p1");
    test::make_tone(state.app_data_root / "projects" / "p1" / "f1.wav", 2.0);
    add_file({.id = "f1", .project_id = "p1", .name = "f1", .file_type = "paired",
              .audio_path = "projects/p1/f1.wav"});
    OnlineEngineHooks hooks;
    // The hook refers to this fixture and is installed outside it, so TearDown must clear it
    // before the fixture is destroyed.
    hooks.dispatch = [this](OnlineDispatchRequest& r) { return engine(r); };
    set_online_engine_hooks(std::move(hooks));
  }
  void TearDown() override { set_online_engine_hooks({}); }

  RunTranscribeArgs online_args(std::optional<std::string> request_id) {
    RunTranscribeArgs a;
    a.file_id = "f1";
    a.online = speech::OnlineTranscribeBridge{.transcribe_url = "https://stt.example.com/v1", .native_adapter = "openaiAudio"};
    a.request_id = std::move(request_id);
    return a;
  }

  static Json reply() {
    // The first segment ends at 1.0, after the second starts at 0.8, which gives the run an
    // overlap to repair.
    return Json::parse(R"({"engine":"whisper-1","segments":[
      {"start_sec":0.0,"end_sec":1.0,"text":"甲"},{"start_sec":0.8,"end_sec":1.6,"text":"乙"}]})");
  }

  std::string log_text() { return test::read_file(state.app_data_root / "logs" / "desktop.log"); }
  std::filesystem::path recovery() { return transcribe_recovery_path(state.app_data_root, "f1"); }
};

// The engine double looks at the shared state from inside the run, since registration and the
// in-flight count are gone again once the run returns.
TEST_F(OnlineRunTest, RegistersItsIdOnlyWhileItRunsAndSavesTheReply) {
  bool registered_during = false;
  std::uint32_t inflight_during = 0;
  std::optional<std::string> pair_id;
  engine = [&](OnlineDispatchRequest& r) -> std::expected<Json, std::string> {
    registered_during = cancel_state.contains("online-stt-1");
    inflight_during = asr::sidecar_inflight_requests();
    pair_id = r.cancel ? std::optional(r.cancel->request_id) : std::nullopt;
    EXPECT_EQ(r.settings.native_adapter, "openaiAudio");
    // The double opens the transcribe stage itself. The run adds the preflight and save stages
    // around it, as the list of stages below shows.
    speech::timeline_begin_stage(*r.timeline, "transcribe");
    return reply();
  };
  // The spaces around the id are trimmed before it is registered, so it is found under its bare
  // form.
  auto out = project_run_transcribe(state, cancel_state, online_args("  online-stt-1 "));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(registered_during);
  EXPECT_EQ(pair_id, "online-stt-1");
  EXPECT_EQ(inflight_during, 1u);
  EXPECT_EQ(asr::sidecar_inflight_requests(), 0u);
  EXPECT_FALSE(cancel_state.contains("online-stt-1"));
  // Cancelling after the end answers false, because the id is no longer registered.
  EXPECT_EQ(speech::project_cancel_transcribe(cancel_state, "online-stt-1"), false);

  EXPECT_EQ(out->engine, "whisper-1");
  const auto segs = out->detail["segments"];
  ASSERT_EQ(segs.size(), 2u);
  // The first segment is cut back to the start of the second, from 1.0 to 0.8.
  EXPECT_EQ(segs[0]["end_sec"], 0.8);  // overlap repaired
  EXPECT_EQ(segs[1]["idx"], 1);
  auto t = (*out->transcribe_timeline);
  EXPECT_EQ(t["source"], "online");
  EXPECT_EQ(t["jobId"], "online-stt-1");
  EXPECT_EQ(t["outcome"], "success");
  std::vector<std::string> stages;
  for (const auto& e : t["transcribe_timeline"]) stages.push_back(e["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"preflight", "transcribe", "save"}));
  EXPECT_EQ(get_last_transcribe_timeline(state.app_data_root)->outcome, "success");
  EXPECT_FALSE(std::filesystem::exists(recovery()));
  // The save leaves one entry in the edit log, not one per segment.
  EXPECT_EQ(cell("SELECT count(*) FROM edit_log WHERE kind = ?1", "save_segments"), "1");
}

TEST_F(OnlineRunTest, CancelEndsTheRunAsCancelled) {
  engine = [&](OnlineDispatchRequest& r) -> std::expected<Json, std::string> {
    speech::timeline_begin_stage(*r.timeline, "transcribe");
    // An engine polling its task: waits honour the run's cancel pair.
    for (int i = 0; i < 200; ++i) {
      // The sleep returns an error once the cancel pair is set, and the engine passes it on as its
      // own result. Without a cancel the loop would end after about 20 seconds and the test would
      // fail rather than hang.
      if (auto w = speech::cancellable_sleep(std::chrono::milliseconds(100), r.cancel); !w) return std::unexpected(w.error());
    }
    return reply();
  };
  // Waits until the run has registered its id, because a cancel sent earlier would find nothing.
  // The further 100 milliseconds let the engine get into its polling loop.
  std::thread canceller([&] {
    while (!cancel_state.contains("online-stt-2")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(speech::project_cancel_transcribe(cancel_state, "online-stt-2"), true);
  });
  auto out = project_run_transcribe(state, cancel_state, online_args("online-stt-2"));
  // Joined before the first fatal assertion: leaving the test with a joinable thread would
  // terminate the program.
  canceller.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "转写已取消");
  auto s = get_last_transcribe_timeline(state.app_data_root);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outcome, "cancelled");
  EXPECT_EQ(s->error_message, "转写已取消");
  // A cancelled run names no failed stage, even though it stopped during transcribe.
  EXPECT_FALSE(s->failed_stage);
  EXPECT_NE(log_text().find("INFO transcribe_cancelled"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(recovery()));
  EXPECT_EQ(speech::project_cancel_transcribe(cancel_state, "online-stt-2"), false);
  EXPECT_EQ(asr::sidecar_inflight_requests(), 0u);
  // Nothing was saved for the file.
  EXPECT_EQ(cell("SELECT count(*) FROM segments WHERE file_id = ?1", "f1"), "0");
}

// An id of spaces counts as no id, so the engine gets no cancel pair and the timeline has no job
// id. The engine's HTTP error text is sorted into an error code and put down to the stage that was
// open.
TEST_F(OnlineRunTest, BlankIdRegistersNothingAndEngineFailuresAreClassified) {
  engine = [&](OnlineDispatchRequest& r) -> std::expected<Json, std::string> {
    EXPECT_FALSE(r.cancel);
    return std::unexpected("ASR HTTP 502 Bad Gateway: upstream");
  };
  auto out = project_run_transcribe(state, cancel_state, online_args("   "));
  ASSERT_FALSE(out);
  auto s = get_last_transcribe_timeline(state.app_data_root);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->job_id);
  EXPECT_EQ(s->outcome, "failed");
  EXPECT_EQ(s->failed_stage, "transcribe");
  // The code is derived from the error text, as the engine returns nothing but a string.
  EXPECT_EQ(s->error_code, "asr_payload");
}

// Makes the save fail after the engine has succeeded, then checks that the segments can still be
// found on disk and that a later good run clears them away.
TEST_F(OnlineRunTest, FailedSaveKeepsTheUnsavedSegmentsInTheRecoveryFile) {
  engine = [](OnlineDispatchRequest&) -> std::expected<Json, std::string> { return reply(); };
  {
    auto c = conn();
    // The trigger aborts any insert into segments, so the database itself refuses the save and its
    // message can be looked for in the error.
    db::execute(*c, "CREATE TRIGGER refuse BEFORE INSERT ON segments BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  auto out = project_run_transcribe(state, cancel_state, online_args(std::nullopt));
  ASSERT_FALSE(out);
  // The error ends with the path of the recovery file, which tells the user where the unsaved
  // segments are.
  const std::string tail = "（未落库语段已写入 " + recovery().string() + "）";
  EXPECT_TRUE(out.error().ends_with(tail)) << out.error();
  EXPECT_NE(out.error().find("refused by test"), std::string::npos);

  const auto doc = Json::parse(test::read_file(recovery()));
  EXPECT_EQ(doc["file_id"], "f1");
  EXPECT_EQ(doc["kind"], "transcribe_segments_recovery");
  EXPECT_EQ(doc["project_id"], "p1");
  ASSERT_EQ(doc["segments"].size(), 2u);
  EXPECT_EQ(doc["segments"][0]["text"], "甲");
  // The file holds the segments after the overlap repair, not as the engine sent them.
  EXPECT_EQ(doc["segments"][0]["end_sec"], 0.8);
  auto s = get_last_transcribe_timeline(state.app_data_root);
  EXPECT_EQ(s->failed_stage, "save");
  EXPECT_EQ(s->error_code, "save_failed");
  EXPECT_EQ(s->transcribe_timeline.back().stage, "save");
  EXPECT_NE(log_text().find("ERROR transcribe_save_failed recovery="), std::string::npos);

  // The next successful run of the file deletes it.
  {
    auto c = conn();
    db::execute(*c, "DROP TRIGGER refuse");
  }
  // The same file id gives the same recovery path, so this run removes what the failed one left
  // behind.
  ASSERT_TRUE(project_run_transcribe(state, cancel_state, online_args(std::nullopt)));
  EXPECT_FALSE(std::filesystem::exists(recovery()));
}

TEST_F(OnlineRunTest, RecoveryNameKeepsOnlySafeCharacters) {
  // Dots, slashes and spaces are dropped, so a file id cannot lead out of the folder: "../a
  // b/c_D-9" becomes "abc_D-9".
  EXPECT_EQ(transcribe_recovery_path("/d", "../a b/c_D-9").filename(), "transcribe_recovery_abc_D-9.json");
}

}  // namespace
}  // namespace velto::transcribe

namespace velto::transcribe {
namespace {

// The limits fit four times the duration plus 300 seconds, kept between 600 and 7200. A duration
// of 100 gives 700, 240.2 gives 1260.8 and so 1261, and 60 gives 540, which is raised to 600.
TEST(LocalRunValues, TimeLimitAndItsLogForm) {
  struct Case {
    std::optional<double> duration;
    std::uint64_t limit;
    const char* logged;
  } cases[] = {
      {std::nullopt, 600, "None"},
      {60.0, 600, "Some(60.0)"},
      {100.0, 700, "Some(100.0)"},
      {240.2, 1261, "Some(240.2)"},
      {1725.0, 7200, "Some(1725.0)"},
      {1e300, 7200, "Some(1e300)"},
      {0.0, 600, "Some(0.0)"},
      {-5.0, 600, "Some(-5.0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_transcribe_timeout_sec(c.duration), c.limit) << c.logged;
    EXPECT_EQ(debug_optional_seconds(c.duration), c.logged);
  }
  // NaN compares false with everything, so it needs a check of its own. It gets the lower bound,
  // like a missing duration.
  EXPECT_EQ(local_transcribe_timeout_sec(std::numeric_limits<double>::quiet_NaN()), 600u);
  // The tilde stays as it is, a space becomes %20 and not a plus sign, and é is encoded as its two
  // UTF-8 bytes.
  EXPECT_EQ(percent_encode_component("a/b c&d~é"), "a%2Fb%20c%26d~%C3%A9");
}

}  // namespace
}  // namespace velto::transcribe

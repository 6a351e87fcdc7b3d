// The engine loop as a pure step: commands, output errors and ticks against
// a scripted clock and scripted rebuild results.
#include "playback/engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace velto::playback {
namespace {

using namespace std::chrono_literals;
using Kind = NativeAudioEvent::Kind;

// Records what the engine asks for instead of doing it. rebuild() leaves the shared state alone,
// so tests set running or primed by hand where a real output would have changed them.
class ScriptedEffects final : public EngineEffects {
 public:
  void emit(const NativeAudioEvent& e) override { events.push_back(e); }
  void log_line(const std::string& line) override { lines.push_back(line); }
  std::expected<void, std::string> rebuild(bool resume) override {
    // Failed attempts are recorded too, so the size of rebuilds is the number of tries. Each call
    // uses up one scripted result, and an empty queue means success.
    rebuilds.push_back(resume);
    if (!results.empty()) {
      auto r = results.front();
      results.pop_front();
      if (!r.empty()) return std::unexpected(r);
    }
    return {};
  }
  // What the seek counter was when the queued audio was dropped: the decoder
  // must already be asked to re-seek by then.
  void drop_queued_audio() override { drops.push_back(seek_seq_now ? seek_seq_now() : 0); }

  std::function<std::uint64_t()> seek_seq_now;
  std::vector<std::uint64_t> drops;
  std::vector<NativeAudioEvent> events;
  std::vector<std::string> lines;
  std::vector<bool> rebuilds;
  std::deque<std::string> results;  // "" succeeds, anything else fails with that text
};

// Drives engine_step without threads or real time. st is the loop's own state, sh is what it
// shares with the decoder and the render callback, whose parts the test plays by writing to sh,
// and fx collects the effects.
class EngineStepTest : public ::testing::Test {
 protected:
  EngineStepTest() {
    st.last_time_update_at = t0;
    fx.seek_seq_now = [this] { return sh.seek_seq.load(); };
  }

  // Times are offsets from t0, not from the previous step, so tick(40ms) followed by tick(80ms)
  // are 40 ms apart.
  StepResult run(const EngineInput& in, EngineClock::duration at) { return engine_step(st, sh, in, t0 + at, fx); }
  void cmd(const EngineCommand& c, EngineClock::duration at = 0ms) { run(c, at); }
  void tick(EngineClock::duration at) { run(EngineTick{}, at); }
  void out_error(OutputErrorKind k, EngineClock::duration at, std::string text = "boom") {
    run(OutputErrorMessage{k, std::move(text)}, at);
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> v;
    for (const auto& e : fx.events) v.push_back(e.kind);
    return v;
  }
  // Gives the newest event of a kind, or null. The pointer leads into fx.events, so it must not be
  // kept across a step that may emit again.
  const NativeAudioEvent* last(Kind k) const {
    for (auto it = fx.events.rbegin(); it != fx.events.rend(); ++it) {
      if (it->kind == k) return &*it;
    }
    return nullptr;
  }
  // Playing as after Play on a primed ring.
  void start_playing() {
    // The ring is primed before the command, so Play starts at once instead of waiting for a tick.
    // The playing event is then cleared, leaving tests only what follows, while st still remembers
    // that it was announced.
    sh.primed = true;
    sh.buffered_samples = 50'000;
    cmd(EngineCommand::play());
    fx.events.clear();
  }

  // A start well above zero leaves room for earlier moments such as t0 - 1s.
  EngineClock::time_point t0 = EngineClock::time_point(100s);
  EngineLoopState st;
  PlaybackShared sh;
  ScriptedEffects fx;
};

// Play on an empty ring only records the request. The first tick that finds the ring primed sets
// running and announces it.
TEST_F(EngineStepTest, PlayWaitsForThePrimedRingAndTheTickStartsIt) {
  sh.duration_us = 10'000'000;
  cmd(EngineCommand::play());
  EXPECT_TRUE(fx.events.empty());
  EXPECT_TRUE(sh.play_requested);
  EXPECT_FALSE(sh.running);
  tick(40ms);
  EXPECT_TRUE(fx.events.empty());
  sh.primed = true;
  tick(80ms);
  EXPECT_TRUE(sh.running);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kPlaying}));
  // From then on a time update at most every 33 ms.
  sh.position_us = 500'000;
  // The update is due at 90 ms, since none was sent after t0. The tick at 100 ms comes only 10 ms
  // later and is held back, and the one at 130 ms is 40 ms after the last and goes out.
  tick(90ms);
  tick(100ms);
  tick(130ms);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kPlaying, Kind::kTimeUpdate, Kind::kTimeUpdate}));
  EXPECT_DOUBLE_EQ(fx.events.back().sec, 0.5);
}

TEST_F(EngineStepTest, PauseAnnouncesOnlyWhatWasAnnounced) {
  cmd(EngineCommand::pause());
  EXPECT_TRUE(fx.events.empty());  // nothing was playing
  start_playing();
  cmd(EngineCommand::pause());
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kPaused}));
  EXPECT_FALSE(sh.running);
  // The request has to go as well, or the next tick with a primed ring would start playback again.
  EXPECT_FALSE(sh.play_requested);
}

TEST_F(EngineStepTest, EndIsAnnouncedOnceThenPlayRestartsFromTheStoredPosition) {
  sh.duration_us = 4'000'000;
  start_playing();
  // The render callback played the ring dry after the decoder's end.
  sh.position_us = 4'000'000;
  sh.ended = true;
  sh.running = false;
  sh.play_requested = false;
  tick(50ms);
  // The final position goes out before the end, so a listener shows 4.0 s when it learns that
  // playback is over.
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kTimeUpdate, Kind::kEnded}));
  EXPECT_DOUBLE_EQ(fx.events[0].sec, 4.0);
  tick(100ms);
  cmd(EngineCommand::pause(), 110ms);  // after the end: nothing
  EXPECT_EQ(fx.events.size(), 2u);

  const auto seek_before = sh.seek_seq.load();
  cmd(EngineCommand::play(), 120ms);
  EXPECT_FALSE(sh.ended);
  EXPECT_EQ(sh.seek_seq, seek_before + 1);
  // The drop has to see the raised counter: the decoder is told to seek before the queue is
  // emptied, so it does not refill the ring from the old position.
  EXPECT_EQ(fx.drops, (std::vector<std::uint64_t>{seek_before + 1}));
  EXPECT_EQ(sh.position_us, 4'000'000u);  // restart where it stopped
}

TEST_F(EngineStepTest, SeekClampsAndAnnounces) {
  struct Case {
    std::uint64_t duration_us;
    double target;
    double expected;
  };
  // Targets are held between 0 and the duration, so with an unknown duration of 0 even 12 s
  // becomes 0.
  const Case cases[] = {{90'000'000, -3, 0}, {90'000'000, 1e9, 90}, {0, 12, 0}, {90'000'000, 12.5, 12.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    sh.duration_us = c.duration_us;
    fx.events.clear();
    const auto seek_before = sh.seek_seq.load();
    fx.drops.clear();
    cmd(EngineCommand::seek(c.target));
    // The steps run at t0, where the 33 ms limit would still hold back an ordinary update, so the
    // time update after a seek does not wait for it.
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kSeeked, Kind::kTimeUpdate}));
    EXPECT_DOUBLE_EQ(fx.events[0].sec, c.expected);
    EXPECT_DOUBLE_EQ(fx.events[1].sec, c.expected);
    EXPECT_EQ(sh.position_us, static_cast<std::uint64_t>(c.expected * 1e6));
    EXPECT_EQ(sh.seek_seq, seek_before + 1);
    EXPECT_EQ(fx.drops, (std::vector<std::uint64_t>{seek_before + 1}));
  }
}

TEST_F(EngineStepTest, SeekKeepsAPlayingPlayerPlayingAndLeavesTheEnd) {
  start_playing();
  sh.ended = true;  // the decoder was at its end
  cmd(EngineCommand::seek(1));
  EXPECT_TRUE(sh.running);
  EXPECT_FALSE(sh.ended);
  // The player keeps running, but the ring counts as empty and unprimed until the decoder has
  // refilled it from the new position.
  EXPECT_FALSE(sh.primed);
  EXPECT_EQ(sh.buffered_samples, 0u);
}

TEST_F(EngineStepTest, SetRateStoresClampedThousandthsAndResumesAtTheHeardPosition) {
  // Rates are held between 0.25 and 3 and stored as whole thousandths, so 0.1 becomes 250 and 5
  // becomes 3000.
  const std::pair<float, std::uint32_t> cases[] = {{5.0f, 3000}, {10.0f, 3000}, {0.1f, 250}, {1.5f, 1500}, {0.75f, 750}};
  for (const auto& [rate, milli] : cases) {
    SCOPED_TRACE(rate);
    cmd(EngineCommand::set_rate(rate));
    EXPECT_EQ(sh.rate_milli, milli);
  }
  cmd(EngineCommand::set_rate(1.0f));
  sh.position_us = 2'000'000;
  sh.ended = true;
  const auto seek_before = sh.seek_seq.load();
  const auto tempo_before = sh.tempo_seq.load();
  fx.drops.clear();
  cmd(EngineCommand::set_rate(1.0f));  // unchanged: nothing happens
  EXPECT_EQ(sh.seek_seq, seek_before);
  EXPECT_EQ(sh.tempo_seq, tempo_before);
  EXPECT_TRUE(fx.drops.empty());
  cmd(EngineCommand::set_rate(2.0f));
  // tempo_seq reports the new rate. The seek is needed too, because audio queued at the old rate
  // is dropped and has to be decoded again from the position last heard.
  EXPECT_EQ(sh.tempo_seq, tempo_before + 1);
  EXPECT_EQ(sh.seek_seq, seek_before + 1);  // re-seek to what was heard
  EXPECT_EQ(sh.position_us, 2'000'000u);
  EXPECT_FALSE(sh.ended);
  EXPECT_EQ(fx.drops, (std::vector<std::uint64_t>{seek_before + 1}));
  EXPECT_TRUE(fx.events.empty());  // a rate change is never announced
}

TEST_F(EngineStepTest, ShutdownStopsEverything) {
  start_playing();
  // The returned value tells the caller to leave its loop, and decoder_stop tells the decoder to
  // finish.
  EXPECT_EQ(run(EngineCommand::shutdown(), 0ms), StepResult::kShutdown);
  EXPECT_TRUE(sh.decoder_stop);
  EXPECT_FALSE(sh.running);
}

TEST_F(EngineStepTest, XrunsCountOnlyWithinASecondAndReportOnce) {
  start_playing();
  out_error(OutputErrorKind::kXrun, 0ms);
  out_error(OutputErrorKind::kXrun, 1500ms);
  // The second xrun comes 1.5 s after the first, so the count starts again at 1. Those at 2000 and
  // 2500 ms each follow within a second and bring it to 3, where it is reported.
  EXPECT_EQ(st.xrun_count, 1u);
  out_error(OutputErrorKind::kXrun, 2000ms);
  out_error(OutputErrorKind::kXrun, 2500ms);
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kUnderrun}));
  EXPECT_EQ(fx.events[0].consecutive, 3u);
  out_error(OutputErrorKind::kXrun, 2600ms);
  EXPECT_EQ(fx.events.size(), 1u);  // until a play, seek or rebuild clears the report
  cmd(EngineCommand::seek(1), 2700ms);
  EXPECT_FALSE(sh.underrun_reported);
}

TEST_F(EngineStepTest, SustainedXrunRebuildsOnlyPastTheTwoSecondGate) {
  start_playing();
  st.last_rebuild_at = t0;
  // Fifteen xruns are enough for a rebuild, but only 1.4 s have passed since the last one. The
  // next comes 600 ms later, so the series is unbroken, and at exactly 2 s the gate is open.
  for (int i = 0; i < 15; ++i) out_error(OutputErrorKind::kXrun, 100ms * i);  // ends at 1.4 s
  EXPECT_TRUE(fx.rebuilds.empty());
  out_error(OutputErrorKind::kXrun, 2000ms);
  ASSERT_EQ(fx.rebuilds, (std::vector<bool>{true}));
  EXPECT_EQ(fx.events.back().kind, Kind::kDeviceChanged);
  EXPECT_EQ(fx.events.back().message, "output rebuilt after sustained xrun: boom");
  EXPECT_EQ(st.xrun_count, 0u);
}

TEST_F(EngineStepTest, UnderrunTicksReportAtThreeAndRebuildAtFifteenBehindTheGate) {
  start_playing();
  st.last_rebuild_at = t0 - 1s;
  auto underrun_tick = [&](int i) {
    // The flag is set before each tick because the engine clears it when it reads it; the tick at
    // 700 ms relies on that.
    sh.underrun = true;
    // The position moves on so that the check for a stalled clock does not count these ticks too.
    sh.position_us = 1000u * static_cast<unsigned>(i);
    tick(40ms * i);
  };
  for (int i = 1; i <= 2; ++i) underrun_tick(i);
  EXPECT_FALSE(last(Kind::kUnderrun));
  underrun_tick(3);
  ASSERT_TRUE(last(Kind::kUnderrun));
  EXPECT_EQ(last(Kind::kUnderrun)->consecutive, 3u);
  EXPECT_EQ(fx.lines, (std::vector<std::string>{"native_audio: output underrun"}));
  for (int i = 4; i <= 15; ++i) underrun_tick(i);  // 15th at 0.6 s: last rebuild only 1.6 s ago
  EXPECT_TRUE(fx.rebuilds.empty());
  // A tick without the flag resets the count.
  tick(700ms);
  EXPECT_EQ(st.underrun_count, 0u);
  // The second series reaches its fifteenth tick at 1600 ms, 2.6 s after the last rebuild, so the
  // gate no longer holds it back. The position stands still here, but for fewer than the 30 ticks
  // a stalled clock takes.
  for (int i = 1; i <= 15; ++i) {
    sh.underrun = true;
    tick(1000ms + 40ms * i);
  }
  EXPECT_EQ(fx.rebuilds, (std::vector<bool>{true}));
  ASSERT_TRUE(last(Kind::kDeviceChanged));
  EXPECT_EQ(last(Kind::kDeviceChanged)->message, "output rebuilt after sustained underrun");
}

TEST_F(EngineStepTest, FrozenClockRebuildsAfterThirtyTicks) {
  start_playing();
  sh.position_us = 123'000;
  // With the last seen position already equal, the first tick counts as standing still. Otherwise
  // it would look like movement and the rebuild would come one tick later.
  st.last_position_us = 123'000;
  for (int i = 1; i <= 29; ++i) tick(40ms * i);
  EXPECT_TRUE(fx.rebuilds.empty());
  tick(40ms * 30);
  ASSERT_EQ(fx.rebuilds, (std::vector<bool>{true}));
  ASSERT_TRUE(last(Kind::kDeviceChanged));
  EXPECT_EQ(last(Kind::kDeviceChanged)->message, "output rebuilt after stalled playback clock");
  // A moving clock never counts.
  fx.rebuilds.clear();
  for (int i = 31; i <= 80; ++i) {
    sh.position_us = 123'000u + 1000u * static_cast<unsigned>(i);
    tick(40ms * i);
  }
  EXPECT_TRUE(fx.rebuilds.empty());
}

TEST_F(EngineStepTest, BusyDeviceRetriesEveryHalfSecondThenGivesUp) {
  start_playing();
  // The error itself triggers the first attempt, and the ticks at 500, 1000 and 1500 ms make three
  // more. When the fourth fails the engine gives up.
  fx.results = {"busy 1", "busy 2", "busy 3", "busy 4"};
  out_error(OutputErrorKind::kDeviceBusy, 0ms, "in use");
  EXPECT_EQ(fx.rebuilds.size(), 1u);
  EXPECT_EQ(fx.lines.back(), "native_audio: device busy rebuild failed: busy 1");
  ASSERT_TRUE(st.busy_retry);
  // Xruns are ignored while a retry is pending.
  for (int i = 0; i < 5; ++i) out_error(OutputErrorKind::kXrun, 10ms * i);
  EXPECT_EQ(st.xrun_count, 0u);
  tick(499ms);
  EXPECT_EQ(fx.rebuilds.size(), 1u);
  tick(500ms);
  tick(1000ms);
  EXPECT_EQ(fx.rebuilds.size(), 3u);
  EXPECT_EQ(fx.lines.back(), "native_audio: device busy retry failed: busy 3");
  tick(1500ms);
  EXPECT_EQ(fx.rebuilds, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(st.busy_retry);
  ASSERT_EQ(fx.events.back().kind, Kind::kError);
  // The message joins the last rebuild failure with the text of the error that started the
  // retries.
  EXPECT_EQ(fx.events.back().message, "输出设备忙且重试失败: busy 4 (in use)");
}

TEST_F(EngineStepTest, PauseDuringABusyRetryRebuildsWithoutResuming) {
  start_playing();
  fx.results = {"busy", ""};
  out_error(OutputErrorKind::kDeviceBusy, 0ms, "in use");
  cmd(EngineCommand::pause(), 100ms);
  tick(600ms);
  // The retry follows the play state at the time it runs, not at the time of the error, so after
  // the pause it rebuilds without resuming.
  EXPECT_EQ(fx.rebuilds, (std::vector<bool>{true, false}));
  EXPECT_EQ(fx.events.back().message, "output rebuilt after device busy retry: in use");
  // A successful retry is recorded as a rebuild, so it closes the two-second gate for later xruns
  // and underruns.
  EXPECT_EQ(st.last_rebuild_at, t0 + 600ms);
}

TEST_F(EngineStepTest, LostDeviceRebuildsAtOnceAndReplaysWhenPlaying) {
  start_playing();
  out_error(OutputErrorKind::kDeviceUnavailable, 10ms, "unplugged");
  EXPECT_EQ(fx.rebuilds, (std::vector<bool>{true}));
  EXPECT_EQ(fx.events.back().message, "output rebuilt after: unplugged");
  EXPECT_FALSE(st.last_rebuild_at);  // not gated, not recorded
  // The rebuilt output waits for the refilled ring; the tick announces it again.
  sh.running = false;
  sh.play_requested = true;
  sh.primed = true;
  tick(50ms);
  // Playing is announced a second time, so the rebuild must have reset the announced state;
  // otherwise the tick would have stayed silent.
  EXPECT_EQ(fx.events.back().kind, Kind::kPlaying);

  fx.results = {"no device"};
  out_error(OutputErrorKind::kRouteChanged, 60ms, "moved");
  EXPECT_EQ(fx.events.back().message, "输出设备失效且重建失败: no device (moved)");
  // With no output left the request is withdrawn and the state becomes paused, so later ticks do
  // not try to start playback again.
  EXPECT_FALSE(sh.play_requested);
  EXPECT_FALSE(sh.running);
  EXPECT_EQ(st.announced, AnnouncedState::kPaused);
}

TEST_F(EngineStepTest, PermissionDeniedStopsWithAnError) {
  start_playing();
  out_error(OutputErrorKind::kPermissionDenied, 0ms, "denied");
  EXPECT_FALSE(sh.running);
  EXPECT_FALSE(sh.play_requested);
  // A refusal would only repeat, so no rebuild is tried, and the error is the only event.
  EXPECT_TRUE(fx.rebuilds.empty());
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kError}));
  EXPECT_EQ(fx.events[0].message, "音频输出权限被拒绝: denied");
  // No time updates while not announced as playing, even if running again.
  sh.running = true;
  sh.buffered_samples = 0;
  tick(100ms);
  EXPECT_EQ(fx.events.size(), 1u);
}

TEST_F(EngineStepTest, OtherErrorsOnlyLog) {
  start_playing();
  out_error(OutputErrorKind::kOther, 0ms, "odd");
  // Unlike the other kinds, an unclassified error causes no event at all, just one log line that
  // holds its text.
  EXPECT_TRUE(fx.events.empty());
  ASSERT_EQ(fx.lines.size(), 1u);
  EXPECT_NE(fx.lines[0].find("odd"), std::string::npos);
}

}  // namespace
}  // namespace velto::playback

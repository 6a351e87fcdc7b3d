// The whole player on the fake audio host: loading real recordings, playing
// them through render calls made here, device loss and failed loads.
#include "platform/fake_audio_host.h"
#include "playback/native_audio.h"

#include "support/audio.h"
#include "support/test_db.h"
#include "core/process.h"

#include <fstream>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace velto::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = NativeAudioEvent::Kind;

// Collects an engine's events for the test to inspect. The sink may be called from another thread,
// so writing and reading both take the mutex; events() hands out a copy, which callers can walk
// while more arrive.
class EventLog {
 public:
  EventSink sink() {
    return [this](const NativeAudioEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
  }
  std::vector<NativeAudioEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool has(Kind k) {
    // Goes through events() and must not hold the mutex itself, since one thread cannot lock a
    // std::mutex twice.
    for (const auto& e : events()) {
      if (e.kind == k) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<NativeAudioEvent> events_;
};

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return pred();
}

class PlayerTest : public test::DataRootTest {
 protected:
  // Runs before the fixture's members are destroyed, so host, audio and log are all still there.
  // Left to destruction, log would go first, being declared last.
  void TearDown() override { native_audio_stop(audio); }

  fs::path tone(const std::string& name, double seconds, int channels = 1, int rate = 16000) {
    const fs::path p = state.app_data_root / name;
    test::make_tone(p, seconds, channels, rate);
    return p;
  }

  std::shared_ptr<PlaybackShared> shared() {
    // Gives null with no engine loaded, and value() throws if the state could not be entered. The
    // result belongs to the engine loaded at this moment, so it must be fetched again after
    // another load.
    return audio.engine.with([](std::shared_ptr<NativeAudioEngine>& e) { return e ? e->shared() : nullptr; }).value();
  }

  // Runs device buffers of 480 frames while the decoder keeps up, the way a
  // device would, until `done` holds; returns channel 0 of what played.
  template <typename Done>
  std::vector<float> play_out(Done done, std::chrono::milliseconds limit = 10000ms) {
    std::vector<float> heard;
    auto sh = shared();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // 960 samples are one full stereo buffer of 480 frames; rendering with less queued would put
      // silence into the result. After ended no more will come, so the short remainder is rendered
      // as it is. Without that exception the ring would not drain and the end would not be
      // reached.
      if (sh->buffered_samples.load() < 960 && !sh->ended.load()) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      auto b = host.render(960);
      if (!b) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      for (std::size_t i = 0; i < b->f32.size(); i += b->channels) heard.push_back(b->f32[i]);
      // Each buffer stands for 10 ms at 48 kHz but takes far less here, so seconds of audio play
      // quickly while the other threads still get a turn.
      std::this_thread::sleep_for(200us);
    }
    return heard;
  }

  platform::FakeAudioHost host;
  NativeAudioState audio;
  EventLog log;
};

std::size_t sounding(const std::vector<float>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](float x) { return std::abs(x) > 1e-4f; }));
}

TEST_F(PlayerTest, WithoutAnEngineCommandsSayNothingIsLoaded) {
  EXPECT_EQ(native_audio_play(audio).error(), "未加载音频");
  EXPECT_EQ(native_audio_seek(audio, 1).error(), "未加载音频");
  EXPECT_EQ(native_audio_snapshot(audio).error(), "未加载音频");
  native_audio_stop(audio);
  native_audio_stop(audio);
}

TEST_F(PlayerTest, LoadChoosesTheDurationAndStartsPaused) {
  const fs::path file = tone("one.wav", 1.0);
  // The file lasts 1.0 s, and the larger of the given and the decoded duration wins: 20 is kept,
  // while 0.5, 0 and -1 all give way to 1.0.
  const std::pair<double, double> cases[] = {{0, 1.0}, {0.5, 1.0}, {20, 20}, {-1, 1.0}};
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given);
    EventLog events;
    auto snap = native_audio_load(state, audio, file.string(), given, events.sink(), host);
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_FALSE(snap->playing);
    EXPECT_EQ(snap->current_time_sec, 0.0);
    EXPECT_DOUBLE_EQ(snap->duration_sec, want);
    EXPECT_EQ(snap->rate, 1.0f);
    EXPECT_EQ(snap->path, fs::canonical(file).string());
    ASSERT_TRUE(wait_until([&] { return events.has(Kind::kReady); }));
    EXPECT_DOUBLE_EQ(events.events().front().sec, want);
  }
  EXPECT_EQ(host.streams_alive(), 1);  // each load shut the previous engine down
}

TEST_F(PlayerTest, PlaysAFileToItsTrueEndThroughResamplingAndChannelMapping) {
  // 16 kHz mono into a 48 kHz stereo device.
  const fs::path file = tone("tone.wav", 1.0);
  ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, log.sink(), host));
  ASSERT_TRUE(native_audio_play(audio));
  const auto heard = play_out([&] { return log.has(Kind::kEnded); });
  ASSERT_TRUE(log.has(Kind::kEnded));
  // One second is 48,000 frames at the device rate, and heard holds one value per frame. The 1% of
  // slack leaves room for samples near zero and for the edges of resampling.
  EXPECT_NEAR(static_cast<double>(sounding(heard)), 48000.0, 480.0);
  // Events: ready, playing, time updates up to the end, ended.
  const auto ev = log.events();
  // Ready, playing, one time update and ended make four; the check also keeps the size() - 2 below
  // from wrapping around.
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, Kind::kReady);
  EXPECT_EQ(ev[1].kind, Kind::kPlaying);
  EXPECT_EQ(ev[ev.size() - 2].kind, Kind::kTimeUpdate);
  EXPECT_DOUBLE_EQ(ev[ev.size() - 2].sec, 1.0);
  EXPECT_EQ(ev.back().kind, Kind::kEnded);
  for (std::size_t i = 2; i + 2 < ev.size(); ++i) EXPECT_EQ(ev[i].kind, Kind::kTimeUpdate);
  auto snap = native_audio_snapshot(audio).value();
  EXPECT_FALSE(snap.playing);
  EXPECT_DOUBLE_EQ(snap.current_time_sec, 1.0);
}

TEST_F(PlayerTest, LostDeviceIsRebuiltAndPlaybackGoesOn) {
  const fs::path file = tone("long.wav", 3.0, 2, 48000);
  ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, log.sink(), host));
  ASSERT_TRUE(native_audio_play(audio));
  // The shared state survives the rebuild, so this pointer stays good across the device loss.
  auto sh = shared();
  play_out([&] { return sh->position_us.load() > 500'000; });
  ASSERT_TRUE(host.inject_error(platform::StreamErrorCategory::kDeviceNotAvailable, "unplugged"));
  ASSERT_TRUE(wait_until([&] { return log.has(Kind::kDeviceChanged); }));
  EXPECT_EQ(host.streams_built(), 2);
  EXPECT_EQ(host.streams_alive(), 1);
  const auto before = sh->position_us.load();
  const auto heard = play_out([&] { return sh->position_us.load() > before + 500'000; });
  EXPECT_GT(sounding(heard), 20'000u);
  // The decoder re-sought to where the old device stopped.
  EXPECT_GE(sh->position_us.load(), before);
  int playing = 0;
  for (const auto& e : log.events()) {
    if (e.kind == Kind::kDeviceChanged) {
      EXPECT_EQ(e.message, "output rebuilt after: unplugged");
    }
    if (e.kind == Kind::kPlaying) ++playing;
  }
  EXPECT_EQ(playing, 2);  // announced again after the rebuild
}

TEST_F(PlayerTest, DeviceTroubleFromTheHostReachesThePage) {
  using C = platform::StreamErrorCategory;
  struct Case {
    C category;
    Kind kind;
    std::string message;
    int injections;
  };
  // An xrun is reported at the third in a row: the check below holds each underrun event to a
  // count of 3, so an event for the first or second would fail. The other two rows act on a single
  // error and build the host's text into the message.
  const Case cases[] = {
      {C::kXrun, Kind::kUnderrun, "", 3},
      {C::kPermissionDenied, Kind::kError, "音频输出权限被拒绝: denied", 1},
      {C::kStreamInvalidated, Kind::kDeviceChanged, "output rebuilt after: denied", 1},
  };
  const fs::path file = tone("t.wav", 3.0, 2, 48000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EventLog events;
    ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, events.sink(), host));
    ASSERT_TRUE(native_audio_play(audio));
    play_out([&] { return shared()->position_us.load() > 100'000; });
    for (int i = 0; i < c.injections; ++i) host.inject_error(c.category, "denied");
    ASSERT_TRUE(wait_until([&] { return events.has(c.kind); }));
    for (const auto& e : events.events()) {
      if (e.kind != c.kind) continue;
      if (c.kind == Kind::kUnderrun) EXPECT_EQ(e.consecutive, 3u);
      else EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST_F(PlayerTest, AnOutputThatCannotOpenFailsTheLoadAndTheOldEnginePlaysOn) {
  // The driver's words reach the desktop log only; the page reads the
  // system's own text.
  const fs::path first = tone("first.wav", 3.0, 2, 48000);
  const fs::path second = tone("second.wav", 1.0);
  ASSERT_TRUE(native_audio_load(state, audio, first.string(), 0, log.sink(), host));
  ASSERT_TRUE(native_audio_play(audio));
  play_out([&] { return shared()->position_us.load() > 200'000; });

  host.set_setup(platform::FakeAudioHost::Setup{.build_error = "ALSA: Couldn't open audio device: No such file"});
  EventLog second_log;
  auto r = native_audio_load(state, audio, second.string(), 0, second_log.sink(), host);
  EXPECT_EQ(r.error(), "无可用音频输出设备");
  ASSERT_EQ(second_log.events().size(), 1u);
  EXPECT_EQ(second_log.events()[0].kind, Kind::kError);
  EXPECT_EQ(second_log.events()[0].message, "无可用音频输出设备");
  std::ifstream log_file(state.app_data_root / "logs" / "desktop.log");
  const std::string log_text((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(log_text.find("WARN native_audio output_open_failed driver=ALSA: Couldn't open audio device: No such file"),
            std::string::npos)
      << log_text;

  // A load that fails to open its output must leave the slot alone, so the first recording is
  // still the loaded one and its position goes on moving.
  EXPECT_EQ(native_audio_snapshot(audio)->path, fs::canonical(first).string());
  const auto before = shared()->position_us.load();
  const auto heard = play_out([&] { return shared()->position_us.load() > before + 200'000; });
  EXPECT_GT(sounding(heard), 5'000u);
}

TEST_F(PlayerTest, ReleasedEngineShutsDownAndClosesItsOutput) {
  const fs::path file = tone("r.wav", 1.0);
  ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, log.sink(), host));
  // The handle is taken out under the lock and shut down after the lock is released. The slot is
  // left empty, which is why play then reports that nothing is loaded.
  auto engine = audio.engine.with([](std::shared_ptr<NativeAudioEngine>& e) { return std::exchange(e, nullptr); }).value();
  native_audio_shutdown_engine(engine);
  EXPECT_TRUE(wait_until([&] { return host.streams_alive() == 0; }));
  EXPECT_EQ(native_audio_play(audio).error(), "未加载音频");
  native_audio_shutdown_engine(nullptr);
}

// A seek during play: with a device that waits for the decoder (as a real
// one on an idle machine), not one silent sample comes out, and the first
// new sample is the target's. The recording names each position by its
// value (0.1 + 0.08 t), at the device's own rate so nothing is resampled.
// This is what the end-to-end seeks measure on a real driver, without its
// dependence on how fast this machine schedules the decoder.
TEST_F(PlayerTest, SeeksLeaveNoSilenceAndResumeAtTheTarget) {
  const fs::path file = state.app_data_root / "ramp.wav";
  {
    core::ProcessOptions o;
    // Float samples keep the ramp free of 16-bit rounding. The test needs an ffmpeg that
    // run_process can start.
    o.argv = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "aevalsrc=0.1+0.08*t:s=48000:d=10",
              "-ac", "2", "-c:a", "pcm_f32le", file.string()};
    o.timeout = std::chrono::seconds(60);
    auto r = core::run_process(o);
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  }
  ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, log.sink(), host));
  ASSERT_TRUE(native_audio_play(audio));
  auto sh = shared();
  const auto first = play_out([&] { return sh->position_us.load() > 300'000; });
  ASSERT_FALSE(first.empty());
  // The channel mapping scales every sample alike; the last one heard gives
  // the scale (the first buffers, before the engine starts, are silent).
  const double gain = first.back() / (0.1 + 0.08 * static_cast<double>(sh->position_us.load()) / 1e6);
  auto value_at = [gain](double t) { return gain * (0.1 + 0.08 * t); };
  // The targets jump both forward and back. Each is exact in binary, so the cast to microseconds
  // below gives the very number that is waited for.
  for (const double target : {7.0, 1.5, 4.25, 9.0, 0.5}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(native_audio_seek(audio, target));
    const auto at = static_cast<std::uint64_t>(target * 1e6);
    // No render runs between the seek and this wait, so the position cannot move past the target
    // before it is seen.
    ASSERT_TRUE(wait_until([&] { return sh->position_us.load() == at; }));
    const auto heard = play_out([&] { return sh->position_us.load() > at + 200'000; });
    ASSERT_GE(heard.size(), 9600u);
    EXPECT_NEAR(heard.front(), value_at(target), 0.002);
    // The ramp starts at 0.1, so half of that, scaled by the gain, lies below the recording's
    // samples and above silence.
    const auto silent = std::count_if(heard.begin(), heard.end(), [&](float x) { return std::abs(x) < 0.05 * gain; });
    EXPECT_EQ(silent, 0);
    // For target 7.0 and 10,080 frames the ramp has reached 7.21 s, so gain times 0.6768 is
    // expected. At a gain of 1 the tolerance equals 25 ms of recording, so a longer gap or repeat
    // would show.
    EXPECT_NEAR(heard.back(), value_at(target + static_cast<double>(heard.size()) / 48000.0), 0.002);
  }
}

TEST_F(PlayerTest, StoppedEngineAnswersGoneButStillSnapshots) {
  const fs::path file = tone("s.wav", 1.0);
  ASSERT_TRUE(native_audio_load(state, audio, file.string(), 0, log.sink(), host));
  // The engine thread ends while its handle stays loaded.
  audio.engine.with([](std::shared_ptr<NativeAudioEngine>& e) {
    e->send(EngineCommand::shutdown());
    // The join makes sure the thread has finished before play is tried. The engine stays in the
    // slot, so play answers that it has stopped and not that nothing is loaded, while a snapshot
    // needs no running thread.
    if (auto t = e->take_thread()) t->join();
  });
  EXPECT_EQ(native_audio_play(audio).error(), "音频引擎已停止");
  EXPECT_TRUE(native_audio_snapshot(audio));
}

}  // namespace
}  // namespace velto::playback

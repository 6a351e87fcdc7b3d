// The output through the fake host: configuration choice, the render
// callback's conversions, the one-step drop of queued audio, underrun
// and end handling, and the errors of opening and re-opening.
#include "platform/fake_audio_host.h"
#include "playback/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto::playback {
namespace {

using platform::ConfigRange;
using platform::FakeAudioHost;
using platform::SampleFormat;
using platform::StreamConfig;

TEST(ChooseOutputConfig, Table) {
  using Ranges = std::expected<std::vector<ConfigRange>, std::string>;
  struct Case {
    const char* name;
    StreamConfig def;
    Ranges ranges;
    std::expected<StreamConfig, std::string> want;
  };
  // The rate is the default's, moved to the nearest value inside the chosen range: a 48000 default
  // becomes 96000 in a range of 96000 to 192000, and 44100 becomes 22050 in one of 8000 to 22050.
  // The last three rows offer no float range, so the default itself is taken if it is signed or
  // unsigned 16-bit, and refused if it is 24-bit.
  const Case cases[] = {
      {"stereo beats a closer six-channel rate", {6, 48000, SampleFormat::kF32},
       Ranges{{{6, 48000, 48000, SampleFormat::kF32}, {2, 96000, 192000, SampleFormat::kF32}}},
       StreamConfig{2, 96000, SampleFormat::kF32}},
      {"equal scores keep the first", {2, 48000, SampleFormat::kF32},
       Ranges{{{2, 8000, 96000, SampleFormat::kF32}, {2, 44100, 48000, SampleFormat::kF32}}},
       StreamConfig{2, 48000, SampleFormat::kF32}},
      {"mono float beats the integer default", {2, 44100, SampleFormat::kI16},
       Ranges{{{1, 8000, 22050, SampleFormat::kF32}, {2, 44100, 44100, SampleFormat::kI16}}},
       StreamConfig{1, 22050, SampleFormat::kF32}},
      {"rate 0 targets 48 kHz", {2, 0, SampleFormat::kF32}, Ranges{{{2, 8000, 192000, SampleFormat::kF32}}},
       StreamConfig{2, 48000, SampleFormat::kF32}},
      {"no float range: signed 16-bit default", {2, 44100, SampleFormat::kI16},
       Ranges{{{2, 44100, 44100, SampleFormat::kI16}}}, StreamConfig{2, 44100, SampleFormat::kI16}},
      {"listing failed: unsigned 16-bit default", {1, 22050, SampleFormat::kU16}, std::unexpected("no list"),
       StreamConfig{1, 22050, SampleFormat::kU16}},
      {"24-bit default without float", {2, 48000, SampleFormat::kI24}, std::unexpected("no list"),
       std::unexpected("无可用的 F32/I16/U16 输出格式（默认: I24）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = choose_output_config(c.def, c.ranges);
    // Both sides must agree on success before either is read, since dereferencing an expected that
    // holds an error is undefined.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) {
      EXPECT_EQ(got.error(), c.want.error());
      continue;
    }
    EXPECT_EQ(got->channels, c.want->channels);
    EXPECT_EQ(got->sample_rate, c.want->sample_rate);
    EXPECT_EQ(got->format, c.want->format);
  }
}

// An opened output on the fake host with its ring's producer at hand.
struct OpenOutput {
  // The members are initialised before this body runs, so shared and errors are ready for the
  // open. A fatal gtest assertion cannot be used in a constructor, hence the throw, which carries
  // the open's own text.
  explicit OpenOutput(FakeAudioHost::Setup setup) : host(std::move(setup)) {
    auto out = open_audio_output(host, shared, errors.first);
    if (!out) throw std::runtime_error(out.error());
    output = std::move(*out);
  }
  // Raises buffered_samples alongside the ring, because the callback counts that number down as it
  // plays. The result of push is not looked at, so callers must keep within the ring's free space.
  void push(std::initializer_list<float> samples) {
    for (float s : samples) {
      output.producer.push(s);
      ++shared->buffered_samples;
    }
  }
  void push_n(std::size_t n, float v) {
    for (std::size_t i = 0; i < n; ++i) output.producer.push(v);
    shared->buffered_samples += n;
  }
  FakeAudioHost host;
  std::shared_ptr<PlaybackShared> shared = std::make_shared<PlaybackShared>();
  std::pair<core::Sender<OutputErrorMessage>, core::Receiver<OutputErrorMessage>> errors =
      core::make_channel<OutputErrorMessage>();
  // Declared last and so destroyed first, while the error channel, the shared state and the host
  // it was opened on still exist.
  AudioOutput output;
};

FakeAudioHost::Setup with_default(StreamConfig c) {
  FakeAudioHost::Setup s;
  s.default_config = c;
  return s;
}

TEST(RenderCallback, IntegerConversionsAndSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    OpenOutput o(with_default({1, 48000, SampleFormat::kU16}));
    EXPECT_EQ(o.host.render(4)->u16, (std::vector<std::uint16_t>{32767, 32767, 32767, 32767}));  // paused
    o.shared->running = true;
    // The range -1 to 1 is spread over 0 to 65535, so 0.0 falls on 32767.5 and is cut to 32767,
    // the value of silence. NaN becomes silence too, and 2.0 is held at full scale instead of
    // wrapping.
    o.push({1.0f, -1.0f, 0.0f, nan, 2.0f});
    auto b = o.host.render(6)->u16;
    EXPECT_EQ(b, (std::vector<std::uint16_t>{65535, 0, 32767, 32767, 65535, 32767}));  // last: ring dry
  }
  {
    OpenOutput o(with_default({1, 48000, SampleFormat::kI16}));
    o.shared->running = true;
    // Scaling is by 32767 on both sides, so -1.0 gives -32767 and not -32768. Half scale is
    // 16383.5, cut toward zero to 16383 or -16383.
    o.push({1.0f, -1.0f, 0.5f, -0.5f, nan});
    EXPECT_EQ(o.host.render(5)->i16, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 0}));
  }
}

TEST(RenderCallback, ADropFreesAFullRingSoNewAudioPlaysInTheNextCall) {
  OpenOutput o(with_default({2, 48000, SampleFormat::kF32}));
  o.shared->running = true;
  o.push_n(kRingCapacity, 0.25f);  // four seconds decoded before a seek
  EXPECT_EQ(o.output.producer.free_space(), 0u);
  // The argument is the number of samples per frame, here two channels. The drop alone frees the
  // space, with no pop or render in between.
  o.output.ring->drop_published(2);
  // The decoder refills at once, before the callback runs again ...
  EXPECT_EQ(o.output.producer.free_space(), kRingCapacity);
  o.push({0.5f, -0.5f, 0.5f, -0.5f});
  // ... and the callback plays only the new audio.
  EXPECT_EQ(o.host.render(6)->f32, (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.0f}));
  EXPECT_TRUE(o.shared->underrun);  // the decoder's second packet was late
}

TEST(SampleRing, ADropLandsOnAFrameBoundaryAndNeverMovesBack) {
  SampleRing ring(8);
  for (float v : {0.1f, 0.2f, 0.3f}) ring.push(v);  // a producer between left and right
  // Three samples are published, and 3 rounded down to whole frames is 2, so 0.3 stays queued.
  // Dropping it too would make the coming 0.4 the first sample of a frame and swap left and right
  // from there on.
  ring.drop_published(2);
  EXPECT_EQ(ring.size(), 1u);
  ring.push(0.4f);  // ... finishes its frame
  ring.push(0.5f);
  ring.push(0.6f);
  float v = 0;
  std::vector<float> got;
  while (ring.pop(v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<float>{0.3f, 0.4f, 0.5f, 0.6f}));
  ring.drop_published(2);  // nothing left to drop
  EXPECT_EQ(ring.size(), 0u);
  // Positions past the capacity wrap; the free space counts from the drop.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ring.push(0.7f));
  EXPECT_FALSE(ring.push(0.7f));
  // Fourteen samples have been pushed by now, an even count, so all eight queued ones go and the
  // next pop skips straight to 0.8.
  ring.drop_published(2);
  EXPECT_EQ(ring.free_space(), 8u);
  EXPECT_TRUE(ring.push(0.8f));
  EXPECT_TRUE(ring.pop(v));
  EXPECT_EQ(v, 0.8f);
}

TEST(RenderCallback, UnderrunOnlyWhilePlayingAndNotEnded) {
  for (const bool ended : {false, true}) {
    OpenOutput o(with_default({2, 48000, SampleFormat::kF32}));
    o.shared->running = true;
    o.shared->ended = ended;
    o.host.render(8);
    // A dry ring is an underrun while more audio is due; once ended is set, it is just the end of
    // the recording.
    EXPECT_EQ(o.shared->underrun.load(), !ended);
  }
}

TEST(RenderCallback, PositionFollowsRateAndStopsAtTheEnd) {
  OpenOutput o(with_default({2, 48000, SampleFormat::kF32}));
  o.shared->running = true;
  o.shared->rate_milli = 1500;
  // 96,000 stereo samples are 48,000 frames, one second at the device. At rate 1.5 that second
  // covers 1.5 s of the recording, hence 1,500,000 µs.
  o.push_n(96'000, 0.1f);
  o.host.render(96'000);
  EXPECT_EQ(o.shared->position_us, 1'500'000u);
  EXPECT_EQ(o.shared->buffered_samples, 0u);

  // A known duration stops playback at the call that crosses it.
  o.shared->rate_milli = 1000;
  // The next 1,000 frames last about 20.8 ms and would carry the position to about 1,520,833, past
  // the duration. It is clamped to 1,510,000, and as ended was still false, the crossing itself
  // ends playback.
  o.shared->duration_us = 1'510'000;
  o.push_n(2'000, 0.1f);
  o.host.render(2'000);
  EXPECT_EQ(o.shared->position_us, 1'510'000u);
  EXPECT_FALSE(o.shared->running);
  EXPECT_TRUE(o.shared->ended);
}

TEST(RenderCallback, AtTheDecodersEndTheRingPlaysOutBeforeStopping) {
  OpenOutput o(with_default({1, 48000, SampleFormat::kF32}));
  o.shared->running = true;
  o.shared->duration_us = 1'000;  // 48 frames
  // With ended already set, crossing the duration no longer stops playback; the ring running dry
  // does. The first render takes 60 of the 100 samples, which is 1,250 µs, and the position is
  // clamped to 1,000. The second finds 40 and pads the other 20 with silence.
  o.shared->ended = true;         // the decoder delivered everything
  o.push_n(100, 0.3f);            // a little more than the stated duration
  o.host.render(60);
  EXPECT_EQ(o.shared->position_us, 1'000u);  // clamped, yet still playing
  EXPECT_TRUE(o.shared->running);
  auto rest = o.host.render(60)->f32;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.3f), 40);
  EXPECT_FALSE(o.shared->running);  // ran dry: the true end
  EXPECT_FALSE(o.shared->underrun);
}

TEST(OpenAudioOutput, FailuresAndTheHandOff) {
  auto shared = std::make_shared<PlaybackShared>();
  auto [tx, rx] = core::make_channel<OutputErrorMessage>();
  {
    FakeAudioHost host(FakeAudioHost::Setup{.has_device = false});
    EXPECT_EQ(open_audio_output(host, shared, tx).error(), "无可用音频输出设备");
  }
  {
    FakeAudioHost host(FakeAudioHost::Setup{.default_config = std::unexpected("gone")});
    EXPECT_EQ(open_audio_output(host, shared, tx).error(), "读取输出配置失败: gone");
  }
  {
    FakeAudioHost host(FakeAudioHost::Setup{.build_error = "format refused"});
    std::string driver_words;
    // The driver's own words go to the callback, while the returned error is the same text as for
    // a missing device.
    EXPECT_EQ(open_audio_output(host, shared, tx, [&](const std::string& w) { driver_words = w; }).error(),
              "无可用音频输出设备");
    EXPECT_EQ(driver_words, "format refused");
  }
  {
    FakeAudioHost host(FakeAudioHost::Setup{.play_error = "cannot start"});
    EXPECT_EQ(open_audio_output(host, shared, tx).error(), "启动音频输出失败: cannot start");
    // The stream had been built before its start failed, so the failed open has to close it.
    EXPECT_EQ(host.streams_alive(), 0);
  }
  {
    FakeAudioHost host(with_default({6, 44100, SampleFormat::kF32}));
    auto [hand_tx, hand_rx] = core::make_channel<DecoderHandOff>();
    shared->play_requested = true;
    shared->running = true;
    shared->primed = true;
    const auto seek_before = shared->seek_seq.load();
    auto out = rebuild_output_and_hand_off(host, shared, tx, hand_tx, false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(shared->output_rate, 44100u);
    EXPECT_EQ(shared->output_channels, 6u);
    EXPECT_EQ(shared->seek_seq, seek_before + 1);
    EXPECT_FALSE(shared->running);  // restarts once the decoder refilled the new ring
    EXPECT_FALSE(shared->primed);
    EXPECT_TRUE(hand_rx.try_recv());
    // The decode thread is gone: the new output is dropped again.
    hand_rx.close();
    // The result goes into a new variable, so out still owns the first rebuild's stream while this
    // one is refused.
    auto again = rebuild_output_and_hand_off(host, shared, tx, hand_tx, true);
    EXPECT_EQ(again.error(), "解码线程已停止，无法交接 producer");
    EXPECT_EQ(host.streams_alive(), 1);  // only the first rebuild's
  }
}

TEST(OpenAudioOutput, StreamErrorsReachTheEngineByKind) {
  OpenOutput o(with_default({2, 48000, SampleFormat::kF32}));
  using C = platform::StreamErrorCategory;
  const std::pair<C, OutputErrorKind> cases[] = {
      {C::kRouteChanged, OutputErrorKind::kRouteChanged},       {C::kStreamInvalidated, OutputErrorKind::kStreamInvalidated},
      {C::kDeviceNotAvailable, OutputErrorKind::kDeviceUnavailable}, {C::kDeviceBusy, OutputErrorKind::kDeviceBusy},
      {C::kPermissionDenied, OutputErrorKind::kPermissionDenied}, {C::kXrun, OutputErrorKind::kXrun},
      {C::kRealtimeDenied, OutputErrorKind::kOther},             {C::kGeneric, OutputErrorKind::kOther}};
  // Two categories share kOther, and the text is passed on unchanged. The message is there as soon
  // as inject_error returns, so no wait is needed.
  for (const auto& [category, kind] : cases) {
    ASSERT_TRUE(o.host.inject_error(category, "x"));
    auto m = o.errors.second.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, kind);
    EXPECT_EQ(m->text, "x");
  }
}

}  // namespace
}  // namespace velto::playback

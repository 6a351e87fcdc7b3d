// Both time-stretch processors: their parameters, their block pacing, and
// that they keep the pitch and stretch the length by the speed.
#include "playback/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace velto::playback {
namespace {

// At each rate the hop and the overlap add up to the frame: 2688 + 1152 = 3840, 2470 + 1058 = 3528
// and 768 + 256 = 1024. The two higher rates give an 80 ms frame. At 8000 Hz that would be 640
// frames, but the table expects 1024, so the sizes do not simply scale with the rate.
TEST(WsolaParams, Table) {
  struct Case {
    std::uint32_t rate;
    std::size_t n, l, h, r;
  };
  const Case cases[] = {{48000, 3840, 1152, 2688, 960}, {44100, 3528, 1058, 2470, 882}, {8000, 1024, 256, 768, 192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto p = wsola_params(c.rate);
    EXPECT_EQ(p.frame, c.n);
    EXPECT_EQ(p.overlap, c.l);
    EXPECT_EQ(p.hop, c.h);
    EXPECT_EQ(p.radius, c.r);
  }
}

// Stands in for a stretch library that cannot give a handle. Passed as the fourth argument of
// create_tempo_processor, it steers the choice to WSOLA.
TempoStretch* no_stretch(std::int32_t, std::int32_t) { return nullptr; }

TEST(TempoProcessor, NullHandleFallsBackToWsolaAndSpeedsAreSanitised) {
  EXPECT_EQ(create_tempo_processor(48000, 2, 1.5f).kind(), TempoProcessor::Kind::kStretch);
  EXPECT_EQ(create_tempo_processor(48000, 2, 1.5f, &no_stretch).kind(), TempoProcessor::Kind::kWsola);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and infinity both become 1, so infinity is not treated as a very large speed. Finite
  // values are clamped to 0.25 through 3, and 0.5 lies inside and passes unchanged.
  const std::pair<float, float> cases[] = {{nan, 1.0f}, {inf, 1.0f}, {0.1f, 0.25f}, {5.0f, 3.0f}, {0.5f, 0.5f}};
  for (const auto& [given, want] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(create_tempo_processor(48000, 2, given).speed(), want);
    EXPECT_EQ(create_tempo_processor(48000, 2, given, &no_stretch).speed(), want);
  }
}

TEST(TempoStretchHandle, NullSafeAndRejectsBadCounts) {
  // Eight floats hold four stereo frames, so the counts of 4 below stay within the buffer.
  float buf[8] = {};
  EXPECT_EQ(tempo_stretch_process(nullptr, buf, 4, buf, 4), 0);
  tempo_stretch_reset(nullptr);
  tempo_stretch_free(nullptr);
  TempoStretch* h = tempo_stretch_create(48000, 2);
  ASSERT_NE(h, nullptr);
  // Both counts are signed, so a negative one can arrive. It has to yield 0 frames before it is
  // used as a size.
  EXPECT_EQ(tempo_stretch_process(h, buf, -1, buf, 4), 0);
  EXPECT_EQ(tempo_stretch_process(h, buf, 4, buf, -1), 0);
  EXPECT_EQ(tempo_stretch_process(h, nullptr, 4, buf, 4), 0);
  EXPECT_EQ(tempo_stretch_process(h, buf, 4, buf, 0), 0);
  tempo_stretch_free(h);
}

// A tone with a faint noise floor: a mathematically pure sine makes a phase
// vocoder beat between neighbouring bins, which real recordings never do.
std::vector<float> tone(double hz, std::uint32_t rate, std::size_t frames, std::uint32_t channels) {
  std::vector<float> v(frames * channels);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and with the fixed seed each run gets the same noise.
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 lie in [0, 1), so the noise stays within ±0.002 and the
    // signal peaks at about 0.502.
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.004;
    const float x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate) + noise);
    // Samples are interleaved: channel c of frame i sits at i * channels + c, and the channels
    // carry the same value.
    for (std::uint32_t c = 0; c < channels; ++c) v[i * channels + c] = x;
  }
  return v;
}

// The strongest frequency between 400 and 480 Hz (0.25 Hz steps), by
// Goertzel over channel 0.
double frequency(const std::vector<float>& v, std::uint32_t rate, std::uint32_t channels) {
  double best_hz = 0, best_power = -1;
  // A step of 0.25 is exact in binary, so the loop reaches 480 itself and tries 321 candidates.
  for (double hz = 400; hz <= 480; hz += 0.25) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < v.size(); i += channels) {
      const double s0 = v[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The squared magnitude at this frequency, taken from the last two filter states alone. No
    // phase is needed to compare candidates.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

// Feeds a tone in chunks, as the decode thread does, then finishes.
std::vector<float> run(TempoProcessor& p, const std::vector<float>& in, std::uint32_t channels) {
  std::vector<float> out;
  std::vector<float> frame(channels);
  // Counted in samples, not frames. Being a multiple of the channel count, it cannot split a frame
  // between two pushes.
  const std::size_t chunk = 4096 * channels;
  for (std::size_t off = 0; off < in.size(); off += chunk) {
    p.push_input(in.data() + off, std::min(chunk, in.size() - off));
    p.process(8192);
    while (p.read_frame(frame.data())) out.insert(out.end(), frame.begin(), frame.end());
  }
  // The processor may still hold a tail that waits for more input. Without this call and the
  // second drain the length checked by the callers would come out short.
  p.finish();
  while (p.read_frame(frame.data())) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

TEST(TempoProcessor, BothKeepThePitchAndStretchTheLength) {
  constexpr std::uint32_t kRate = 48000, kCh = 2;
  constexpr std::size_t kFrames = 3 * kRate;
  const auto in = tone(440, kRate, kFrames, kCh);
  // The same checks run over both processors. The second function returns no handle, which selects
  // WSOLA.
  for (auto create : {StretchCreateFn{&tempo_stretch_create}, StretchCreateFn{&no_stretch}}) {
    for (float speed : {0.5f, 1.5f, 3.0f}) {
      auto p = create_tempo_processor(kRate, kCh, speed, create);
      SCOPED_TRACE(testing::Message() << (p.kind() == TempoProcessor::Kind::kStretch ? "stretch" : "wsola") << " x"
                                      << speed);
      const auto out = run(p, in, kCh);
      const double frames = static_cast<double>(out.size() / kCh);
      // One block: 1024 output frames for the library, one hop for WSOLA.
      const double block = p.kind() == TempoProcessor::Kind::kStretch ? 1024.0 : wsola_params(kRate).hop;
      // The input is 144000 frames, so 288000, 96000 and 48000 are expected at speeds 0.5, 1.5 and
      // 3. Since both processors work in whole blocks, the result may be off by up to one.
      EXPECT_NEAR(frames, kFrames / speed, block);
      // The middle, away from the start and end of the stretch.
      const std::size_t a = out.size() / 4 / kCh * kCh, b = out.size() * 3 / 4 / kCh * kCh;
      // Both ends were rounded down to whole frames, so index 0 of the slice is still channel 0,
      // as frequency() assumes.
      const std::vector<float> middle(out.begin() + static_cast<std::ptrdiff_t>(a), out.begin() + static_cast<std::ptrdiff_t>(b));
      // The tolerance is 1% of 440 Hz. Plain resampling at speed 1.5 would move the tone to 660 Hz
      // and fail here.
      EXPECT_NEAR(frequency(middle, kRate, kCh), 440.0, 4.4);
      float peak = 0;
      for (float x : out) peak = std::max(peak, std::abs(x));
      EXPECT_LE(peak, 1.0f);
      // The input peaks near 0.5, so this rejects output that is silent or has largely cancelled
      // itself out.
      EXPECT_GT(peak, 0.3f);
    }
  }
}

TEST(TempoProcessor, StretchBlocksFeedSpeedTimes1024Frames) {
  struct Case {
    float speed;
    std::vector<std::size_t> feeds;
  };
  // At speed 0.3 a block needs 0.3 * 1024 = 307.2 input frames. The fraction is carried along, so
  // each fifth block takes 308, and five blocks take 4 * 307 + 308 = 1536. Rounding each block by
  // itself would drift from the requested speed.
  const Case cases[] = {{1.5f, {1536, 1536, 1536, 1536, 1536}},
                        {0.75f, {768, 768, 768, 768, 768}},
                        {0.3f, {307, 307, 307, 307, 308, 307, 307, 307, 307, 308}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    auto p = create_tempo_processor(48000, 2, c.speed);
    p.record_block_feeds(true);
    const auto in = tone(440, 48000, 20000, 2);
    p.push_input(in.data(), in.size());
    // The target is in samples of two channels. One sample less than the full blocks still needs
    // the last block to be run.
    p.process(c.feeds.size() * 1024 * 2 - 1);
    // Must stop the test on failure, because the next line steps an iterator that far into the
    // recorded feeds.
    ASSERT_GE(p.block_feeds().size(), c.feeds.size());
    EXPECT_EQ(std::vector<std::size_t>(p.block_feeds().begin(), p.block_feeds().begin() + c.feeds.size()), c.feeds);
  }
}

TEST(TempoProcessor, ResetStartsAgainWithoutSilenceOrShift) {
  // After a reset the stretch library's first output frames belong to the
  // first input frames: a tone that starts at full level comes out so.
  auto p = create_tempo_processor(48000, 1, 1.5f);
  const auto noise = tone(1000, 48000, 20000, 1);
  // This input and its output are left unread on purpose, so that reset() has something to
  // discard.
  p.push_input(noise.data(), noise.size());
  p.process(4096);
  p.reset();
  const auto in = tone(440, 48000, 48000, 1);
  const auto out = run(p, in, 1);
  ASSERT_GT(out.size(), 2000u);
  float early = 0;
  for (std::size_t i = 0; i < 480; ++i) early = std::max(early, std::abs(out[i]));
  EXPECT_GT(early, 0.3f);  // sound within the first 10 ms
  // 48000 / 1.5 is 32000 frames. Input surviving the reset could add up to 20000 / 1.5, about
  // 13333 more, far outside the tolerance.
  EXPECT_NEAR(static_cast<double>(out.size()), 48000 / 1.5, 1024);
}

TEST(TempoProcessor, WsolaStartsWithTheFirstFrameUnchangedAndSilenceTakesTheFirstCandidate) {
  auto p = create_tempo_processor(8000, 1, 2.0f, &no_stretch);
  const auto in = tone(440, 8000, 1024 * 6, 1);
  p.push_input(in.data(), in.size());
  // Asks for the smallest amount, yet a whole first step of 768 frames becomes readable.
  p.process(1);
  std::vector<float> got;
  float f;
  while (got.size() < 768 && p.read_frame(&f)) got.push_back(f);
  ASSERT_EQ(got.size(), 768u);  // N - L readable; the overlap waits for the next step
  // Exact equality is meant: a fade-in, a gain or a shift by one frame would show up here.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], in[i]) << i;

  auto silent = create_tempo_processor(8000, 1, 0.5f, &no_stretch);
  const std::vector<float> zeros(1024 * 8, 0.0f);
  silent.push_input(zeros.data(), zeros.size());
  // Far more than 8192 input frames can give at half speed, so the call has to return when input
  // runs out rather than when the target is met.
  silent.process(1u << 20);
  std::vector<float> frame(1);
  std::size_t n = 0;
  while (silent.read_frame(frame.data())) {
    // With silence the signal energy is zero. A similarity score divided by it would give NaN,
    // which fails this comparison.
    EXPECT_EQ(frame[0], 0.0f);
    ++n;
  }
  // The first step gives 768 frames, so passing 1024 shows that a later step, with its overlap,
  // also ran.
  EXPECT_GT(n, 1024u);
}

}  // namespace
}  // namespace velto::playback

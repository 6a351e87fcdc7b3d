// One decode pass into the four levels, the completeness check and the
// ffmpeg fallback for damaged containers, on recordings made by ffmpeg.
#include "core/process.h"
#include "media/peaks_generate.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <random>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

// `expr` per channel ("|" between channels) for `seconds` at `rate`.
void make_eval(const fs::path& out, const std::string& expr, double seconds, int rate,
               const std::vector<std::string>& extra = {}) {
  // ffmpeg does not create missing folders for its output.
  fs::create_directories(out.parent_path());
  core::ProcessOptions o;
  o.argv = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
            "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
  // ffmpeg applies options to the next file named, so the codec settings must stand after the
  // input and before the output path.
  o.argv.insert(o.argv.end(), extra.begin(), extra.end());
  o.argv.push_back(out.string());
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  // The message is ffmpeg's own error output when it ran and failed, or the process error when it
  // did not run to an end.
  ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
}

// Runs `mono` through one accumulator in pieces of `chunk` values, the last piece being shorter if
// need be, and closes the partial peak with `flush`.
std::vector<PeakPair> all_peaks(std::vector<float> mono, std::uint64_t spp, std::size_t chunk) {
  PeaksLevelAccumulator a;
  a.samples_per_peak = spp;
  for (std::size_t i = 0; i < mono.size(); i += chunk) a.feed(mono.data() + i, std::min(chunk, mono.size() - i));
  a.flush();
  return a.peaks;
}

TEST(PeaksAccumulator, PeaksPerLevelAndSampleScaling) {
  auto acc = new_level_accumulators(44100);
  std::vector<std::uint64_t> spp;
  for (const auto& a : acc) spp.push_back(a.samples_per_peak);
  // The levels have 2, 20, 200 and 800 peaks per second, and the division drops the fraction:
  // 44100 / 200 = 220.5 becomes 220 and 44100 / 800 = 55.125 becomes 55.
  EXPECT_EQ(spp, (std::vector<std::uint64_t>{22050, 2205, 220, 55}));
  EXPECT_EQ(new_level_accumulators(8000)[3].samples_per_peak, 10u);
  // Even a sample rate of 0 gives at least one sample per peak, so a peak can still fill up.
  EXPECT_EQ(new_level_accumulators(0)[0].samples_per_peak, 1u);

  // One second at 44.1 kHz: the partial last peak is written too.
  std::vector<float> second(44100, 0.25f);
  for (auto& a : acc) {
    a.feed(second.data(), second.size());
    a.flush();
  }
  // 44100 divides evenly by 22050 and 2205, giving 2 and 20 full peaks. With 220 it makes 200 full
  // peaks and 100 values over, with 55 it makes 801 and 45 over, and each remainder adds one peak.
  EXPECT_EQ(acc[0].peaks.size(), 2u);
  EXPECT_EQ(acc[1].peaks.size(), 20u);
  EXPECT_EQ(acc[2].peaks.size(), 201u);
  EXPECT_EQ(acc[3].peaks.size(), 802u);

  // Rounding half away from zero and clamping.
  EXPECT_EQ(all_peaks({0.5f, -1.0f}, 2, 2), (std::vector<PeakPair>{{-32767, 16384}}));
  // Both values are above full scale, so even the minimum is stored as 32767. Without the clamp
  // 1.5 would scale to about 49,150, which does not fit into 16 bits.
  EXPECT_EQ(all_peaks({1.5f, 1.2f}, 2, 2), (std::vector<PeakPair>{{32767, 32767}}));

  // Chunk boundaries do not change the peaks.
  std::vector<float> ramp;
  // 1000 values at 7 per peak leave 6 over, so the comparisons below include a partial last peak.
  for (int i = 0; i < 1000; ++i) ramp.push_back(std::sin(static_cast<float>(i) * 0.37f));
  EXPECT_EQ(all_peaks(ramp, 7, 1), all_peaks(ramp, 7, 1000));
  // Neither 3 nor 64 is a multiple of 7, so chunks end in the middle of peaks and the running
  // minimum and maximum must carry over to the next call.
  EXPECT_EQ(all_peaks(ramp, 7, 3), all_peaks(ramp, 7, 64));
}

// The levels as the per-value rule makes them: each mono value in time order
// starts or widens its peak, a full peak is clamped, scaled by 32767 and
// rounded half away from zero, and the partial last peak is written too.
std::vector<PeakPair> reference_level(const std::vector<float>& mono, std::uint64_t spp) {
  // The first clamp limits the scaled value to -32767..32767, so -32768 does not occur in a level;
  // the second one guards the conversion to 16 bits.
  const auto store = [](float v) {
    const float r = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
  };
  std::vector<PeakPair> out;
  std::uint64_t count = 0;
  float lo = 0;
  float hi = 0;
  for (const float m : mono) {
    // The first value sets both ends. Starting them at 0 instead would put a false zero into each
    // peak that lies wholly above or below it.
    if (count == 0) {
      lo = hi = m;
    } else {
      if (m < lo) lo = m;
      if (m > hi) hi = m;
    }
    // Counting before comparing makes a scale of 1 close a peak after each value.
    if (++count >= spp) {
      out.emplace_back(store(lo), store(hi));
      count = 0;
    }
  }
  if (count > 0) out.emplace_back(store(lo), store(hi));
  return out;
}

std::array<std::vector<PeakPair>, kPeaksLevelCount> reference_levels(const std::vector<float>& mono,
                                                                     std::uint32_t rate) {
  std::array<std::vector<PeakPair>, kPeaksLevelCount> out;
  // The scales come from the code under test, so this reference checks the peak values alone; the
  // scales have their own expectations in PeaksPerLevelAndSampleScaling.
  const auto acc = new_level_accumulators(rate);
  for (int k = 0; k < kPeaksLevelCount; ++k) out[k] = reference_level(mono, acc[k].samples_per_peak);
  return out;
}

TEST(PeaksLevelSet, OnePassGivesEveryLevelThePerValuePeaks) {
  // Rates whose levels nest (8000: 4000/400/40/10) and whose do not (44100:
  // 220 is no multiple of 55's coarser neighbour 2205; 22050: 27 frames per
  // peak), odd ones, and chunks from one value to more than a peak.
  std::mt19937 rng(7);
  // The generator has a fixed seed, so a failure shows up again with the same samples on the next
  // run.
  std::uniform_int_distribution<int> pcm(-32768, 32767);
  for (const std::uint32_t rate : {1u, 900u, 8000u, 11025u, 16000u, 22050u, 44100u, 48000u, 96000u}) {
    // The extra 313 values keep the length from being a whole number of seconds. At 8000 Hz the
    // 16,313 values leave 3 over in the finest level, so the partial peak is tested as well.
    const std::size_t n = static_cast<std::size_t>(rate) * 2 + 313;
    std::vector<std::int16_t> s16(n);
    for (auto& v : s16) v = static_cast<std::int16_t>(pcm(rng));
    // Long flat stretches and exact ties between peaks' ends, too.
    for (std::size_t i = n / 3; i < n / 2; ++i) s16[i] = 1234;
    std::vector<float> mono(n);
    // Dividing by 32768, a power of two, is exact in a float, so each 16-bit value arrives without
    // rounding error.
    for (std::size_t i = 0; i < n; ++i) mono[i] = static_cast<float>(s16[i]) / 32768.0f;
    // Scaled back by 32767 these values land on or next to a half, such as 97.5, where a different
    // way of rounding or another order of the arithmetic would change the result by one.
    for (std::size_t i = 0; i < n; i += 97) mono[i] = (static_cast<float>(i % 32767) + 0.5f) / 32767.0f;  // halves
    const auto expected = reference_levels(mono, rate);

    // The coarsest level at 96,000 Hz has 48,000 values per peak, so all sizes but the last split
    // such a peak over many calls, while `n` passes several peaks in one call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, std::size_t{4096}, n}) {
      // The set keeps its peaks and its open ones between calls, so each chunk size needs a new
      // one.
      PeaksLevelSet set(rate);
      for (std::size_t i = 0; i < n; i += chunk) set.feed(mono.data() + i, std::min(chunk, n - i));
      // Without the flush, the last partial peak of a level would be missing.
      set.flush();
      for (int k = 0; k < kPeaksLevelCount; ++k) {
        EXPECT_EQ(set.levels[k].peaks, expected[k]) << "rate " << rate << " chunk " << chunk << " level " << k;
      }
    }
  }
}

// Fixture for whole runs from a recording to files on disk. `level` and `level_peaks` read the set
// with the id `f`; tests that use another id open their files themselves.
class PeaksDecode : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path peaks() const { return dir / "peaks"; }
  PeaksLevelProbe level(int n) const { return read_peaks_level_header(peaks_level_file_path(peaks(), "f", n)).value(); }
  std::vector<PeakPair> level_peaks(int n) const {
    const std::string bytes = test::read_file(peaks_level_file_path(peaks(), "f", n));
    std::vector<PeakPair> out;
    // The pairs start after the 24-byte header, and the condition keeps the loop from reading past
    // the end if the last pair is incomplete.
    for (std::size_t at = 24; at + 4 <= bytes.size(); at += 4) {
      auto v = [&](std::size_t i) {
        // The bytes go through `unsigned char` because a negative `char` would spread its sign
        // over the upper byte. The bytes 00 C0, for example, give 0xC000, which is -16384.
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
      };
      out.emplace_back(v(at), v(at + 2));
    }
    return out;
  }
};

TEST_F(PeaksDecode, StereoSineBecomesFourMonoLevelsAndAMeta) {
  const fs::path wav = dir / "in" / "tone.wav";
  make_eval(wav, "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", 1.0, 44100);
  const auto meta = generate_waveform_peaks(wav, peaks(), "f", {}).value();
  EXPECT_EQ(meta.sample_rate, 44100u);
  EXPECT_DOUBLE_EQ(meta.duration_sec, 1.0);
  EXPECT_EQ(meta.generated_levels, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  // The stamp describes the source recording, which is what the freshness verdict compares later.
  EXPECT_EQ(meta.stamp, read_audio_stamp(wav).value());
  // One second at 44,100 Hz in peaks of 22050, 2205, 220 and 55 samples, with a partial last peak
  // in the two finest levels.
  const std::array<std::uint32_t, 4> lengths{2, 20, 201, 802};
  for (int n = 0; n < 4; ++n) {
    const auto l = level(n);
    EXPECT_EQ(l.header.version, 2);
    EXPECT_EQ(l.header.channels, 1);
    EXPECT_EQ(l.header.sample_rate, 44100u);
    EXPECT_EQ(l.header.length, lengths[n]);
    EXPECT_EQ(l.file_bytes, 24u + 4u * lengths[n]);
  }
  // Each of the two peaks covers 220 full waves and so reaches both extremes. Half of full scale
  // is 16383.5, which rounds away from zero on either side.
  for (const auto& [lo, hi] : level_peaks(0)) {
    EXPECT_EQ(hi, 16384);  // 0.5 in 16-bit PCM, read back as exactly 0.5
    EXPECT_EQ(lo, -16384);
  }
  // The returned meta must also be what was written to disk.
  EXPECT_EQ(read_peaks_meta(peaks(), "f").value().stamp, meta.stamp);
}

TEST_F(PeaksDecode, LevelFilesHoldThePerValuePeaksOfFfmpegsOwnDecode) {
  // Per rate and channel layout: the level files against the per-value rule
  // applied to ffmpeg's decode of the same file, mixed to mono as the
  // channels' sum from -0.0 divided by their count.
  struct Case {
    int rate;
    int channels;
    const char* codec;
  };
  // The rows cover one, two, three and six channels, integer and float samples, and a compressed
  // format besides WAV.
  for (const Case c : {Case{8000, 1, "pcm_s16le"}, Case{11025, 1, "pcm_f32le"}, Case{22050, 2, "pcm_s16le"},
                       Case{44100, 2, "pcm_s16le"}, Case{16000, 3, "pcm_s16le"}, Case{48000, 6, "pcm_s16le"},
                       Case{8000, 2, "flac"}}) {
    std::string expr;
    // Each channel has its own loudness and pitch, from 0.3 at 97 Hz up to 0.8 at 402 Hz for the
    // sixth, so a channel that is dropped or counted twice changes the peaks. The slow 0.7 Hz
    // factor makes the peaks differ along the recording.
    for (int ch = 0; ch < c.channels; ++ch) {
      if (ch) expr += "|";
      expr += fmt::format("{}*sin(2*PI*{}*t)*sin(2*PI*0.7*t)", 0.3 + 0.1 * ch, 97 + 61 * ch);
    }
    // Rate and channel count together are different for each row, so no set overwrites another in
    // the shared folder.
    const std::string id = fmt::format("r{}c{}", c.rate, c.channels);
    const fs::path in = dir / "in" / (id + (std::string(c.codec) == "flac" ? ".flac" : ".wav"));
    make_eval(in, expr, 3.7, c.rate, {"-c:a", c.codec});
    ASSERT_TRUE(generate_waveform_peaks(in, peaks(), id, {}).has_value()) << id;

    core::ProcessOptions o;
    // The decode goes to standard output as bare interleaved 32-bit floats. With no rate or
    // channel option given, ffmpeg keeps those of the source.
    o.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", in.string(), "-f", "f32le", "-c:a", "pcm_f32le", "-"};
    o.timeout = std::chrono::seconds(60);
    const auto raw = core::run_process(o);
    ASSERT_TRUE(raw && raw->exit_code == 0) << id;
    const std::size_t frames = raw->out.size() / (sizeof(float) * static_cast<std::size_t>(c.channels));
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      // Adding to -0.0 returns the first sample unchanged, even if it is itself -0.0, whereas a
      // start of +0.0 would turn that into +0.0.
      float sum = -0.0f;
      for (int ch = 0; ch < c.channels; ++ch) {
        float v = 0;
        // The output is a byte string, so the float is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&v, raw->out.data() + (f * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(ch)) * 4, 4);
        sum += v;
      }
      mono[f] = sum / static_cast<float>(c.channels);
    }
    const auto expected = reference_levels(mono, static_cast<std::uint32_t>(c.rate));
    for (int k = 0; k < kPeaksLevelCount; ++k) {
      const std::string bytes = test::read_file(peaks_level_file_path(peaks(), id, k));
      std::vector<PeakPair> got;
      for (std::size_t at = kPeaksHeaderBytes; at + 4 <= bytes.size(); at += 4) {
        std::int16_t lo = 0;
        std::int16_t hi = 0;
        std::memcpy(&lo, bytes.data() + at, 2);
        std::memcpy(&hi, bytes.data() + at + 2, 2);
        got.emplace_back(lo, hi);
      }
      // The comparison is exact, without tolerance: any difference in decoding, mixing or rounding
      // that reaches a stored value fails.
      EXPECT_EQ(got, expected[k]) << id << " level " << k;
    }
  }
}

TEST_F(PeaksDecode, OppositeChannelsCancelAndFloatSourcesWork) {
  const fs::path flac = dir / "in" / "opposite.flac";
  // The mean of 0.8 and -0.8 is 0. Using just the first channel would give peaks of about 26,214
  // instead.
  make_eval(flac, "0.8|-0.8", 0.5, 8000);
  ASSERT_TRUE(generate_waveform_peaks(flac, peaks(), "f", {}).has_value());
  for (const auto& p : level_peaks(3)) EXPECT_EQ(p, PeakPair(0, 0));

  const fs::path m4a = dir / "in" / "tone.m4a";
  make_eval(m4a, "0.25*sin(2*PI*300*t)", 2.0, 44100, {"-c:a", "aac", "-b:a", "96k"});
  const auto meta = generate_waveform_peaks(m4a, peaks(), "g", {}).value();
  // AAC is lossy and works in fixed blocks, so the decoded length may differ a little from 2 s.
  EXPECT_NEAR(meta.duration_sec, 2.0, 0.05);
  const auto l0 = read_peaks_level_header(peaks_level_file_path(peaks(), "g", 0)).value();
  // A peak of this level lasts half a second, so exactly 2 s make 4 peaks. A slightly longer
  // decode opens a fifth, while a slightly shorter one still has 4, the last being partial.
  EXPECT_EQ(l0.header.length, 4u + (meta.duration_sec > 2.0 ? 1u : 0u));
}

TEST_F(PeaksDecode, ATruncatedContainerFailsBeforeAnythingIsWritten) {
  const fs::path flac = dir / "in" / "long.flac";
  make_eval(flac, "0.5*sin(2*PI*440*t)", 20.0, 8000);
  // The header survives the cut and still promises 20 s x 8000 Hz = 160,000 samples, while about
  // half of the audio data is gone. That promise is what the completeness check can compare with.
  fs::resize_file(flac, fs::file_size(flac) / 2);
  const auto r = generate_waveform_peaks(flac, peaks(), "f", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("音频解码不完整（"), std::string::npos) << r.error();
  // Just the promised total is compared, since the number of samples decoded depends on where the
  // cut falls in the compressed data.
  EXPECT_NE(r.error().find(" / 160000 样本），已中止 peaks 写入"), std::string::npos) << r.error();
  // The check comes before the first write, so neither a level nor a temporary file may exist, and
  // the fallback's rewrite must be gone too.
  EXPECT_FALSE(fs::exists(peaks_level_file_path(peaks(), "f", 0)));
  EXPECT_FALSE(fs::exists(peaks() / "f_L3.dat.tmp"));
  EXPECT_FALSE(fs::exists(peaks() / "f.peaks-remux.wav"));
}

TEST_F(PeaksDecode, AWavWithRiffSizeZeroGoesThroughTheMonoRewrite) {
  const fs::path wav = dir / "in" / "zero.wav";
  make_eval(wav, "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", 1.0, 16000);
  {
    // Opening for both reading and writing keeps the content; a plain output stream would empty
    // the file first.
    std::fstream f(wav, std::ios::in | std::ios::out | std::ios::binary);
    // The size field of a RIFF file follows the four letters at its start, so it sits at offset 4.
    f.seekp(4);
    f.write("\0\0\0\0", 4);
  }
  // Taken after the change above, since writing to the file alters its modification time.
  const auto stamp = read_audio_stamp(wav).value();
  const auto meta = generate_waveform_peaks(wav, peaks(), "f", {}).value();
  // The peaks were made from the rewritten copy, but the stamp has to be that of the recording
  // itself, otherwise the set would look stale at the next check.
  EXPECT_EQ(meta.stamp, stamp);
  EXPECT_NEAR(meta.duration_sec, 1.0, 0.01);
  EXPECT_EQ(level(3).header.sample_rate, 16000u);
  EXPECT_FALSE(fs::exists(peaks() / "f.peaks-remux.wav"));

  // Not a recording at all: both attempts' texts.
  test::write_file(dir / "in" / "junk.mp3", std::string(4000, 'j'));
  // The junk fails the direct attempt and then the rewrite, and the error joins both messages so
  // that neither cause is lost.
  const auto junk = generate_waveform_peaks(dir / "in" / "junk.mp3", peaks(), "j", {});
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().rfind("探测音频格式失败: ", 0), 0u) << junk.error();
  EXPECT_NE(junk.error().find("；ffmpeg remux 回退失败: ffmpeg remux 失败"), std::string::npos) << junk.error();
  // The temporary rewrite must be gone after a failure as well as after a success.
  EXPECT_FALSE(fs::exists(peaks() / "j.peaks-remux.wav"));

  // A missing file is answered at once with its own message, without the text of a fallback
  // attempt.
  EXPECT_EQ(generate_waveform_peaks(dir / "in" / "none.wav", peaks(), "n", {}).error(),
            "音频文件不存在: " + (dir / "in" / "none.wav").string());
}

}  // namespace
}  // namespace velto::media

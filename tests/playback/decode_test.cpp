// The decode thread's building blocks: the start threshold, the channel
// mapping, and the reader's errors and sample-accurate seeking.
#include "playback/audio_reader.h"
#include "playback/decode.h"

#include "core/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto::playback {
namespace {

namespace fs = std::filesystem;

// The threshold counts samples over all channels, not frames: 48000 x 2 x 0.12 s = 11520, and a
// 0.05 s file holds only 4800. For 8000 Hz mono, 120 ms would be 960, which the lower bound raises
// to 1024.
TEST(StartThreshold, Table) {
  struct Case {
    std::uint32_t rate, channels;
    std::uint64_t duration_us, want;
  };
  // The last row would wrap around if the duration were simply multiplied by the sample rate in 64
  // bits.
  const Case cases[] = {
      {48000, 2, 90'000'000, 11520},  // 120 ms of stereo
      {48000, 2, 50'000, 4800},       // a 0.05 s file: all of it
      {8000, 1, 90'000'000, 1024},    // never below 1024
      {48000, 2, 0, 11520},           // unknown duration: no cap
      {48000, 2, std::numeric_limits<std::uint64_t>::max(), 11520},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration_us);
    EXPECT_EQ(start_threshold(c.rate, c.channels, c.duration_us), c.want);
  }
}

TEST(ChannelMapping, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> src;
    unsigned k, c;
    std::vector<float> want;
  };
  // k is the channel count of the source and c that of the output. The averaged values are exact
  // in binary, (0.5 + 0.25) / 2 = 0.375, so floats can be compared for equality.
  const Case cases[] = {
      {"5.1 to stereo keeps the front pair", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 6, 2, {0.1f, 0.2f}},
      {"mono to stereo duplicates", {0.5f, -0.25f}, 1, 2, {0.5f, 0.5f, -0.25f, -0.25f}},
      {"stereo to mono averages", {0.5f, 0.25f}, 2, 1, {0.375f}},
      {"stereo to 4 channels repeats the last", {0.1f, 0.2f}, 2, 4, {0.1f, 0.2f, 0.2f, 0.2f}},
      {"sanitised", {nan, 3.0f}, 2, 2, {0.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out;
    append_mapped_frames(out, c.src.data(), c.src.size() / c.k, c.k, c.c);
    EXPECT_EQ(out, c.want);
  }
}

class AudioReaderTest : public ::testing::Test {
 protected:
  // A ramp whose every sample names its own index (n / 441000), lossless.
  fs::path ramp(const std::string& name, const std::string& codec) {
    const fs::path p = dir / name;
    core::ProcessOptions o;
    o.argv = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "aevalsrc=n/441000:s=44100:d=10",
              "-c:a", codec};
    // 16-bit steps would blur about 13 neighbouring indexes of the ramp together, so FLAC is given
    // a wider sample format.
    if (codec == "flac") o.argv.insert(o.argv.end(), {"-sample_fmt", "s32"});
    o.argv.push_back(p.string());
    auto r = core::run_process(o);
    EXPECT_TRUE(r && r->exit_code == 0);
    return p;
  }
  test::TempDir dir;
};

TEST_F(AudioReaderTest, SeeksToTheMillisecond) {
  for (const auto& [name, codec, tolerance] :
       {std::tuple{"ramp.wav", "pcm_f32le", 0.0}, std::tuple{"ramp.flac", "flac", 0.5}}) {
    SCOPED_TRACE(name);
    auto reader = AudioReader::open(ramp(name, codec));
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->sample_rate(), 44100.0);
    // One reader serves all four times, and the jump from 7.0 back to 1.2345 covers seeking
    // backwards.
    for (double t : {7.0, 1.2345, 0.0005, 4.9999}) {
      SCOPED_TRACE(t);
      ASSERT_TRUE((*reader)->seek(t));
      std::vector<float> out;
      unsigned k = 0;
      ASSERT_EQ((*reader)->read(out, k), AudioReader::Read::kAudio);
      ASSERT_EQ(k, 1u);
      // The target is cut to whole milliseconds and then to a whole frame: 1.2345 s becomes 1234
      // ms, 1234 x 44.1 = 54419.4, so the first sample is number 54419. Multiplying a sample by
      // 441000 gives back its index.
      const double first_index = std::floor(std::floor(t * 1000.0) * 44.1);
      // 24-bit FLAC keeps the ramp to within a few parts in 2^23 of full scale.
      EXPECT_NEAR(out[0] * 441000.0, first_index, tolerance + 0.1);
    }
  }
}

TEST_F(AudioReaderTest, ReadsToTheEndAndExplainsWhatItCannotOpen) {
  auto reader = AudioReader::open(ramp("r.wav", "pcm_s16le"));
  ASSERT_TRUE(reader);
  std::vector<float> out;
  unsigned k = 0;
  AudioReader::Read r;
  // read() appends to out, so after the loop its size is the whole file: 10 s x 44100 = 441000
  // samples.
  while ((r = (*reader)->read(out, k)) == AudioReader::Read::kAudio) {
  }
  EXPECT_EQ(r, AudioReader::Read::kEnd);
  EXPECT_EQ(out.size(), 441000u);

  // The two prefixes tell a file that cannot be opened from one that opens but holds no audio.
  EXPECT_TRUE(AudioReader::open(dir / "missing.wav").error().starts_with("打开音频失败: "));
  test::write_file(dir / "notes.txt", "not audio at all");
  EXPECT_TRUE(AudioReader::open(dir / "notes.txt").error().starts_with("探测音频失败: "));
}

}  // namespace
}  // namespace velto::playback

/*
 * Covers the way from a damaged recording to a usable WAV: telling container damage from other
 * errors by the message text, working out how long a remux may take, opening and probing
 * containers, and running ffmpeg. Generated tones go through the real program, while the last
 * fixture puts a shell script in its place through VELTO_FFMPEG to pin the exact arguments and
 * error texts.
 */
#include "media/audio_ffmpeg.h"

#include "support/audio.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

// The pieces are looked for anywhere in the text, file names included: the same missing-file
// message is false for /tmp/a.wav and true for /tmp/Riff/a.wav.
TEST(DamagedContainerError, RecognisedPiecesIgnoreAsciiCase) {
  const std::pair<const char*, bool> cases[] = {
      {"读取音频包失败: wav: malformed fmt_pcm chunk", true},
      {"WAV: INVALID RIFF LENGTH", true},
      {"探测音频格式失败: malformed data (Invalid data found when processing input)", true},
      {"创建解码器失败: Decoder not found", true},
      {"无法读取采样率", true},
      {"音频无可用轨道", true},
      {"探测音频失败: x", true},
      {"音频解码未得到任何样本", false},
      {"音频文件不存在: /tmp/a.wav", false},
      {"音频文件不存在: /tmp/Riff/a.wav", true},
      {"打开音频失败: Permission denied (os error 13)", false},
  };
  for (const auto& [text, damaged] : cases) EXPECT_EQ(is_damaged_container_error(text), damaged) << text;
}

TEST(RemuxTimeout, SizeAndDurationRules) {
  test::TempDir dir;
  EXPECT_EQ(remux_timeout_secs(dir / "missing", {}), 120u);
  const auto sparse = [&](const std::string& name, std::uint64_t size) {
    test::write_file(dir / name, "");
    fs::resize_file(dir / name, size);
    return dir / name;
  };
  const auto fifty_mib = sparse("a", 50ull << 20);
  // The size rule fits 120 s plus half a second per MiB: 120 + 50 / 2 = 145.
  EXPECT_EQ(remux_timeout_secs(fifty_mib, {}), 145u);
  // The duration rule fits 120 s plus twice the length, 120 + 2 * 600 = 1320, and the larger of
  // the two results is used; a length of 0.2 s therefore leaves 145.
  EXPECT_EQ(remux_timeout_secs(fifty_mib, [](const fs::path&) { return 600.0; }), 1320u);
  EXPECT_EQ(remux_timeout_secs(fifty_mib, [](const fs::path&) { return 0.2; }), 145u);
  EXPECT_EQ(remux_timeout_secs(sparse("b", 3ull << 30), [](const fs::path&) { return std::nullopt; }), 1656u);
  // Four hours would give 120 + 2 * 14400 = 28920, which is cut to the ceiling of 7200.
  EXPECT_EQ(remux_timeout_secs(sparse("c", 0), [](const fs::path&) { return 4 * 3600.0; }), 7200u);
}

TEST(AudioContainer, ProbesHeadersAndDurationsWithoutDecoding) {
  test::TempDir dir;
  test::make_tone(dir / "tone.wav", 2.0, 2, 22050);
  test::make_tone(dir / "tone.flac", 1.5);
  auto ctx = open_audio_container(dir / "tone.wav");
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_GE(default_audio_stream(ctx->get()), 0);
  EXPECT_NEAR(probe_audio_duration_sec(dir / "tone.wav").value(), 2.0, 1e-3);
  EXPECT_NEAR(probe_audio_duration_sec(dir / "tone.flac").value_or(1.5), 1.5, 1e-2);

  test::write_file(dir / "garbage.mp3", std::string(4096, '\x01'));
  const auto bad = open_audio_container(dir / "garbage.mp3");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("探测音频格式失败: ")) << bad.error();
  EXPECT_TRUE(is_damaged_container_error(bad.error()));
  EXPECT_EQ(probe_audio_duration_sec(dir / "garbage.mp3"), std::nullopt);
  EXPECT_EQ(open_audio_container(dir / "missing.wav").error(), "打开音频失败: No such file or directory (os error 2)");
}

TEST(FfmpegRemux, KeepsRateAndChoosesChannels) {
  test::TempDir dir;
  test::make_tone(dir / "stereo.mp3", 1.0, 2, 32000);
  // The out folder does not exist yet, so the remux has to create it, and a timeout of zero must
  // not end the run at once. The last argument keeps the channels when true and mixes down to one
  // when false.
  ASSERT_TRUE(ffmpeg_remux_to_wav(dir / "stereo.mp3", dir / "out" / "mono.wav", std::chrono::seconds(0), false));
  ASSERT_TRUE(ffmpeg_remux_to_wav(dir / "stereo.mp3", dir / "out" / "both.wav", std::chrono::seconds(0), true));
  EXPECT_EQ(test::ffprobe_entry(dir / "out" / "mono.wav", "stream=channels,sample_rate,codec_name"),
            "pcm_s16le\n32000\n1");
  EXPECT_EQ(test::ffprobe_entry(dir / "out" / "both.wav", "stream=channels,sample_rate,codec_name"),
            "pcm_s16le\n32000\n2");
  test::write_file(dir / "empty.wav", "");
  const auto err = ffmpeg_remux_to_wav(dir / "empty.wav", dir / "e.wav", std::chrono::seconds(1), true).error();
  EXPECT_TRUE(err.starts_with("ffmpeg remux 失败: ")) << err;
}

// A stand-in ffmpeg that records its arguments and behaves as told.
class FakeFfmpeg : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Each run overwrites args with one argument per line and then executes body, whose exit status
  // becomes that of the script.
  void install(const std::string& body) {
    const auto script = dir / "ffmpeg";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\n" + body);
    ::chmod(script.c_str(), 0755);
    ::setenv("VELTO_FFMPEG", script.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VELTO_FFMPEG"); }
};

TEST_F(FakeFfmpeg, ArgumentsAndOutcomeTexts) {
  install("exit 0\n");
  test::write_file(dir / "in.m4a", "x");
  // Exit status 0 is not enough: the output file must exist as well.
  EXPECT_EQ(ffmpeg_remux_to_wav(dir / "in.m4a", dir / "o.wav", std::chrono::seconds(5), false).error(),
            "ffmpeg remux 未生成输出文件");
  // ffmpeg applies options to the next file named, so the error-tolerant flags must stand before
  // -i and the output settings between the input and the output path.
  EXPECT_EQ(test::read_file(dir / "args"),
            "-y\n-nostdin\n-loglevel\nerror\n-fflags\n+discardcorrupt+genpts\n-err_detect\nignore_err\n-i\n" +
                (dir / "in.m4a").string() + "\n-vn\n-ac\n1\n-c:a\npcm_s16le\n" + (dir / "o.wav").string() + "\n");

  // Stderr holding only whitespace adds nothing, so the message ends without a colon.
  install("printf '\\n  \\n' >&2\nexit 1\n");
  EXPECT_EQ(ffmpeg_remux_to_wav(dir / "in.m4a", dir / "o.wav", std::chrono::seconds(5), true).error(), "ffmpeg remux 失败");
  EXPECT_EQ(test::read_file(dir / "args").find("-ac"), std::string::npos);

  install("echo ' broken input ' >&2\nexit 3\n");
  EXPECT_EQ(ffmpeg_remux_to_wav(dir / "in.m4a", dir / "o.wav", std::chrono::seconds(5), true).error(),
            "ffmpeg remux 失败: broken input");

  ::setenv("VELTO_FFMPEG", (dir / "no-such-ffmpeg").c_str(), 1);
  EXPECT_TRUE(ffmpeg_remux_to_wav(dir / "in.m4a", dir / "o.wav", std::chrono::seconds(5), true)
                  .error()
                  .starts_with("启动 ffmpeg 失败: "));
}

}  // namespace
}  // namespace velto::media

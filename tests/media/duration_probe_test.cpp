/*
 * Follows a media duration from the text ffprobe prints to a cached answer: parsing, running the
 * program, reusing the result while the file is unchanged, and sharing it between files of equal
 * content. FfprobeOverride swaps in scripts through VELTO_FFPROBE, which lets the tests stage
 * failures and count runs. A failure at any of these steps shows up as an empty optional, not as
 * an error text.
 */
#include "media/duration_probe.h"

#include "projects/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velto;
using velto::testing::TempDir;
using velto::testing::write_script;
namespace fs = std::filesystem;

namespace {

// Points VELTO_FFPROBE at a program for one test.
class FfprobeOverride {
 public:
  explicit FfprobeOverride(const std::string& program) { ::setenv("VELTO_FFPROBE", program.c_str(), 1); }
  // The variable is removed, not set back to an earlier value, so two overrides must not overlap:
  // the end of the inner one would take the program away from the outer one.
  ~FfprobeOverride() { ::unsetenv("VELTO_FFPROBE"); }
};

}  // namespace

TEST(DurationProbe, OutputParsing) {
  // The trimmed text must be one finite number above zero as a whole. An exponent or a single
  // leading plus is fine, but 12.5s and a second line are refused instead of being read up to the
  // first odd character.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12.480000\n", 12.48}, {"  3e2 \r\n", 300.0},       {"+5.5", 5.5},           {"N/A\n", std::nullopt},
      {"n/a", std::nullopt},  {"0.000000", std::nullopt}, {"inf", std::nullopt},   {"nan", std::nullopt},
      {"", std::nullopt},     {"-3", std::nullopt},       {"12.5s", std::nullopt}, {"1.0\n2.0", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& [out, want] : cases) EXPECT_EQ(media::parse_ffprobe_duration(out), want) << out;
}

TEST(DurationProbe, RealFfprobeOnARecording) {
  TempDir dir;
  const auto wav = dir.path() / "tone.wav";
  velto::testing::make_recording(wav, 2.5);
  const auto d = media::probe_media_duration_sec(wav);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, velto::testing::ffprobe_duration(wav));
  EXPECT_FALSE(media::probe_media_duration_sec(dir.path() / "missing.wav"));
}

TEST(DurationProbe, FailuresGiveNothing) {
  TempDir dir;
  const auto media = dir.path() / "m.bin";
  std::ofstream(media) << "x";
  // The first script prints a usable number and still yields nothing, as the exit status counts
  // too.
  const std::pair<const char*, const char*> scripts[] = {
      {"exit_code", "echo 12.0; exit 1"},
      {"na", "echo N/A"},
      {"zero", "echo 0.000000"},
      {"empty", "true"},
  };
  for (const auto& [name, body] : scripts) {
    const auto fake = dir.path() / name;
    write_script(fake, body);
    FfprobeOverride env(fake.string());
    EXPECT_FALSE(media::probe_media_duration_sec(media)) << name;
  }
  FfprobeOverride env((dir.path() / "no-such-ffprobe").string());
  EXPECT_FALSE(media::probe_media_duration_sec(media));
}

TEST(DurationProbe, PassesTheExpectedArgumentsAndCachesByFileState) {
  TempDir dir;
  const auto media = dir.path() / "-odd name.wav";
  std::ofstream(media) << "first";
  const auto log = dir.path() / "calls.log";
  const auto fake = dir.path() / "fake-ffprobe";
  // Every run appends its arguments, each followed by |, as one log line, so the number of lines
  // is the number of runs; the final echo is the duration.
  write_script(fake, "printf '%s|' \"$@\" >> '" + log.string() + "'; echo >> '" + log.string() + "'; echo 7.25");
  FfprobeOverride env(fake.string());

  EXPECT_EQ(media::probe_media_duration_sec(media), 7.25);
  EXPECT_EQ(media::probe_media_duration_sec(media), 7.25);
  auto read_log = [&] {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  auto lines = read_log();
  ASSERT_EQ(lines.size(), 1u);  // the second probe came from the cache
  EXPECT_EQ(lines[0], "-v|error|-show_entries|format=duration|-of|default=noprint_wrappers=1:nokey=1|" +
                          media.string() + "|");

  // A changed file (size and time) is probed again.
  std::ofstream(media, std::ios::app) << " and more";
  // The time is moved on explicitly because a rewrite this soon may get the same timestamp on a
  // coarse file system. The fake still answers 7.25, so only the log shows the second run.
  std::filesystem::last_write_time(media, std::filesystem::last_write_time(media) + std::chrono::seconds(5));
  EXPECT_EQ(media::probe_media_duration_sec(media), 7.25);
  EXPECT_EQ(read_log().size(), 2u);

  // A relative path beginning with "-" is not taken for an option.
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process and must be put back before the TempDir is
  // removed.
  std::filesystem::current_path(dir.path());
  const auto relative = media::probe_media_duration_sec("-odd name.wav");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(relative, 7.25);
  EXPECT_TRUE(read_log().back().find("|./-odd name.wav|") != std::string::npos) << read_log().back();
}

TEST(DurationProbe, EachContentIsProbedOnceAndAMissOnlyWhenAskedToRememberIt) {
  // A process-wide cache asks a failed content again (a later ffprobe may
  // answer); one import remembers the miss. An empty key names no content.
  for (const bool remember : {false, true}) {
    SCOPED_TRACE(remember);
    media::DurationsByContent durations(remember);
    std::vector<std::string> probed;
    const auto probe = [&](const fs::path& p) -> std::optional<double> {
      probed.push_back(p.filename().string());
      if (p.filename() == "bad.wav") return std::nullopt;
      return p.filename() == "a.wav" ? 2.5 : 1.5;
    };
    EXPECT_EQ(durations.of("hash-a", "a.wav", probe), 2.5);
    // The probe would answer 1.5 for copy-of-a.wav, so 2.5 shows that the answer came from the key
    // hash-a.
    EXPECT_EQ(durations.of("hash-a", "copy-of-a.wav", probe), 2.5);
    EXPECT_EQ(durations.of("hash-b", "b.wav", probe), 1.5);
    EXPECT_EQ(durations.of("hash-x", "bad.wav", probe), std::nullopt);
    EXPECT_EQ(durations.of("hash-x", "bad.wav", probe), std::nullopt);
    EXPECT_EQ(durations.of("", "a.wav", probe), 2.5);
    EXPECT_EQ(durations.of("", "b.wav", probe), 1.5);
    std::vector<std::string> expected{"a.wav", "b.wav", "bad.wav"};
    if (!remember) expected.push_back("bad.wav");
    expected.insert(expected.end(), {"a.wav", "b.wav"});
    EXPECT_EQ(probed, expected);
  }
}

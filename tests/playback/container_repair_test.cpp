/*
 * Damages real audio files in known ways and checks how they are repaired. Most tests build a tone
 * in the fixture's temporary directory, overwrite size fields with put_u32, and then call either
 * repair_wav_header alone or normalize_audio_container, which reports the stage that settled the
 * file: "none", "header" or "remux". The sizes, durations, log lines and files left on disk are
 * then compared with the result. The last two tests cover what surrounds a rewrite: removing the
 * leftovers of a failed import, and moving database rows from the old file name to the new one.
 */
#include "playback/container_repair.h"

#include "core/sqlite.h"
#include "support/audio.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace velto::playback {
namespace {

namespace fs = std::filesystem;

// Overwrites four bytes in place, lowest byte first as RIFF stores its sizes.
void put_u32(const fs::path& file, std::uint64_t offset, std::uint32_t v) {
  // Opening for both reading and writing keeps the rest of the file; an output-only stream would
  // truncate it.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  f.write(b, 4);
}

std::uint32_t get_u32(const fs::path& file, std::uint64_t offset) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  unsigned char b[4] = {};
  f.read(reinterpret_cast<char*>(b), 4);
  // The top byte is widened to unsigned first, since 0xFF << 24 does not fit in an int. A read
  // past the end leaves the zeros b started with.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

const media::DurationProbe kNoProbe;

class ContainerRepair : public ::testing::Test {
 protected:
  test::TempDir dir;
  // 16 kHz mono 16-bit: 31.25 s is 1,000,000 data bytes behind a 44-byte header.
  fs::path recorder_wav(const std::string& name) {
    const fs::path p = dir / name;
    // The tone is made as tone.wav and then renamed, so a name like clip.m4a still holds WAV data
    // whatever its extension says.
    test::make_tone(dir / "tone.wav", 31.25);
    fs::rename(dir / "tone.wav", p);
    // These checks guard the fixed offsets the tests write to: RIFF size at 4, "data" at 36, data
    // size at 40. A header of another length would make them damage the wrong bytes.
    EXPECT_EQ(fs::file_size(p), 1'000'044u);
    EXPECT_EQ(get_u32(p, 36), 0x61746164u);  // "data"
    return p;
  }
};

TEST_F(ContainerRepair, SoundFilesPassUnchanged) {
  test::make_tone(dir / "ok.mp3", 1.0);
  const auto r = normalize_audio_container(dir / "ok.mp3", dir.path(), kNoProbe).value();
  EXPECT_EQ(r.path, dir / "ok.mp3");
  EXPECT_EQ(r.stage, "none");
  EXPECT_FALSE(r.changed);
  // The check states the duration as ffprobe would: an import needs no probe of its own.
  ASSERT_TRUE(r.duration_sec.has_value());
  EXPECT_NEAR(*r.duration_sec, test::ffprobe_duration(dir / "ok.mp3").value_or(0), 1e-6);
  // A log directory was passed, yet a file that needs no repair writes no log.
  EXPECT_FALSE(fs::exists(dir / "logs"));
  EXPECT_EQ(normalize_audio_container(dir / "missing.wav", std::nullopt, kNoProbe).error(),
            "音频不存在: " + (dir / "missing.wav").string());
  // A directory is reported like a missing file.
  EXPECT_EQ(normalize_audio_container(dir.path(), std::nullopt, kNoProbe).error(), "音频不存在: " + dir.path().string());
}

TEST_F(ContainerRepair, InterruptedRecorderSizesAreCorrectedInPlace) {
  const auto wav = recorder_wav("rec.wav");
  // Both sizes now claim about 4 GiB in a file of 1,000,044 bytes.
  put_u32(wav, 4, 0xFFFFFFFFu);
  put_u32(wav, 40, 0xFFFFFFFFu);
  ASSERT_FALSE(probe_audio_header(wav).has_value());  // the decoder alone would accept it
  const auto r = normalize_audio_container(wav, dir.path(), kNoProbe).value();
  EXPECT_EQ(r.path, wav);
  EXPECT_EQ(r.stage, "header");
  EXPECT_TRUE(r.changed);
  // The RIFF size leaves out its own first 8 bytes: 1,000,044 - 8 = 1,000,036. The data size
  // leaves out the whole header: 1,000,044 - 44 = 1,000,000.
  EXPECT_EQ(get_u32(wav, 4), 1'000'036u);
  EXPECT_EQ(get_u32(wav, 40), 1'000'000u);
  EXPECT_NEAR(test::ffprobe_duration(wav).value_or(0), 31.25, 0.01);
  EXPECT_NEAR(r.duration_sec.value_or(0), 31.25, 0.01);
  EXPECT_TRUE(test::decodes_cleanly(wav));
  EXPECT_NE(test::read_file(dir / "logs" / "desktop.log").find("audio_normalize stage=header ok file=rec"),
            std::string::npos);
}

TEST_F(ContainerRepair, DataSizeBeyondTheFileIsCorrected) {
  const auto wav = recorder_wav("a.wav");
  // Ten bytes more than the file holds; the RIFF size is left alone and has to read the same
  // afterwards.
  put_u32(wav, 40, 1'000'010u);
  EXPECT_EQ(repair_wav_header(wav).value(), HeaderRepair::kCorrected);
  EXPECT_EQ(get_u32(wav, 40), 1'000'000u);
  EXPECT_EQ(get_u32(wav, 4), 1'000'036u);
  // A second run finds nothing to do, so repeating the repair does not alter a corrected file.
  EXPECT_EQ(repair_wav_header(wav).value(), HeaderRepair::kNothingToCorrect);
  EXPECT_TRUE(probe_audio_header(wav).has_value());
  // A RIFF size claiming less than the file holds stays as it is; the data
  // chunk is cut to fit inside it.
  put_u32(wav, 4, 900'008u);
  EXPECT_EQ(repair_wav_header(wav).value(), HeaderRepair::kCorrected);
  EXPECT_EQ(get_u32(wav, 4), 900'008u);
  // A RIFF size of 900,008 ends the container at byte 900,016, and taking off the 44 header bytes
  // leaves 899,972 for the data.
  EXPECT_EQ(get_u32(wav, 40), 899'972u);
}

// A RIFF size of zero is not a case for the header repair, so normalization has ffmpeg write a new
// WAV file.
TEST_F(ContainerRepair, ZeroRiffSizeIsRewrittenByFfmpeg) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // A .wav name is kept, upper case included, and the rewrite replaces the file. Any other
  // extension gives way to .wav, so clip.m4a becomes clip.wav.
  for (const Case& c : {Case{"zero.wav", "zero.wav"}, Case{"LOUD.WAV", "LOUD.WAV"}, Case{"clip.m4a", "clip.wav"}}) {
    const auto p = recorder_wav(c.name);
    put_u32(p, 4, 0);
    EXPECT_EQ(repair_wav_header(p).value(), HeaderRepair::kNotCandidate);
    const auto r = normalize_audio_container(p, dir.path(), kNoProbe);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->path, dir / c.expected);
    EXPECT_EQ(r->stage, "remux");
    EXPECT_TRUE(r->changed);
    EXPECT_NEAR(test::ffprobe_duration(r->path).value_or(0), 31.25, 0.01) << c.name;
    EXPECT_NEAR(r->duration_sec.value_or(0), 31.25, 0.01) << c.name;  // of the rewrite, not of the damaged file
    EXPECT_TRUE(probe_audio_header(r->path).has_value());
    // The old path still exists only where the rewrite took its name; clip.m4a has to be gone.
    EXPECT_EQ(fs::exists(p), c.name == c.expected) << c.name;
    EXPECT_FALSE(fs::exists(dir / (fs::path(c.name).stem().string() + ".normalize-tmp.wav")));
  }
  // The log names files by their stem, and the start line carries the probe error that led to the
  // rewrite.
  const std::string log = test::read_file(dir / "logs" / "desktop.log");
  EXPECT_NE(log.find("audio_normalize stage=remux start file=clip cause=探测音频格式失败: wav: invalid riff length 0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("audio_normalize stage=remux ok file=clip timeout_s=120"), std::string::npos) << log;
}

TEST_F(ContainerRepair, UnrepairableFilesFailAndLeaveNoTemporaryFile) {
  // 8192 equal bytes hold no audio, so ffmpeg fails as well. The source must survive that, and
  // with no log directory given no logs folder may appear.
  test::write_file(dir / "noise.mp3", std::string(8192, '\x01'));
  const auto err = normalize_audio_container(dir / "noise.mp3", std::nullopt, kNoProbe).error();
  EXPECT_TRUE(err.starts_with("音频容器损坏且自动修复失败（ffmpeg remux）: ")) << err;
  EXPECT_FALSE(fs::exists(dir / "noise.normalize-tmp.wav"));
  EXPECT_TRUE(fs::exists(dir / "noise.mp3"));
  EXPECT_FALSE(fs::exists(dir / "logs"));
}

TEST_F(ContainerRepair, UnreadableFilesAreNoContainerFault) {
  ::chmod(dir.path().c_str(), 0755);
  test::make_tone(dir / "locked.wav", 0.5);
  ::chmod((dir / "locked.wav").c_str(), 0);
  // Root may read files whatever their mode, so the call runs without privileges. The directory
  // was opened to others first, so the refusal comes from the file itself.
  const auto err = test::run_unprivileged([&] {
    auto r = normalize_audio_container(dir / "locked.wav", std::nullopt, kNoProbe);
    return r ? std::string("normalized") : r.error();
  });
  // The text differs from the failed ffmpeg rewrite above and carries the system's reason, so the
  // user is pointed to the permissions.
  EXPECT_EQ(err, "音频容器损坏且无法自动修复: 打开音频失败: Permission denied (os error 13)");
}

TEST_F(ContainerRepair, LeftoversOfAFailedImportAreRemoved) {
  for (const char* f : {"f.m4a", "f.wav", "f.normalize-tmp.wav", "kept.wav", "other.wav"}) test::write_file(dir / f, "x");
  // The first path stands for itself and the two names derived from its stem. The second is
  // removed too, despite being called kept.wav, and other.wav shows that nothing else in the
  // folder is touched.
  remove_remux_leftovers(dir / "f.m4a", dir / "kept.wav");
  for (const char* f : {"f.m4a", "f.wav", "f.normalize-tmp.wav", "kept.wav"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_TRUE(fs::exists(dir / "other.wav"));
  remove_remux_leftovers(dir / "never-existed.wav");  // errors are ignored
}

TEST(RepointRemuxedAudio, RowsNamingTheOldFileFollowTheRewrite) {
  test::TempDir dir;
  auto state = core::open_database(dir / "data");
  ASSERT_TRUE(state.has_value()) << state.error();
  const fs::path folder = state->app_data_root / "projects" / "p1";
  fs::create_directories(folder);
  test::write_file(folder / "f1.wav", "RIFF");
  auto conn = core::get_pooled_connection(*state);
  ASSERT_TRUE(conn.has_value());
  db::execute(**conn, "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', 'P', 1, 1)");
  // canonical() throws for a path that does not exist, and f1.m4a is never created here, so only
  // the folder is resolved and the name added afterwards.
  const std::string absolute_old = (fs::canonical(folder) / "f1.m4a").string();
  // Rows a and b name the same old file, one relative to the data root and one absolute; c names
  // another file and must not change.
  for (const auto& [id, name, path] : {std::tuple{"a", "a", std::string("projects/p1/f1.m4a")},
                                       std::tuple{"b", "b", absolute_old},
                                       std::tuple{"c", "c", std::string("projects/p1/other.m4a")}}) {
    db::execute(**conn,
                "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) "
                "VALUES (?1, 'p1', ?2, 'paired', ?3, 1, 1)",
                std::string(id), std::string(name), path);
  }
  auto changed = repoint_remuxed_audio(*state, "projects/p1/f1.m4a", folder / "f1.m4a", folder / "f1.wav");
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_EQ(*changed, 2);
  std::vector<std::string> paths;
  db::for_each_row(**conn, "SELECT audio_path FROM files ORDER BY id", [&](db::Statement& st) { paths.push_back(st.text(0)); });
  // The absolute row also comes out relative, so both end up with the same text.
  EXPECT_EQ(paths, (std::vector<std::string>{"projects/p1/f1.wav", "projects/p1/f1.wav", "projects/p1/other.m4a"}));
}

}  // namespace
}  // namespace velto::playback

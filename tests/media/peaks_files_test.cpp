// The peaks cache files: level files, the meta file, the freshness verdict
// and the generating lock.
#include "media/peaks_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

// Last-write time `seconds_ago` seconds before now.
void age_file(const fs::path& p, double seconds_ago) {
  // A negative `seconds_ago` gives a time in the future, which the lock test uses with -30.
  const auto when = std::chrono::system_clock::now() - std::chrono::duration<double>(seconds_ago);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  // Access and modification time get the same value, split into whole seconds and the remaining
  // nanoseconds, as `timespec` needs.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
  // A failed ASSERT leaves this helper but not the calling test, which runs on with the old file
  // time and is still reported as failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Fixture with a fresh folder and a small recording per test. SetUp does not create `peaks()`: the
// level writer and the lock create it themselves, the meta writer does not.
class PeaksFiles : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path peaks() const { return dir / "peaks"; }
  fs::path recording() const { return dir / "rec.wav"; }

  // The size of 1000 bytes is part of the audio stamp and matches the `audio_size_bytes` of the
  // hand-written meta in StaleVerdict.
  void SetUp() override { test::write_file(recording(), std::string(1000, 'a')); }

  // A level file whose header says `seconds` of audio at 1000 Hz.
  void write_level(int level, double seconds) {
    // Ten samples per peak at 1000 Hz make 100 peaks a second, so 100.5 s become 10,050 peaks and
    // the header gives back 10,050 x 10 / 1000 = 100.5 s. All four levels share this scale, which
    // lets a test set each level's duration freely.
    const std::uint64_t spp = 10;
    std::vector<PeakPair> p(static_cast<std::size_t>(seconds * 1000 / spp), {-1, 1});
    ASSERT_TRUE(write_peaks_level_file(peaks_level_file_path(peaks(), "f", level), p, spp, 1000).has_value());
  }
  // Writes a complete set whose stamp matches the recording as it is now. Calling it again repairs
  // whatever an earlier step broke, so each case starts from a set with one known difference.
  void write_set(std::array<double, 4> seconds, std::optional<double> meta_duration = 100.0) {
    // The levels go first because writing them creates the folder, and `write_peaks_meta` fails
    // without it.
    for (int l = 0; l < 4; ++l) write_level(l, seconds[l]);
    PeaksMetaFile m;
    m.sample_rate = 1000;
    // An empty `meta_duration` becomes NaN, which the meta file stores as null.
    m.duration_sec = meta_duration.value_or(NAN);
    m.generated_levels = {0, 1, 2, 3};
    // The stamp is read anew on each call, so a recording whose time was changed before the call
    // counts as unchanged after it.
    m.stamp = read_audio_stamp(recording()).value();
    ASSERT_TRUE(write_peaks_meta(peaks(), "f", m).has_value());
  }
  // `value()` throws when the verdict is an error, so the case of the removed recording calls
  // `peaks_stale` directly.
  bool stale(std::optional<double> ref = std::nullopt) { return peaks_stale(peaks(), "f", recording(), ref, std::nullopt).value(); }
};

TEST_F(PeaksFiles, LevelFileIsTheAudiowaveformFormatVersion2) {
  const fs::path p = peaks_level_file_path(peaks(), "f", 3);
  EXPECT_EQ(p.filename(), "f_L3.dat");
  ASSERT_TRUE(write_peaks_level_file(p, {{-32767, 32767}, {-2, 1}}, 55, 44100).has_value());
  const std::string bytes = test::read_file(p);
  // The explicit length of 32 is needed because the text holds zero bytes and would otherwise end
  // after the first byte. Numbers are little-endian: 44100 is 0xAC44 and stored as 44 AC, 55 is
  // 0x37, and the sample -32767 is 0x8001, stored as 01 80. The header takes 24 bytes and the two
  // pairs 4 bytes each.
  const std::string expected("\x02\0\0\0" "\0\0\0\0" "\x44\xac\0\0" "\x37\0\0\0" "\x02\0\0\0" "\x01\0\0\0"
                             "\x01\x80\xff\x7f" "\xfe\xff\x01\x00", 32);
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(fs::exists(p.string() + ".tmp"));

  // Samples per peak beyond the signed range are written as its maximum.
  ASSERT_TRUE(write_peaks_level_file(p, {}, 5'000'000'000ull, 8000).has_value());
  // Cutting 5,000,000,000 down to 32 bits would give 705,032,704, a believable but wrong scale, so
  // the writer has to limit the value instead.
  const auto h = read_peaks_level_header(p).value();
  EXPECT_EQ(h.header.samples_per_pixel, 2'147'483'647u);
  EXPECT_EQ(h.header.length, 0u);
  // An empty list of peaks is no write error and leaves a bare header. The freshness verdict later
  // treats such a level as stale.
  EXPECT_EQ(h.file_bytes, 24u);

  // A folder in the way of the rename fails with the system's text and leaves no temporary file.
  const fs::path blocked = peaks_level_file_path(peaks(), "g", 0);
  // The folder stands at the level file's own path, so the failure comes at the last step, when
  // the temporary file already exists and has to be cleaned up.
  fs::create_directories(blocked / "x");
  EXPECT_FALSE(write_peaks_level_file(blocked, {{0, 0}}, 1, 1).has_value());
  EXPECT_FALSE(fs::exists(blocked.string() + ".tmp"));
}

TEST_F(PeaksFiles, MetaFileIsCompactWithItsKeysInOrderAndReadStrictly) {
  PeaksMetaFile m{44100, 60.0, {0, 1, 2, 3}, AudioStamp{10584078, 1797551559938}};
  EXPECT_FALSE(write_peaks_meta(peaks(), "f", m).has_value());  // the generator creates the folder first
  fs::create_directories(peaks());
  ASSERT_TRUE(write_peaks_meta(peaks(), "f", m).has_value());
  // The whole text is compared, so a changed key order, added spaces or a duration written as 60
  // instead of 60.0 fails here.
  EXPECT_EQ(test::read_file(peaks() / "f.meta.json"),
            R"({"sample_rate":44100,"duration_sec":60.0,"generated_levels":[0,1,2,3],"audio_size_bytes":10584078,"audio_mtime_ms":1797551559938})");
  EXPECT_FALSE(fs::exists(peaks() / "f.meta.json.tmp"));
  const auto back = read_peaks_meta(peaks(), "f").value();
  EXPECT_EQ(back.stamp, m.stamp);
  EXPECT_EQ(back.generated_levels, m.generated_levels);

  // JSON has no NaN, so an unknown duration is written as null. A missing stamp keeps both of its
  // keys with null, while a missing probe leaves out its key altogether.
  EXPECT_EQ(peaks_meta_json({8000, NAN, {0}, std::nullopt}),
            R"({"sample_rate":8000,"duration_sec":null,"generated_levels":[0],"audio_size_bytes":null,"audio_mtime_ms":null})");

  // The commands' probe goes last, and only when there is one.
  m.probe = SourceProbe{7, 1797551559938000123, 60.25};
  ASSERT_TRUE(write_peaks_meta(peaks(), "f", m).has_value());
  EXPECT_EQ(test::read_file(peaks() / "f.meta.json"),
            R"({"sample_rate":44100,"duration_sec":60.0,"generated_levels":[0,1,2,3],"audio_size_bytes":10584078,"audio_mtime_ms":1797551559938,"source_probe":{"inode":7,"ctime_ns":1797551559938000123,"duration_sec":60.25}})");
  const auto probed = read_peaks_meta(peaks(), "f").value();
  ASSERT_TRUE(probed.probe.has_value());
  // The value is above 2^53, and doubles of this size lie 256 apart. Reading it through a double
  // would lose the last digits, so it has to stay an integer all the way.
  EXPECT_EQ(probed.probe->ctime_ns, 1797551559938000123u);
  EXPECT_EQ(probed.probe->duration_sec, 60.25);

  // `stamped` and `probed` are looked at only for readable bodies, since a rejected meta has
  // neither.
  struct Case {
    const char* body;
    bool readable;
    bool stamped;
    bool probed;
  };
  // Unknown keys and a different key order are accepted. A stamp needs both size and time, and
  // with one missing or null the meta is still readable but unstamped. A repeated key, a number
  // given as text, a missing duration or a missing closing brace makes the whole meta unreadable.
  // Inside the probe a null duration is allowed, but a missing or wrongly typed inode is not.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"x":1,"generated_levels":[0],"duration_sec":1.5,"sample_rate":8000,"audio_mtime_ms":5,"audio_size_bytes":3})", true, true, false},
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"audio_size_bytes":3})", true, false, false},
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"audio_size_bytes":3,"audio_mtime_ms":null})", true, false, false},
           {R"({"sample_rate":8000,"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0]})", false, false, false},
           {R"({"sample_rate":"8000","duration_sec":1.5,"generated_levels":[0]})", false, false, false},
           {R"({"sample_rate":8000,"generated_levels":[0]})", false, false, false},
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0])", false, false, false},
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"source_probe":{"inode":7,"ctime_ns":9,"duration_sec":null}})", true, false, true},
           // A probe that cannot be read is never half-trusted: the meta counts as missing.
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"source_probe":{"inode":"7","ctime_ns":9,"duration_sec":1}})", false, false, false},
           {R"({"sample_rate":8000,"duration_sec":1.5,"generated_levels":[0],"source_probe":{"ctime_ns":9,"duration_sec":1}})", false, false, false},
       }) {
    test::write_file(peaks() / "f.meta.json", c.body);
    const auto r = read_peaks_meta(peaks(), "f");
    EXPECT_EQ(r.has_value(), c.readable) << c.body;
    if (r) {
      EXPECT_EQ(r->stamp.has_value(), c.stamped) << c.body;
      EXPECT_EQ(r->probe.has_value(), c.probed) << c.body;
    }
  }
}

TEST_F(PeaksFiles, StaleVerdict) {
  write_set({100, 100, 100, 100});
  EXPECT_FALSE(stale());

  // Level durations agree within 2 % or 1.5 s.
  write_set({100.0, 100.5, 100.5, 101.4});
  // The durations lie 1.4 s apart, which the 1.5 s allowance covers.
  EXPECT_FALSE(stale());
  write_set({100, 102, 100, 100});
  // A gap of 2 s is more than 1.5 s but still within 2 % of 100 s, so meeting either limit is
  // enough.
  EXPECT_FALSE(stale());
  // The same gap of 2 s on a 10 s recording fails both limits, as 2 % is only 0.2 s here.
  write_set({10, 12, 10, 10}, 10.0);
  EXPECT_TRUE(stale());

  // The meta must cover a usable reference; unusable references are ignored.
  write_set({60, 60, 60, 60}, 59.0);
  // The meta says 59 s. A reference of 60.3 s lies 1.3 s beyond it and is tolerated, while 61.0 s
  // lies 2 s beyond it and is not.
  EXPECT_FALSE(stale(60.3));
  EXPECT_TRUE(stale(61.0));
  EXPECT_FALSE(stale(0.0));
  EXPECT_FALSE(stale(NAN));
  write_set({100, 100, 100, 100}, 100.0);
  EXPECT_TRUE(stale(110.0));
  // The check has one direction: peaks longer than the reference still cover it, so 100 s against
  // 50 s is fresh.
  EXPECT_FALSE(stale(50.0));

  // Broken level files.
  write_set({100, 100, 100, 100});
  // One byte short of the 24-byte header, so the level cannot be read at all.
  test::write_file(peaks_level_file_path(peaks(), "f", 2), std::string(23, '\0'));
  EXPECT_TRUE(stale());
  write_set({100, 100, 100, 100});
  // Here the header is readable but says zero peaks, which must count as broken just like a
  // damaged one.
  ASSERT_TRUE(write_peaks_level_file(peaks_level_file_path(peaks(), "f", 1), {}, 10, 1000).has_value());
  EXPECT_TRUE(stale());
  write_set({100, 100, 100, 100});
  fs::remove(peaks_level_file_path(peaks(), "f", 0));
  EXPECT_TRUE(stale());

  // The recording changed, the meta lacks its stamp or is gone.
  write_set({100, 100, 100, 100});
  // Size and content stay the same, so the modification time alone has to make the set stale.
  age_file(recording(), 5);
  EXPECT_TRUE(stale());
  write_set({100, 100, 100, 100});
  // The size is right but the time is missing, so there is no stamp to compare and the set cannot
  // count as fresh.
  test::write_file(peaks() / "f.meta.json", R"({"sample_rate":1000,"duration_sec":100.0,"generated_levels":[0,1,2,3],"audio_size_bytes":1000})");
  EXPECT_TRUE(stale());
  fs::remove(peaks() / "f.meta.json");
  EXPECT_TRUE(stale());

  // Only a recording whose stamp cannot be read is an error.
  write_set({100, 100, 100, 100});
  fs::remove(recording());
  // `rfind(text, 0) == 0` tests whether the message starts with the text. A missing recording must
  // not look like a stale set, because a caller would then try to generate from it.
  EXPECT_EQ(peaks_stale(peaks(), "f", recording(), std::nullopt, std::nullopt).error().rfind("读取音频元数据失败: ", 0), 0u);
}

TEST_F(PeaksFiles, GeneratingLockIsExclusiveAndRemovesOnlyItsOwnFile) {
  // The folders do not exist yet, so taking the lock has to create them. The outer result reports
  // file system errors, the variant inside tells whether the lock was won or was already held.
  auto first = create_generating_lock(dir / "new" / "peaks", "f").value();
  ASSERT_TRUE(std::holds_alternative<GeneratingLock>(first));
  EXPECT_TRUE(generating_lock_exists(dir / "new" / "peaks", "f"));
  EXPECT_TRUE(generating_lock_held_here(dir / "new" / "peaks", "f"));
  // Losing to another holder is a normal answer and not an error, even when both attempts come
  // from the same process.
  EXPECT_TRUE(std::holds_alternative<AlreadyLocked>(create_generating_lock(dir / "new" / "peaks", "f").value()));
  std::get<GeneratingLock>(first).release();
  EXPECT_FALSE(generating_lock_exists(dir / "new" / "peaks", "f"));

  // A lock cleared away and created anew by another run stays when the first holder lets go.
  auto a = std::get<GeneratingLock>(create_generating_lock(peaks(), "f").value());
  fs::remove(a.path());
  // `a` is still alive, yet the lock no longer counts as held: the answer depends on the file on
  // disk and not just on the object.
  EXPECT_FALSE(generating_lock_held_here(peaks(), "f"));
  test::write_file(a.path(), "");
  // The new file has the same path, so `release` must recognise its own file by more than the
  // name. Deleting by path would take away the other run's lock and let a third run start beside
  // it.
  a.release();
  EXPECT_TRUE(generating_lock_exists(peaks(), "f"));
  EXPECT_FALSE(generating_lock_held_here(peaks(), "f"));

  // The holder's end releases it too.
  fs::remove(peaks() / "f.generating.lock");
  { auto scoped = std::get<GeneratingLock>(create_generating_lock(peaks(), "f").value()); }
  // No `release` was called; leaving the scope was enough to remove the file.
  EXPECT_FALSE(generating_lock_exists(peaks(), "f"));

  // A plain file in place of a parent folder makes creating the folders fail, which has to be an
  // error and not `AlreadyLocked`.
  test::write_file(dir / "file", "");
  EXPECT_FALSE(create_generating_lock(dir / "file" / "peaks", "f").has_value());
}

TEST_F(PeaksFiles, StaleLockAgeFollowsTheDuration) {
  // `known` says whether `duration` may be used at all, and `age` is the age of the lock file in
  // seconds.
  struct Case {
    bool known;
    double duration;
    double age;
    bool cleared;
  };
  // The rows close in on the limit from both sides: for 600 s it lies between 260 and 280 s, for
  // 3600 s between 890 and 910 s, so it grows more slowly than the duration. Without a known
  // duration it lies between 110 and 130 s, even though 600 is passed. NaN counts as unknown too,
  // and a lock dated 30 s in the future is kept.
  for (const Case& c : std::initializer_list<Case>{{true, 600, 260, false},
                                                   {true, 600, 280, true},
                                                   {true, 3600, 890, false},
                                                   {true, 3600, 910, true},
                                                   {false, 600, 110, false},
                                                   {false, 600, 130, true},
                                                   {true, NAN, 130, true},
                                                   {true, 0, 110, false},
                                                   {true, 600, -30, false}}) {
    // Both files are written again for each row, since a row that clears the lock removes them.
    test::write_file(peaks() / "f.generating.lock", "");
    test::write_file(peaks() / "f.peaks-remux.wav", "x");
    age_file(peaks() / "f.generating.lock", c.age);
    EXPECT_EQ(clear_stale_generating_lock(peaks(), "f", c.known, c.duration), c.cleared) << c.duration << " " << c.age;
    EXPECT_EQ(generating_lock_exists(peaks(), "f"), !c.cleared);
    // The half-made rewrite shares the fate of its lock: it goes with a stale one and stays while
    // a lock may still belong to a running generation.
    EXPECT_EQ(fs::exists(peaks() / "f.peaks-remux.wav"), !c.cleared);
  }
  fs::remove(peaks() / "f.generating.lock");
  // With no lock file there is nothing to clear, and the answer is false and not an error.
  EXPECT_FALSE(clear_stale_generating_lock(peaks(), "f", false, 0));
}

TEST_F(PeaksFiles, DeletionAndSizeCoverLevelsAndMetaOnly) {
  write_set({1, 1, 1, 1});
  test::write_file(peaks() / "f.generating.lock", "lock");
  test::write_file(peaks() / "f_L0.dat.tmp", "tmp");
  test::write_file(peaks() / "f.peaks-remux.wav", "wav");
  // The expected size is added up from the meta and the four levels, so counting the lock, the
  // temporary file or the rewrite would show up as a larger number.
  std::uint64_t expected = fs::file_size(peaks() / "f.meta.json");
  for (int l = 0; l < 4; ++l) expected += fs::file_size(peaks_level_file_path(peaks(), "f", l));
  EXPECT_EQ(peaks_set_bytes(peaks(), "f"), expected);

  // This deletion spares the lock, so it can be used while a generation holds it;
  // `delete_peaks_set` below removes the lock as well.
  delete_peaks_levels_and_meta(peaks(), "f");
  EXPECT_FALSE(all_peaks_levels_exist(peaks(), "f"));
  EXPECT_TRUE(generating_lock_exists(peaks(), "f"));
  delete_peaks_set(peaks(), "f");
  EXPECT_FALSE(generating_lock_exists(peaks(), "f"));
  EXPECT_TRUE(fs::exists(peaks() / "f_L0.dat.tmp"));
  EXPECT_TRUE(fs::exists(peaks() / "f.peaks-remux.wav"));

  // A missing folder is no failure: deleting does nothing and the size is 0.
  delete_peaks_set(dir / "missing", "f");
  EXPECT_EQ(peaks_set_bytes(dir / "missing", "f"), 0u);
  // The plain sum would wrap around to 3, so a huge total would look nearly empty.
  EXPECT_EQ(saturating_add(~0ull - 1, 5), ~0ull);
}

TEST(PeaksIds, OnlySinglePathComponentsAreUsable) {
  // The backslash is refused although Linux allows it in file names, and the empty id because it
  // names no file of its own.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x"}) EXPECT_FALSE(peaks_ids_safe("p", bad)) << bad;
  // The length is given because the id contains a zero byte. A system call would stop there and
  // use the path of `a` instead. This case also shows that the first id is checked like the
  // second.
  EXPECT_FALSE(peaks_ids_safe(std::string("a\0b", 3), "f"));
  EXPECT_TRUE(peaks_ids_safe("p1", "f.1"));
}

}  // namespace
}  // namespace velto::media

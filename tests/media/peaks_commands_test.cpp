// Ensure, status and clear of a file's peaks against a real data root, with
// generation workers decoding recordings made by ffmpeg.
#include "core/process.h"
#include "media/media_base.h"
#include "media/peaks_commands.h"
#include "projects/queries.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <utime.h>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

// A WAV, or by its extension an MP3 without the Xing header (whose length
// the decoding library can only estimate from its bit rate).
void make_tone(const fs::path& out, double seconds) {
  fs::create_directories(out.parent_path());
  core::ProcessOptions o;
  o.argv = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
            "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=" + std::to_string(seconds)};
  if (out.extension() == ".mp3") o.argv.insert(o.argv.end(), {"-write_xing", "0"});
  o.argv.push_back(out.string());
  o.timeout = std::chrono::seconds(60);
  auto r = core::run_process(o);
  ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
}

class PeaksCommands : public test::DataRootTest {
 protected:
  PeaksServices services;
  std::optional<double> ffprobe_answer;

  void SetUp() override {
    DataRootTest::SetUp();
    services.media_duration = [this](const fs::path&) { return ffprobe_answer; };
    services.store_duration = [](db::Connection& c, std::string_view id, double s) {
      (void)projects::update_file_duration(c, id, s);
    };
    add_project("p1");
  }
  void TearDown() override { wait_for_peaks_workers(); }

  fs::path peaks() const { return state.app_data_root / "projects/p1/peaks"; }
  void add_recording(const std::string& id, double seconds, const std::string& ext = ".wav") {
    make_tone(state.app_data_root / "projects/p1" / (id + ext), seconds);
    add_file({.id = id, .project_id = "p1", .name = id, .file_type = "paired", .audio_path = "projects/p1/" + id + ext});
  }
  WaveformPeaksStatus ensure(const std::string& id, bool force = false, std::optional<double> media = std::nullopt) {
    auto r = ensure_waveform_peaks(state, services, "p1", id, force, media);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(WaveformPeaksStatus{});
  }
  int levels_present(const WaveformPeaksStatus& s) {
    int n = 0;
    for (const auto& l : s.levels) n += l.exists ? 1 : 0;
    return n;
  }
};

TEST_F(PeaksCommands, ConcurrentEnsuresStartOneWorker) {
  add_recording("f1", 60);
  const auto before = peaks_workers_started();
  constexpr int kCalls = 8;
  std::barrier start(kCalls);
  std::vector<std::jthread> threads;
  std::vector<std::expected<WaveformPeaksStatus, std::string>> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = ensure_waveform_peaks(state, services, "p1", "f1", false, std::nullopt);
    });
  }
  threads.clear();
  wait_for_peaks_workers();
  EXPECT_EQ(peaks_workers_started() - before, 1u);
  for (const auto& a : answers) ASSERT_TRUE(a.has_value()) << a.error();

  const auto status = waveform_peaks_status(state, "p1", "f1");
  EXPECT_EQ(levels_present(status), 4);
  EXPECT_FALSE(status.generating);
  EXPECT_EQ(status.sample_rate, 44100u);
  EXPECT_EQ(status.duration_sec, 60.0);
  EXPECT_EQ(cell("SELECT duration_sec FROM files WHERE id = ?1", "f1"), "60.0");
}

TEST_F(PeaksCommands, CurrentPeaksAreKeptUnlessForcedOrOutgrown) {
  add_recording("f1", 3);
  const auto first = ensure("f1");
  EXPECT_TRUE(first.generating);
  EXPECT_FALSE(first.sample_rate.has_value());
  EXPECT_EQ(first.duration_sec, 3.0);  // the container's duration until the worker is done
  wait_for_peaks_workers();
  const auto l3 = fs::last_write_time(peaks() / "f1_L3.dat");

  auto started = peaks_workers_started();
  const auto again = ensure("f1");
  EXPECT_EQ(peaks_workers_started(), started);
  EXPECT_EQ(levels_present(again), 4);
  EXPECT_FALSE(again.generating);
  EXPECT_EQ(again.sample_rate, 44100u);
  EXPECT_EQ(fs::last_write_time(peaks() / "f1_L3.dat"), l3);

  // A player that knows the file as much longer than its peaks asks again.
  const auto longer = ensure("f1", false, 30.0);
  EXPECT_EQ(peaks_workers_started(), started + 1);
  EXPECT_TRUE(longer.generating);
  EXPECT_EQ(cell("SELECT duration_sec FROM files WHERE id = ?1", "f1"), "30.0");
  wait_for_peaks_workers();
  EXPECT_EQ(cell("SELECT duration_sec FROM files WHERE id = ?1", "f1"), "3.0");  // the decoded duration wins

  // Forced while a generation runs: nothing is deleted and no worker starts.
  started = peaks_workers_started();
  {
    auto running = std::get<GeneratingLock>(create_generating_lock(peaks(), "f1").value());
    const auto joined = ensure("f1", true);
    EXPECT_TRUE(joined.generating);
    EXPECT_EQ(levels_present(joined), 4);
    EXPECT_EQ(peaks_workers_started(), started);
  }
  // Forced otherwise: the set is made again.
  fs::last_write_time(peaks() / "f1_L3.dat", l3 - std::chrono::hours(1));
  EXPECT_TRUE(ensure("f1", true).generating);
  wait_for_peaks_workers();
  EXPECT_EQ(peaks_workers_started(), started + 1);
  EXPECT_GT(fs::last_write_time(peaks() / "f1_L3.dat"), l3 - std::chrono::hours(1));
  EXPECT_EQ(levels_present(waveform_peaks_status(state, "p1", "f1")), 4);

  // The meta gone: the status reads the level-1 header, an unforced ensure regenerates.
  fs::remove(peaks() / "f1.meta.json");
  const auto from_header = waveform_peaks_status(state, "p1", "f1");
  EXPECT_EQ(from_header.sample_rate, 44100u);
  EXPECT_NEAR(from_header.duration_sec.value(), 3.0, 0.05);
  EXPECT_TRUE(ensure("f1").generating);
}

TEST_F(PeaksCommands, ACurrentSetAnswersWithoutProbingUntilTheRecordingChanges) {
  // An MP3 without its length in a header: ffprobe is asked.
  add_recording("f1", 3, ".mp3");
  const fs::path audio = state.app_data_root / "projects/p1/f1.mp3";
  const fs::path other = state.app_data_root / "other.mp3";
  int probes = 0;
  ffprobe_answer = 3.25;
  services.media_duration = [&](const fs::path&) {
    ++probes;
    return ffprobe_answer;
  };
  const auto duration = [&] { return cell("SELECT duration_sec FROM files WHERE id = ?1", "f1"); };
  const auto ensured = [&](std::optional<double> media = std::nullopt) {
    const int before = probes;
    const auto s = ensure("f1", false, media);
    return std::pair{s, probes - before};
  };
  ensure("f1");
  wait_for_peaks_workers();
  const double decoded = read_peaks_meta(peaks(), "f1").value().duration_sec;
  EXPECT_NEAR(decoded, 3.0, 0.1);
  EXPECT_NEAR(std::stod(duration()), decoded, 1e-9);  // the worker's decoded duration

  // The first call on the finished set probes and keeps the answer with the meta.
  const auto [first, first_probes] = ensured();
  EXPECT_EQ(first_probes, 1);
  ASSERT_TRUE(read_peaks_meta(peaks(), "f1").value().probe.has_value());
  EXPECT_EQ(duration(), "3.25");

  // Later calls answer alike without probing, and still store the best duration.
  exec("UPDATE files SET duration_sec = 1 WHERE id = 'f1'");
  const auto [later, later_probes] = ensured();
  EXPECT_EQ(later_probes, 0);
  EXPECT_EQ(later.sample_rate, first.sample_rate);
  EXPECT_EQ(later.duration_sec, decoded);
  EXPECT_EQ(levels_present(later), 4);
  EXPECT_FALSE(later.generating);
  EXPECT_EQ(duration(), "3.25");
  EXPECT_EQ(ensured(3.5).second, 0);
  EXPECT_EQ(duration(), "3.5");

  const auto started = peaks_workers_started();
  const auto l3 = fs::last_write_time(peaks() / "f1_L3.dat");
  // Another file with the same size and time (a rewrite that kept the old
  // time): probed again, and the peaks kept, as its stamp still matches.
  const auto mtime = fs::last_write_time(audio);
  fs::copy_file(audio, other);
  fs::rename(other, audio);
  fs::last_write_time(audio, mtime);
  EXPECT_EQ(ensured().second, 1);
  EXPECT_EQ(ensured().second, 0);
  EXPECT_EQ(peaks_workers_started(), started);
  EXPECT_EQ(fs::last_write_time(peaks() / "f1_L3.dat"), l3);

  // A different recording put in its place under the same name: new peaks.
  make_tone(other, 5);
  fs::rename(other, audio);
  ffprobe_answer = 5.0;
  const auto [replaced, replaced_probes] = ensured();
  EXPECT_EQ(replaced_probes, 1);
  EXPECT_TRUE(replaced.generating);
  wait_for_peaks_workers();
  EXPECT_EQ(peaks_workers_started(), started + 1);
  EXPECT_NEAR(waveform_peaks_status(state, "p1", "f1").duration_sec.value(), 5.0, 0.1);

  // Touched: its stamp changed, so the set is checked again and made anew.
  EXPECT_EQ(ensured().second, 1);
  EXPECT_EQ(ensured().second, 0);
  fs::last_write_time(audio, fs::last_write_time(audio) + std::chrono::seconds(2));
  const auto [touched, touched_probes] = ensured();
  EXPECT_EQ(touched_probes, 1);
  EXPECT_TRUE(touched.generating);
  EXPECT_EQ(peaks_workers_started(), started + 2);
}

TEST_F(PeaksCommands, AContainerThatStatesItsLengthStartsNoFfprobe) {
  // A WAV's header states its length: the ensure takes it from there.
  add_recording("w", 3);
  int probes = 0;
  ffprobe_answer = 3.25;
  services.media_duration = [&](const fs::path&) {
    ++probes;
    return ffprobe_answer;
  };
  EXPECT_EQ(ensure("w").duration_sec, 3.0);
  EXPECT_EQ(probes, 0);
  EXPECT_EQ(cell("SELECT duration_sec FROM files WHERE id = ?1", "w"), "3.0");
  wait_for_peaks_workers();
  ensure("w");  // the finished set, checked once more: still no child
  EXPECT_EQ(probes, 0);

  // The same sound as an MP3 without a Xing header: its length is an
  // estimate, and ffprobe's answer counts.
  add_recording("m", 3, ".mp3");
  EXPECT_EQ(ensure("m").duration_sec, 3.25);
  EXPECT_EQ(probes, 1);
}

TEST_F(PeaksCommands, NothingToDecodeOrNoSuchFile) {
  add_file({.id = "t1", .project_id = "p1", .name = "t", .file_type = "text"});
  const auto started = peaks_workers_started();
  const auto plain = ensure("t1");
  EXPECT_EQ(plain.levels.size(), 4u);
  EXPECT_EQ(levels_present(plain), 0);
  EXPECT_EQ(plain.levels[2].pixels_per_second, 200u);
  EXPECT_EQ(plain.levels[2].path, (peaks() / "t1_L2.dat").string());
  EXPECT_FALSE(plain.sample_rate || plain.duration_sec || plain.generating);
  EXPECT_EQ(peaks_workers_started(), started);

  for (const std::string id : {"nope", "../x", "", "..", "a/b"}) {
    EXPECT_EQ(ensure_waveform_peaks(state, services, "p1", id, false, std::nullopt).error(), "Query returned no rows") << id;
    EXPECT_EQ(clear_waveform_peaks_for_file(state, "p1", id).error(), "文件不存在或不属于当前项目") << id;
    const auto s = waveform_peaks_status(state, "p1", id);
    EXPECT_EQ(s.levels.size(), 4u);
    EXPECT_EQ(levels_present(s), 0);
    EXPECT_FALSE(s.generating);
  }
  EXPECT_EQ(waveform_peaks_status(state, "../p", "f").levels[0].path, "");
  EXPECT_EQ(clear_waveform_peaks_for_file(state, "p1", "t1").value().freed_bytes, 0u);

  // A recording whose relative path cannot be resolved while the custom folder is gone.
  add_file({.id = "f9", .project_id = "p1", .name = "x", .file_type = "paired", .audio_path = "projects/p1/f9.wav"});
  test::write_file(state.app_data_root / "prefs/media_base_dir.txt", (dir / "gone").string() + "\n");
  EXPECT_EQ(ensure_waveform_peaks(state, services, "p1", "f9", false, std::nullopt).error().rfind("已配置的媒体基准目录不可用，无法解析相对路径：", 0), 0u);
  EXPECT_EQ(project_peaks_dir(state, "p1"), peaks());
}

TEST_F(PeaksCommands, ClearFreesLevelsAndMetaButKeepsALockThisProcessHolds) {
  add_recording("f1", 1);
  ensure("f1");
  wait_for_peaks_workers();
  std::uint64_t expected = fs::file_size(peaks() / "f1.meta.json");
  for (int l = 0; l < 4; ++l) expected += fs::file_size(peaks() / ("f1_L" + std::to_string(l) + ".dat"));

  auto held = std::get<GeneratingLock>(create_generating_lock(peaks(), "f1").value());
  EXPECT_EQ(clear_waveform_peaks_for_file(state, "p1", "f1").value().freed_bytes, expected);
  EXPECT_FALSE(fs::exists(peaks() / "f1_L0.dat"));
  EXPECT_FALSE(fs::exists(peaks() / "f1.meta.json"));
  EXPECT_TRUE(generating_lock_exists(peaks(), "f1"));
  // While it stands no second worker starts.
  const auto started = peaks_workers_started();
  EXPECT_TRUE(ensure("f1").generating);
  EXPECT_EQ(peaks_workers_started(), started);
  held.release();

  // A lock no worker of this process holds (a crashed run's) goes with the set.
  test::write_file(peaks() / "f1.generating.lock", "");
  EXPECT_EQ(clear_waveform_peaks_for_file(state, "p1", "f1").value().freed_bytes, 0u);
  EXPECT_FALSE(generating_lock_exists(peaks(), "f1"));
}

TEST_F(PeaksCommands, ALockLeftByACrashBlocksOnlyUntilItIsStale) {
  add_recording("f1", 1);
  test::write_file(peaks() / "f1.generating.lock", "");
  test::write_file(peaks() / "f1.peaks-remux.wav", "partial");
  const auto started = peaks_workers_started();
  EXPECT_TRUE(ensure("f1").generating);
  EXPECT_EQ(peaks_workers_started(), started);  // young: joined, not replaced

  const auto old = std::chrono::system_clock::now() - std::chrono::seconds(200);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
  struct utimbuf times {secs, secs};
  ASSERT_EQ(::utime((peaks() / "f1.generating.lock").c_str(), &times), 0);
  EXPECT_TRUE(waveform_peaks_status(state, "p1", "f1").generating);
  ensure("f1");
  EXPECT_EQ(peaks_workers_started(), started + 1);
  EXPECT_FALSE(fs::exists(peaks() / "f1.peaks-remux.wav"));
  wait_for_peaks_workers();
  EXPECT_EQ(levels_present(waveform_peaks_status(state, "p1", "f1")), 4);
  EXPECT_FALSE(generating_lock_exists(peaks(), "f1"));
}

}  // namespace
}  // namespace velto::media

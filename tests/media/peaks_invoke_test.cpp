// Peaks, cache clean-up and relocation through the real executable: each
// `invoke` is its own process, which waits for its peaks workers before it
// exits. Level files are read back by waveform-data, the front end's reader.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace velto {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs a helper program and returns its output. EXPECT is used because ASSERT cannot leave a
// function that returns a value, so after a failure the caller goes on with whatever output there
// was, or an empty string if there was no result.
std::string run(std::vector<std::string> argv) {
  core::ProcessOptions o;
  o.argv = std::move(argv);
  o.timeout = std::chrono::seconds(120);
  auto r = core::run_process(o);
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
  return r ? r->out : "";
}

// Both channels carry the same sine, so the mix to mono keeps its full height of 0.5.
void make_stereo_sine(const fs::path& out, double seconds, int rate) {
  fs::create_directories(out.parent_path());
  const std::string ch = "0.5*sin(2*PI*440*t)";
  run({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
       "aevalsrc=" + ch + "|" + ch + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds), out.string()});
}

// Fixture with its own data folder, `xdg`, and a folder `src` for input files. The steps of a test
// share nothing but the database and files below `root()`, so whatever a later command sees must
// have been stored by an earlier one.
class PeaksInvoke : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir src;
  // These variables go to each command started through `ok` and `err`, so a test that sets them
  // has to clear them before it needs the normal environment again.
  std::vector<std::pair<std::string, std::string>> env;
  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }

  // Expects success and returns the reply. `OJson` keeps the order of the keys, so `dump()` can be
  // compared with exact text. Output that is not JSON gives a discarded value instead of an
  // exception.
  OJson ok(const std::string& cmd, const Json& args) {
    auto r = test::invoke(xdg.path(), cmd, args.dump(), env);
    EXPECT_EQ(r.exit_code, 0) << cmd << ": " << r.out << r.err;
    return OJson::parse(r.out, nullptr, false);
  }
  // Expects exit code 1. Errors arrive as a JSON string on standard output; anything else is
  // returned as it stands, so that a failed comparison shows it.
  std::string err(const std::string& cmd, const Json& args) {
    auto r = test::invoke(xdg.path(), cmd, args.dump(), env);
    EXPECT_EQ(r.exit_code, 1) << cmd << ": " << r.out << r.err;
    auto v = Json::parse(r.out, nullptr, false);
    return v.is_string() ? v.get<std::string>() : r.out;
  }
  std::string sql(const std::string& query) {
    // Reads the database with the command line tool, so the expectations do not depend on the
    // program's own queries.
    std::string out = run({"sqlite3", (root() / "velto.sqlite3").string(), query});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // A project with one recording; answers {project id, file id}.
  std::pair<std::string, std::string> import(const fs::path& audio, const std::string& project = "") {
    // Two ways to get the ids: creating a project returns its files in the reply, whereas after an
    // import into an existing project the new id is looked up in the database.
    OJson f;
    std::string pid = project;
    if (pid.empty()) {
      const OJson p = ok("project_create_from_audio", {{"name", "p"}, {"srcPath", audio.string()}});
      pid = p["id"];
      f = p["files"][0];
    } else {
      ok("import_audio_to_project", {{"projectId", pid}, {"name", "n"}, {"srcPath", audio.string()}});
      // The highest rowid belongs to the row added last, which is the recording just imported.
      return {pid, sql("SELECT id FROM files WHERE project_id = '" + pid + "' ORDER BY rowid DESC LIMIT 1")};
    }
    return {pid, f["id"]};
  }
  Json ids(const std::pair<std::string, std::string>& p) { return {{"projectId", p.first}, {"fileId", p.second}}; }
  fs::path peaks(const std::pair<std::string, std::string>& p) const { return root() / "projects" / p.first / "peaks"; }
};

TEST_F(PeaksInvoke, SixtySecondsOfStereoBecomeFourLevelsThatWaveformDataReads) {
  make_stereo_sine(src / "tone.wav", 60, 44100);
  const auto id = import(src / "tone.wav");
  const OJson first = ok("ensure_waveform_peaks", ids(id));
  // The reply is given when generation starts. The process still finishes the work before it ends,
  // so the status query below needs no waiting loop.
  EXPECT_EQ(first["generating"], true);

  const OJson status = ok("waveform_peaks_status", ids(id));
  EXPECT_EQ(status["generating"], false);
  EXPECT_EQ(status["sampleRate"], 44100);
  EXPECT_EQ(status["durationSec"], 60.0);
  std::vector<std::string> files;
  for (const auto& l : status["levels"]) {
    EXPECT_EQ(l["exists"], true);
    files.push_back(l["path"]);
  }
  ASSERT_EQ(files.size(), 4u);
  // 60 s at 2 peaks per second make 120 peaks of 4 bytes, and with the 24-byte header that is 504.
  EXPECT_EQ(fs::file_size(files[0]), 504u);
  EXPECT_EQ(fs::file_size(files[3]), 192464u);  // 24 + 4 x 48,110
  EXPECT_EQ(ok("scoped_waveform_file_meta", {{"path", files[3]}})["diskBytes"], 192464);

  // The script gets the four paths in level order and its output is read as one line per file, so
  // line `n` belongs to level `n`.
  std::vector<std::string> argv{"node", std::string(VELTO_TEST_SOURCE_DIR) + "/tests/media/read_peaks_levels.cjs"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::istringstream lines(run(argv));
  const std::array<int, 4> scales{22050, 2205, 220, 55};
  int n = 0;
  // `n` counts the lines and is compared with 4 afterwards; without that, empty output would pass
  // unnoticed.
  for (std::string line; std::getline(lines, line); ++n) {
    const Json l = Json::parse(line);
    EXPECT_EQ(l["version"], 2);
    EXPECT_EQ(l["channels"], 1);
    EXPECT_EQ(l["sample_rate"], 44100);
    EXPECT_EQ(l["scale"], scales[n]);
    EXPECT_NEAR(l["duration"].get<double>(), 60.0, 0.01);
    // The tolerance is well above one 16-bit step of about 0.00003, so the rounding of 16383.5 to
    // 16384 does not matter.
    EXPECT_NEAR(l["max"].get<double>(), 0.5, 0.0005);
    EXPECT_NEAR(l["min"].get<double>(), -0.5, 0.0005);
  }
  EXPECT_EQ(n, 4);

  const std::string meta = test::read_file(peaks(id) / (id.second + ".meta.json"));
  // The text is compared up to the file size, since the size and time that follow come from the
  // recording made in this run.
  EXPECT_THAT(meta, StartsWith(R"({"sample_rate":44100,"duration_sec":60.0,"generated_levels":[0,1,2,3],"audio_size_bytes":)"));
  EXPECT_THAT(meta, HasSubstr(R"(,"audio_mtime_ms":)"));
  // Generating peaks also stores the duration in the recording's database row.
  EXPECT_EQ(sql("SELECT duration_sec FROM files WHERE id = '" + id.second + "'"), "60.0");
}

TEST_F(PeaksInvoke, ARiffSizeOfZeroNeedsTheMonoRewrite) {
  make_stereo_sine(src / "zero.wav", 2, 22050);
  const auto id = import(src / "zero.wav");
  // The row holds a path relative to the data folder. The change has to be made to this stored
  // copy, because the peaks are made from it and not from the file in `src`.
  const fs::path stored = root() / sql("SELECT audio_path FROM files WHERE id = '" + id.second + "'");
  {
    // The inner block closes the stream, so the bytes are on disk before the next process reads
    // them.
    std::fstream f(stored, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write("\0\0\0\0", 4);
  }

  // ffprobe but no ffmpeg on PATH: the rewrite cannot start.
  fs::create_directories(src / "bin");
  fs::create_symlink(core::find_in_path("ffprobe").value(), src / "bin/ffprobe");
  // The PATH holds a single folder with a link to ffprobe, so probing works as usual while the
  // search for ffmpeg fails.
  env = {{"PATH", (src / "bin").string()}};
  // The command itself still succeeds, as the failure happens later in the worker. It shows just
  // in the log and in the missing levels.
  ok("ensure_waveform_peaks", ids(id));
  const OJson failed = ok("waveform_peaks_status", ids(id));
  // The lock has to go after a failed run too, or the recording would appear to be generating
  // until the lock grew old.
  EXPECT_EQ(failed["generating"], false);
  for (const auto& l : failed["levels"]) EXPECT_EQ(l["exists"], false);
  EXPECT_THAT(test::read_file(root() / "logs/desktop.log"),
              HasSubstr("ERROR waveform_peaks generation failed " + id.second +
                        ": 探测音频格式失败: wav: invalid riff length 0；ffmpeg remux 回退失败: 启动 ffmpeg 失败: "));

  env.clear();
  // The same call without `force` is enough for a new attempt, since no levels exist from the
  // failed one.
  ok("ensure_waveform_peaks", ids(id));
  const OJson done = ok("waveform_peaks_status", ids(id));
  for (const auto& l : done["levels"]) EXPECT_EQ(l["exists"], true);
  EXPECT_FALSE(fs::exists(peaks(id) / (id.second + ".peaks-remux.wav")));
  const Json meta = Json::parse(test::read_file(peaks(id) / (id.second + ".meta.json")));
  // The size must be that of the stored stereo recording and not of the smaller mono copy the
  // peaks were read from.
  EXPECT_EQ(meta["audio_size_bytes"], fs::file_size(stored));
  struct stat st {};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  // The expected time is in whole milliseconds: seconds x 1000 plus the nanoseconds divided by
  // 1,000,000, with the rest dropped.
  EXPECT_EQ(meta["audio_mtime_ms"], st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

TEST_F(PeaksInvoke, AnOldLockIsClearedAndUnsafeIdsReachNoPath) {
  make_stereo_sine(src / "a.wav", 1, 8000);
  const auto id = import(src / "a.wav");
  fs::create_directories(peaks(id));
  const fs::path lock = peaks(id) / (id.second + ".generating.lock");
  test::write_file(lock, "");
  // 200 s is past the limit for so short a recording, so the next attempt to generate may clear
  // the lock.
  run({"touch", "-d", "200 seconds ago", lock.string()});
  // The status query reports the old lock as a running generation and leaves it alone; clearing it
  // is left to `ensure_waveform_peaks`.
  EXPECT_EQ(ok("waveform_peaks_status", ids(id))["generating"], true);
  ok("ensure_waveform_peaks", ids(id));
  const OJson s = ok("waveform_peaks_status", ids(id));
  // The old lock is gone and so is the one of the new run, and the finest level shows that peaks
  // were really made.
  EXPECT_EQ(s["generating"], false);
  EXPECT_EQ(s["levels"][3]["exists"], true);

  const OJson unsafe = ok("waveform_peaks_status", {{"projectId", id.first}, {"fileId", "../x"}});
  // For an unsafe id the status still has its full shape with four levels, but each path is empty,
  // so nothing built from the id gets out.
  EXPECT_EQ(unsafe.dump(),
            R"({"levels":[{"level":0,"pixelsPerSecond":2,"path":"","exists":false},{"level":1,"pixelsPerSecond":20,"path":"","exists":false},)"
            R"({"level":2,"pixelsPerSecond":200,"path":"","exists":false},{"level":3,"pixelsPerSecond":800,"path":"","exists":false}],)"
            R"("sampleRate":null,"durationSec":null,"generating":false})");
  // The unsafe id matches no row, so the command ends at the database lookup with its plain
  // message.
  EXPECT_EQ(err("ensure_waveform_peaks", {{"projectId", id.first}, {"fileId", "../x"}}), "Query returned no rows");
  EXPECT_EQ(err("clear_waveform_peaks_for_file", {{"projectId", id.first}, {"fileId", "../x"}}), "文件不存在或不属于当前项目");
  // A value of the wrong type is refused by name instead of being taken as true.
  EXPECT_THAT(err("ensure_waveform_peaks", {{"projectId", id.first}, {"fileId", id.second}, {"force", "yes"}}),
              StartsWith("invalid args `force` for command"));
}

TEST_F(PeaksInvoke, OrphansAreMeasuredAndRemoved) {
  make_stereo_sine(src / "a.wav", 1, 8000);
  const auto id = import(src / "a.wav");
  ok("ensure_waveform_peaks", ids(id));
  // Neither `x` nor the project `zzz` has a row in the database. Both kinds of orphan are needed
  // here, since one is removed file by file and the other as a whole folder.
  test::write_file(peaks(id) / "x_L0.dat", std::string(40, 'x'));
  test::write_file(peaks(id) / "x_L0.dat.tmp", "tmp");
  test::write_file(peaks(id) / "x.peaks-remux.wav", "wav");
  test::write_file(root() / "projects/zzz/peaks/q_L1.dat", std::string(300, 'q'));
  test::write_file(root() / "projects/zzz/notes.txt", std::string(20, 'n'));

  const OJson info = ok("waveform_peaks_cache_info", Json::object());
  EXPECT_EQ(info["orphan_file_sets"], 1);
  EXPECT_EQ(info["orphan_project_dirs"], 1);
  // 40 bytes of `x_L0.dat`, 300 of `q_L1.dat` and 20 of `notes.txt` make 360. The notes count
  // because the whole project folder goes, while the temporary file and the rewrite of `x` do not.
  EXPECT_EQ(info["orphan_bytes"], 360);
  const OJson r = ok("clear_orphan_waveform_peaks_cache", Json::object());
  // The clean-up must free exactly what was measured before, or the size shown to the user would
  // not match.
  EXPECT_EQ(r["gc"].dump(), R"({"removed_file_sets":1,"removed_project_dirs":1,"freed_bytes":360})");
  EXPECT_EQ(r["cache"]["orphan_bytes"], 0);
  EXPECT_FALSE(fs::exists(root() / "projects/zzz"));
  // In a project that still exists, unfinished files are left in place, as are the peaks of its
  // known recordings.
  EXPECT_TRUE(fs::exists(peaks(id) / "x_L0.dat.tmp"));
  EXPECT_TRUE(fs::exists(peaks(id) / "x.peaks-remux.wav"));
  EXPECT_TRUE(fs::exists(peaks(id) / (id.second + "_L3.dat")));
}

TEST_F(PeaksInvoke, RecordingsMoveToTmpfsAndRowsFollow) {
  std::string tmpl = "/dev/shm/velto-test-XXXXXX";
  // `mkdtemp` replaces the six X's in the string itself, so the path may be built only after this
  // call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path t = tmpl;
  // This folder lies outside the fixture's temporary folders and needs its own removal. The
  // destructor also runs when an ASSERT ends the test early, and the error code keeps it from
  // throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{t};

  // An empty library changes its folder through the picker without moving anything.
  EXPECT_EQ(test::invoke(xdg.path(), "pick_media_base_dir", "{}").out, "null");
  fs::create_directories(src / "picked");
  // The script file answers in place of the folder dialog: its line is the path that was picked.
  test::write_file(src / "dialogs", (src / "picked").string() + "\n");
  env = {{"VELTO_DIALOG_SCRIPT", (src / "dialogs").string()}};
  // The reply has symbolic links resolved, so the expected path is resolved in the same way.
  EXPECT_EQ(ok("pick_media_base_dir", Json::object())["mediaBaseDir"], fs::canonical(src / "picked").string());
  env.clear();
  // Leaving out the path returns the setting to the default folder, so the recordings below are
  // stored under `root()`.
  EXPECT_EQ(ok("set_media_base_dir_pref", Json::object())["isCustom"], false);

  make_stereo_sine(src / "a.wav", 1, 8000);
  make_stereo_sine(src / "b.wav", 1, 8000);
  make_stereo_sine(src / "c.wav", 1, 8000);
  const auto a = import(src / "a.wav");
  // `b` joins the project of `a` while `c` gets its own, so the move has to handle several
  // recordings in one project as well as several projects.
  const auto b = import(src / "b.wav", a.first);
  const auto c = import(src / "c.wav");
  ok("ensure_waveform_peaks", ids(a));
  // With recordings in the library, changing just the path would leave the rows pointing at
  // nothing. The three ways to set the folder, this one, the preference and the picker, must
  // refuse with the same text.
  EXPECT_EQ(err("commit_media_base_dir_change", {{"path", t.string()}, {"relocate", false}}),
            "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  EXPECT_EQ(err("set_media_base_dir_pref", {{"path", t.string()}}), "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  test::write_file(src / "dialogs", t.string() + "\n");
  env = {{"VELTO_DIALOG_SCRIPT", (src / "dialogs").string()}};
  EXPECT_EQ(err("pick_media_base_dir", Json::object()), "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  env.clear();

  // One recording missing: nothing switches; restored, a rerun finishes.
  const fs::path b_file = root() / sql("SELECT audio_path FROM files WHERE id = '" + b.second + "'");
  fs::rename(b_file, src / "away.wav");
  // The message names the recording that stopped the move, and `b` is the one taken away.
  EXPECT_THAT(err("commit_media_base_dir_change", {{"path", t.string()}, {"relocate", true}}),
              StartsWith("搬迁未完成（媒体基准未切换）：无法解析音频（" + b.second + "）："));
  // The base folder may switch only after each recording has arrived, so after a partial failure
  // the library still works from the old place.
  EXPECT_EQ(ok("get_media_base_dir_info", Json::object())["isCustom"], false);
  fs::rename(src / "away.wav", b_file);
  const OJson info = ok("commit_media_base_dir_change", {{"path", t.string()}, {"relocate", true}});
  EXPECT_EQ(info["mediaBaseDir"], t.string());

  for (const auto& f : {a, b, c}) {
    // The rows hold paths relative to the base folder, so the same text is right before and after
    // the move and just the base changes.
    EXPECT_EQ(sql("SELECT audio_path FROM files WHERE id = '" + f.second + "'"),
              "projects/" + f.first + "/" + f.second + ".wav");
    EXPECT_TRUE(fs::exists(t / "projects" / f.first / (f.second + ".wav")));
  }
  EXPECT_TRUE(fs::exists(t / "projects" / a.first / "peaks" / (a.second + "_L3.dat")));
  // The setting itself stays in the data folder, since the program has to find it before it knows
  // where the media are.
  EXPECT_EQ(test::read_file(root() / "prefs/media_base_dir.txt"), t.string() + "\n");
  EXPECT_FALSE(fs::exists(root() / "prefs/media_base_relocate_allow.txt"));
  // The status query looks under the new base folder, so the peaks that came along are found
  // without being generated again.
  EXPECT_EQ(ok("waveform_peaks_status", ids(a))["levels"][0]["exists"], true);
}

TEST_F(PeaksInvoke, RelocationReleasesTheLoadedPlayer) {
  // The target lies inside `src` and is removed together with it, so no clean-up of its own is
  // needed.
  std::string tmpl = (src.path() / "target-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  make_stereo_sine(src / "a.wav", 2, 8000);
  const auto a = import(src / "a.wav");
  const fs::path recording = root() / sql("SELECT audio_path FROM files WHERE id = '" + a.second + "'");
  const Json load = {{"cmd", "native_audio_load"},
                     {"args", {{"path", recording.string()}, {"durationSec", 0}, {"onEvent", "__CHANNEL__:1"}}},
                     {"channel", "1"}};
  const Json snapshot = {{"cmd", "native_audio_snapshot"}, {"args", Json::object()}};
  const Json commit = {{"cmd", "commit_media_base_dir_change"}, {"args", {{"path", tmpl}, {"relocate", true}}}};
  // A loaded player lives in the memory of one process. The four commands are therefore sent as
  // lines to a single run, as separate runs would each start with nothing loaded. The first
  // snapshot proves that the load worked, the second that the move let go of it.
  const std::string lines = load.dump() + "\n" + snapshot.dump() + "\n" + commit.dump() + "\n" + snapshot.dump() + "\n";
  // SDL's dummy driver lets the player open on machines without a sound device.
  const auto r = test::run_velto(xdg.path(), {"invoke", "-"}, lines, {{"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> replies;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    Json j = Json::parse(line);
    // Events of the player's channel are mixed into the output and carry a `type`. They are
    // skipped, so that the replies line up with the commands.
    if (!j.contains("type")) replies.push_back(j);
  }
  ASSERT_EQ(replies.size(), 4u) << r.out;
  EXPECT_TRUE(replies[0].contains("ok")) << replies[0];
  EXPECT_TRUE(replies[1].contains("ok")) << replies[1];
  EXPECT_EQ(replies[2]["ok"]["mediaBaseDir"], tmpl) << replies[2];
  EXPECT_TRUE(replies[3].contains("err")) << replies[3];  // nothing is loaded any more
  // The release alone is not enough: the recording that was loaded must also have reached the new
  // folder.
  EXPECT_TRUE(fs::exists(fs::path(tmpl) / "projects" / a.first / (a.second + ".wav")));
}

}  // namespace
}  // namespace velto

// Changing the media base folder with and without moving the recordings,
// across file systems (a tmpfs target) and after a relocation that stopped.
#include "core/asset_scope.h"
#include "media/media_base.h"
#include "media/media_base_change.h"
#include "media/media_relocate.h"
#include "support/test_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto::media {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A folder on tmpfs when /dev/shm is one, so moves cross file systems.
class ShmDir {
 public:
  ShmDir() {
    std::string tmpl = fs::is_directory("/dev/shm") ? "/dev/shm/velto-test-XXXXXX"
                                                    : (fs::temp_directory_path() / "velto-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ShmDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Relocation : public test::DataRootTest {
 protected:
  ShmDir shm;
  core::AssetScope scope;
  int releases = 0;
  std::uint32_t in_flight = 0;

  MediaChangeHooks hooks() {
    return {.transcriptions_in_flight = [this] { return in_flight; },
            .release_playback = [this] { ++releases; },
            .scope = &scope};
  }
  fs::path root() const { return state.app_data_root; }
  // A recording stored as projects/<p>/<name> under the data root, with peaks.
  void add_recording(const std::string& id, const std::string& project, const std::string& name) {
    add_project_once(project);
    test::write_file(root() / "projects" / project / name, "audio of " + id);
    test::write_file(root() / "projects" / project / "peaks" / (id + "_L0.dat"), "peaks");
    test::write_file(root() / "projects" / project / "peaks" / (id + ".meta.json"), "{}");
    add_file({.id = id, .project_id = project, .name = id, .file_type = "paired",
              .audio_path = "projects/" + project + "/" + name});
  }
  void add_project_once(const std::string& id) {
    if (cell("SELECT COUNT(*) FROM projects WHERE id = ?1", id) == "0") add_project(id);
  }
  std::string stored(const std::string& id) { return cell("SELECT audio_path FROM files WHERE id = ?1", id); }
  std::expected<MediaBaseDirInfo, std::string> change(const std::optional<std::string>& path, bool relocate = true) {
    return apply_media_base_change(state, path, relocate, hooks());
  }
};

TEST(RelocationNames, ManagedFileNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case& c : std::initializer_list<Case>{{"/x/a.WAV", "f.wav"},
                                                   {"/x/a", "f.dat"},
                                                   {"/x.y/a", "f.dat"},
                                                   {"/x/a.tar.GZ", "f.gz"},
                                                   {"/x/a.", "f.dat"},
                                                   {"/x/a.\xff", "f.dat"},
                                                   {"C:/m/b.Mp3", "f.mp3"}}) {
    EXPECT_EQ(managed_audio_file_name("f", c.path), c.name) << c.path;
  }
  EXPECT_TRUE(is_file_busy_error(std::make_error_code(std::errc::device_or_resource_busy)));
  EXPECT_FALSE(is_file_busy_error(std::make_error_code(std::errc::permission_denied)));
}

TEST_F(Relocation, ThreeRecordingsMoveToAnotherFileSystemWithTheirPeaks) {
  add_recording("f1", "p1", "a.WAV");
  add_recording("f2", "p1", "b");
  add_recording("f3", "p2", "c.mp3");
  test::write_file(root() / "projects/p3/peaks/old_L0.dat", "left over");  // a project folder without recordings
  const fs::path t = shm.path();

  const auto info = change(t.string()).value();
  EXPECT_EQ(info.media_base_dir, t.string());
  EXPECT_TRUE(info.is_custom);
  EXPECT_FALSE(info.unavailable);
  EXPECT_EQ(releases, 1);

  EXPECT_EQ(test::read_file(t / "projects/p1/f1.wav"), "audio of f1");
  EXPECT_EQ(test::read_file(t / "projects/p1/f2.dat"), "audio of f2");
  EXPECT_EQ(test::read_file(t / "projects/p2/f3.mp3"), "audio of f3");
  EXPECT_TRUE(fs::exists(t / "projects/p1/peaks/f1_L0.dat"));
  EXPECT_TRUE(fs::exists(t / "projects/p2/peaks/f3.meta.json"));
  EXPECT_TRUE(fs::exists(t / "projects/p3/peaks/old_L0.dat"));
  EXPECT_FALSE(fs::exists(root() / "projects/p1/a.WAV"));
  EXPECT_FALSE(fs::exists(root() / "projects/p1/peaks/f1_L0.dat"));
  EXPECT_TRUE(fs::is_directory(root() / "projects"));

  EXPECT_EQ(stored("f1"), "projects/p1/f1.wav");
  EXPECT_EQ(stored("f2"), "projects/p1/f2.dat");
  EXPECT_EQ(stored("f3"), "projects/p2/f3.mp3");
  EXPECT_EQ(test::read_file(root() / "prefs/media_base_dir.txt"), t.string() + "\n");
  EXPECT_FALSE(fs::exists(root() / "prefs/media_base_relocate_allow.txt"));
  EXPECT_EQ(scope.directories(), std::vector<fs::path>{t / "projects"});
  EXPECT_EQ(resolve_stored_audio_path(state, stored("f1")).value(), t / "projects/p1/f1.wav");

  // Back to the default folder.
  const auto back = change(std::string("")).value();
  EXPECT_FALSE(back.is_custom);
  EXPECT_EQ(test::read_file(root() / "projects/p2/f3.mp3"), "audio of f3");
  EXPECT_EQ(stored("f3"), "projects/p2/f3.mp3");
  EXPECT_EQ(test::read_file(root() / "prefs/media_base_dir.txt"), "\n");
}

TEST_F(Relocation, AMissingRecordingStopsTheSwitchAndARerunFinishes) {
  add_recording("f1", "p1", "a.wav");
  add_recording("f2", "p1", "b.wav");
  add_recording("f3", "p1", "c.wav");
  fs::rename(root() / "projects/p1/b.wav", dir / "b.wav");
  const fs::path t = shm.path();

  const auto failed = change(t.string());
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), StartsWith("搬迁未完成（媒体基准未切换）：无法解析音频（f2）："));
  EXPECT_THAT(failed.error(), HasSubstr("（目标布局亦无匹配文件）"));
  EXPECT_EQ(failed.error().find("f1"), std::string::npos);
  EXPECT_EQ(media_base_dir(state).value(), root());
  EXPECT_EQ(stored("f1"), (t / "projects/p1/f1.wav").string());  // moved, and readable through the allow folder
  EXPECT_EQ(stored("f2"), "projects/p1/b.wav");
  EXPECT_TRUE(fs::exists(root() / "prefs/media_base_relocate_allow.txt"));
  EXPECT_TRUE(resolve_stored_audio_path(state, stored("f1")).has_value());
  const std::string log = test::read_file(root() / "logs/desktop.log");
  EXPECT_THAT(log, HasSubstr("WARN media_base_relocate file=f2: 无法解析音频（f2）"));
  EXPECT_THAT(log, HasSubstr("WARN media_base_relocate failed: "));

  const auto f1_inode = inode(t / "projects/p1/f1.wav");
  fs::rename(dir / "b.wav", root() / "projects/p1/b.wav");
  ASSERT_TRUE(change(t.string()).has_value());
  EXPECT_EQ(inode(t / "projects/p1/f1.wav"), f1_inode);  // not moved a second time
  EXPECT_EQ(test::read_file(t / "projects/p1/f2.wav"), "audio of f2");
  EXPECT_EQ(stored("f1"), "projects/p1/f1.wav");
  EXPECT_EQ(stored("f2"), "projects/p1/f2.wav");
  EXPECT_EQ(media_base_dir(state).value(), t);
  EXPECT_FALSE(fs::exists(root() / "prefs/media_base_relocate_allow.txt"));
}

TEST_F(Relocation, RefusedChangesTouchNothing) {
  add_recording("f1", "p1", "a.wav");
  struct Case {
    std::optional<std::string> path;
    bool relocate;
    std::uint32_t in_flight;
    std::string error;
  };
  fs::create_directories(root() / "projects/inner");
  for (const Case& c : std::vector<Case>{
           {shm.path().string(), false, 0, "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"},
           {std::nullopt, false, 0, "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。"},
           {shm.path().string(), true, 1, "正在转写，请结束后再搬迁媒体库。"},
           {(dir / "missing").string(), true, 0, "媒体基准目录不存在或不是文件夹。"},
           {(root() / "projects/inner").string(), true, 0, "搬迁目标与当前媒体库相互嵌套，请另选文件夹。"},
       }) {
    in_flight = c.in_flight;
    EXPECT_EQ(change(c.path, c.relocate).error(), c.error);
  }
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(stored("f1"), "projects/p1/a.wav");
  EXPECT_TRUE(fs::exists(root() / "projects/p1/a.wav"));
  EXPECT_FALSE(fs::exists(root() / "prefs/media_base_dir.txt"));
  EXPECT_TRUE(fs::is_empty(shm.path()));

  // The current base inside the target's projects folder.
  fs::create_directories(shm.path() / "projects/base");
  ASSERT_TRUE(write_media_base_dir_pref(state, (shm.path() / "projects/base").string()).has_value());
  in_flight = 0;
  EXPECT_EQ(change(shm.path().string()).error(), "搬迁目标与当前媒体库相互嵌套，请另选文件夹。");
}

TEST_F(Relocation, RecordingsOutsideTheManagedFoldersAreCopied) {
  add_project("p1");
  test::write_file(dir / "mine" / "talk.M4A", "my own recording");
  add_file({.id = "f1", .project_id = "p1", .name = "t", .file_type = "paired", .audio_path = (dir / "mine/talk.M4A").string()});
  const fs::path t = shm.path();
  ASSERT_TRUE(change(t.string()).has_value());
  EXPECT_EQ(test::read_file(dir / "mine/talk.M4A"), "my own recording");
  EXPECT_EQ(test::read_file(t / "projects/p1/f1.m4a"), "my own recording");
  EXPECT_FALSE(fs::exists(t / "projects/p1/f1.m4a.part"));
  EXPECT_EQ(stored("f1"), "projects/p1/f1.m4a");
}

TEST_F(Relocation, WithoutRecordingsOnlyThePreferenceChanges) {
  fs::create_directories(dir / "media");
  const auto info = set_media_base_dir_pref(state, (dir / "media").string(), &scope).value();
  EXPECT_TRUE(info.is_custom);
  // Its projects folder joins the scope before the first import makes it.
  EXPECT_EQ(scope.directories(), std::vector<fs::path>{fs::canonical(dir / "media") / "projects"});
  EXPECT_EQ(releases, 0);
  // The data root itself, chosen explicitly, is a custom folder.
  EXPECT_TRUE(change(root().string(), false).value().is_custom);
  EXPECT_FALSE(change(std::nullopt, false).value().is_custom);
}

TEST_F(Relocation, AnUnavailableOldBaseRelinksWhatTheUserAlreadyCopied) {
  add_project("p1");
  add_file({.id = "f1", .project_id = "p1", .name = "a", .file_type = "paired", .audio_path = "projects/p1/f1.wav"});
  add_file({.id = "f2", .project_id = "p1", .name = "b", .file_type = "paired", .audio_path = "projects/p1/f2.wav"});
  test::write_file(root() / "prefs/media_base_dir.txt", (dir / "unplugged").string() + "\n");
  test::write_file(shm.path() / "projects/p1/f1.wav", "copied by hand");
  const auto info = change(shm.path().string()).value();
  EXPECT_EQ(info.media_base_dir, shm.path().string());
  EXPECT_EQ(stored("f1"), "projects/p1/f1.wav");
  EXPECT_EQ(resolve_stored_audio_path(state, stored("f1")).value(), shm.path() / "projects/p1/f1.wav");
  EXPECT_EQ(stored("f2"), "projects/p1/f2.wav");
  EXPECT_THAT(test::read_file(root() / "logs/desktop.log"), HasSubstr("WARN media_base source unavailable, relinking best-effort: "));
}

TEST(MovePathMerge, FoldersMergeAndFilesCrossFileSystems) {
  test::TempDir dir;
  ShmDir shm;
  test::write_file(dir / "src/a.txt", "new a");
  test::write_file(dir / "src/sub/b.txt", "b");
  test::write_file(shm.path() / "dst/a.txt", "old a");
  test::write_file(shm.path() / "dst/keep.txt", "keep");
  EXPECT_FALSE(move_path_merge(dir / "src", shm.path() / "dst"));
  EXPECT_EQ(test::read_file(shm.path() / "dst/a.txt"), "new a");
  EXPECT_EQ(test::read_file(shm.path() / "dst/sub/b.txt"), "b");
  EXPECT_EQ(test::read_file(shm.path() / "dst/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir / "src"));

  // One file reached under two names is never deleted.
  test::write_file(dir / "one.wav", "x");
  fs::create_symlink(dir / "one.wav", dir / "alias.wav");
  EXPECT_FALSE(move_path_merge(dir / "alias.wav", dir / "one.wav"));
  EXPECT_EQ(test::read_file(dir / "one.wav"), "x");

  EXPECT_EQ(move_with_retry(dir / "none", dir / "x").error().rfind("搬迁失败: ", 0), 0u);
}

}  // namespace
}  // namespace velto::media

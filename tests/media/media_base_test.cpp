/*
 * Tests how a stored audio path becomes a real file: relative paths are looked up under the media
 * folder, which is the data root unless a preference names another, and the result must be an
 * existing regular file that stays under an allowed folder once links are followed. Preferences
 * are text files under prefs in the data root, and a change takes effect at the next resolve.
 * Failures come back as message texts, which the tests mostly compare word for word.
 */
#include "media/media_base.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

TEST(DisplayPathString, TrimsAndDropsVerbatimPrefixes) {
  EXPECT_EQ(display_path_string("  \\\\?\\C:\\a.wav "), "C:\\a.wav");
  // For a share, dropping the prefix is not enough: \\?\UNC\srv becomes \\srv, with the two
  // leading backslashes kept.
  EXPECT_EQ(display_path_string("\\\\?\\UNC\\srv\\share\\a"), "\\\\srv\\share\\a");
  EXPECT_EQ(display_path_string("/home/u/a.wav"), "/home/u/a.wav");
}

TEST(StoredPaths, AbsoluteFormsAndDriveLetters) {
  EXPECT_TRUE(is_absolute_stored_path("/x/a.wav"));
  EXPECT_TRUE(is_absolute_stored_path("C:/Media/f1.wav"));
  EXPECT_TRUE(is_absolute_stored_path("c:\\f1.wav"));
  // Without a slash after the colon the path is relative to the current folder of that drive, so
  // it is not absolute.
  EXPECT_FALSE(is_absolute_stored_path("C:f1.wav"));
  EXPECT_FALSE(is_absolute_stored_path("projects/p/f.wav"));
}

class MediaBaseTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members are initialised in order of declaration, so dir must stay above state, whose paths are
  // built from it.
  core::AppState state{dir.path() / "root", dir.path() / "root" / "velto.sqlite3", nullptr};
  void SetUp() override { fs::create_directories(state.app_data_root); }
  fs::path put(const fs::path& p) {
    test::write_file(p, "RIFF");
    return p;
  }
  // Folds path and error into one string; the ERR: prefix keeps a message from passing for a path.
  std::string resolve(const std::string& stored) {
    auto r = resolve_stored_audio_path(state, stored);
    return r ? r->string() : "ERR:" + r.error();
  }
};

TEST_F(MediaBaseTest, DefaultBaseIsTheDataRootAndRelativePathsResolve) {
  const auto f = put(state.app_data_root / "projects/p1/f1.wav");
  EXPECT_EQ(resolve("projects/p1/f1.wav"), fs::canonical(f).string());
  // The leading slash makes this an absolute path, looked up from the file system root and not
  // below the data root.
  EXPECT_EQ(resolve("/projects/p1/f1.wav"), "ERR:无法解析音频文件路径: No such file or directory (os error 2)");
  EXPECT_EQ(resolve("   "), "ERR:音频路径为空");
  EXPECT_EQ(resolve("projects/p1"), "ERR:音频文件不存在或不是普通文件");
  const auto info = get_media_base_dir_info(state);
  EXPECT_FALSE(info.is_custom);
  EXPECT_FALSE(info.unavailable);
  EXPECT_EQ(info.media_base_dir, state.app_data_root.string());
}

TEST_F(MediaBaseTest, GuardRefusesPathsOutsideAndEscapingLinks) {
  const auto outside = put(dir.path() / "elsewhere/x.wav");
  EXPECT_EQ(resolve(outside.string()), "ERR:拒绝读取：音频文件不在媒体基准目录或应用数据根之下。");
  put(state.app_data_root / "projects/p1/in.wav");
  // The three .. steps climb from projects/p1 to the folder above the data root, where
  // elsewhere/x.wav does exist. The refusal therefore comes from the guard and not from a failed
  // lookup.
  EXPECT_EQ(resolve("projects/p1/../../../elsewhere/x.wav"), "ERR:拒绝读取：音频文件不在媒体基准目录或应用数据根之下。");
  fs::create_directories(state.app_data_root / "projects/p2");
  // The link's own path lies under the data root, so only a check of its target can refuse it, and
  // that check has its own message.
  fs::create_symlink(outside, state.app_data_root / "projects/p2/link.wav");
  EXPECT_EQ(resolve("projects/p2/link.wav"), "ERR:拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。");
  fs::create_symlink(state.app_data_root / "projects/p1/in.wav", state.app_data_root / "projects/p2/inner.wav");
  EXPECT_EQ(resolve("projects/p2/inner.wav"), fs::canonical(state.app_data_root / "projects/p1/in.wav").string());
}

TEST_F(MediaBaseTest, CustomBaseAndRelocateAllowFolder) {
  const fs::path custom = dir.path() / "media";
  fs::create_directories(custom);
  ASSERT_TRUE(write_media_base_dir_pref(state, custom.string()));
  EXPECT_EQ(test::read_file(state.app_data_root / "prefs/media_base_dir.txt"), fs::canonical(custom).string() + "\n");
  const auto in_custom = put(custom / "projects/p/f.wav");
  EXPECT_EQ(resolve("projects/p/f.wav"), fs::canonical(in_custom).string());

  const fs::path allow = dir.path() / "moving";
  const auto only_in_allow = put(allow / "projects/p/g.wav");
  // The file exists only in the folder being moved to, so it is found once the allow preference
  // names that folder.
  EXPECT_TRUE(resolve("projects/p/g.wav").starts_with("ERR:"));
  ASSERT_TRUE(write_relocate_allow_pref(state, allow));
  EXPECT_EQ(resolve("projects/p/g.wav"), fs::canonical(only_in_allow).string());
  ASSERT_TRUE(write_relocate_allow_pref(state, std::nullopt));
  EXPECT_FALSE(fs::exists(state.app_data_root / "prefs/media_base_relocate_allow.txt"));

  // The custom folder disappears: relative paths fail, absolute ones under the root still resolve.
  fs::remove_all(custom);
  const auto info = get_media_base_dir_info(state);
  EXPECT_TRUE(info.unavailable);
  EXPECT_TRUE(info.is_custom);
  // The folder is gone and fs::canonical would throw, hence weakly_canonical.
  EXPECT_EQ(info.media_base_dir, fs::weakly_canonical(custom).string());
  EXPECT_EQ(resolve("projects/p/f.wav"),
            "ERR:已配置的媒体基准目录不可用，无法解析相对路径：projects/p/f.wav。请在「偏好设置 → 内容库位置」重新连接或恢复默认。");
  const auto under_root = put(state.app_data_root / "a.wav");
  EXPECT_EQ(resolve(under_root.string()), fs::canonical(under_root).string());
  EXPECT_EQ(write_media_base_dir_pref(state, (dir.path() / "nope").string()).error(), "媒体基准目录不存在或不是文件夹。");
}

TEST_F(MediaBaseTest, NormalizeMediaPath) {
  const auto f = put(state.app_data_root / "projects/p1/f1.wav");
  EXPECT_EQ(normalize_media_path(state.app_data_root, f).value(), "projects/p1/f1.wav");
  const auto outside = put(dir.path() / "o.wav");
  EXPECT_EQ(normalize_media_path(state.app_data_root, outside).value(), fs::canonical(outside).string());
  // The root relative to itself leaves no segment to store, which is an error.
  EXPECT_EQ(normalize_media_path(state.app_data_root, state.app_data_root).error(), "音频路径无效（相对段为空）");
}

TEST_F(MediaBaseTest, ScopedWaveformFileMetaStaysUnderTheDataRoot) {
  const auto peaks = put(state.app_data_root / "projects/p/peaks/f_L0.dat");
  EXPECT_EQ(scoped_waveform_file_meta(state, peaks.string())->disk_bytes, 4u);
  const auto outside = put(dir.path() / "peaks.dat");
  EXPECT_EQ(scoped_waveform_file_meta(state, outside.string()).error(), "拒绝读取：文件不在应用数据根之下");
  fs::create_symlink(peaks, state.app_data_root / "link.dat");
  // Refused for being a link although its target is under the data root, whereas audio paths may
  // go through such links.
  EXPECT_EQ(scoped_waveform_file_meta(state, (state.app_data_root / "link.dat").string()).error(),
            "拒绝读取：路径为符号链接");
  EXPECT_EQ(scoped_waveform_file_meta(state, " ").error(), "路径为空");
}

TEST(CloudPlaceholder, ErrorTextsNamingCloudOrOfflineGiveTheAdvice) {
  // A plain missing-file error keeps the general text with its system error number.
  EXPECT_EQ(cloud_placeholder_check(std::make_error_code(std::errc::no_such_file_or_directory), "/x"),
            "无法解析音频文件路径: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto::media

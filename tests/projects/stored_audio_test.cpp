/*
 * Checks how a stored audio path becomes a real file, and how a file becomes the form that is
 * stored. Resolving accepts a relative or absolute path, follows links, and lets the result
 * through if it lies in a permitted folder: the data root, a configured media base or a relocation
 * folder. Each refusal has its own message, returned as an error value. Storing goes the other way
 * and makes a path relative where it lies under the base.
 */
#include "media/media_base.h"

#include "fixture.h"

#include <gtest/gtest.h>

using namespace velto;
using velto::testing::DataRoot;
using velto::testing::TempDir;
namespace fs = std::filesystem;

TEST(StoredAudio, DisplayForm) {
  // Windows marks long paths with the prefix \\?\, which is dropped for display along with outer
  // blanks. The UNC form has to get its two leading backslashes back, or the server name would
  // read as a plain folder.
  EXPECT_EQ(media::display_path_string("  \\\\?\\C:\\a.wav "), "C:\\a.wav");
  EXPECT_EQ(media::display_path_string("\\\\?\\UNC\\srv\\share\\a"), "\\\\srv\\share\\a");
  EXPECT_EQ(media::display_path_string("projects/p/f.wav"), "projects/p/f.wav");
}

TEST(StoredAudio, ResolvesInsideTheManagedFoldersOnly) {
  DataRoot root;
  const auto& st = root.state();
  const auto inside = root.root() / "projects" / "p1" / "f1.wav";
  fs::create_directories(inside.parent_path());
  std::ofstream(inside) << "x";
  TempDir outside_dir;
  const auto outside = outside_dir.path() / "o.wav";
  std::ofstream(outside) << "x";

  // The relative and the absolute spelling lead to the same canonical path.
  EXPECT_EQ(media::resolve_stored_audio_path(st, "projects/p1/f1.wav"), fs::canonical(inside));
  EXPECT_EQ(media::resolve_stored_audio_path(st, inside.string()), fs::canonical(inside));
  EXPECT_EQ(media::resolve_stored_audio_path(st, "  \u3000"), std::unexpected(std::string("音频路径为空")));
  EXPECT_EQ(media::resolve_stored_audio_path(st, outside.string()),
            std::unexpected(std::string("拒绝读取：音频文件不在媒体基准目录或应用数据根之下。")));
  // Containment is judged after the ".." steps are resolved. From projects, three of them climb to
  // two levels above the root, although the text begins with a permitted folder.
  EXPECT_EQ(media::resolve_stored_audio_path(st, "projects/../../../" + outside_dir.path().filename().string() + "/o.wav"),
            std::unexpected(std::string("拒绝读取：音频文件不在媒体基准目录或应用数据根之下。")));
  // The folder lies in a permitted place and does exist, so it passes those checks and fails on
  // not being a regular file.
  EXPECT_EQ(media::resolve_stored_audio_path(st, "projects/p1"),
            std::unexpected(std::string("音频文件不存在或不是普通文件")));
  auto missing = media::resolve_stored_audio_path(st, "projects/p1/none.wav");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("无法解析音频文件路径: ")) << missing.error();

  const auto link_out = root.root() / "projects" / "p1" / "link-out.wav";
  // The link's own location is permitted, so it is the target that decides, and this case has a
  // separate message.
  fs::create_symlink(outside, link_out);
  EXPECT_EQ(media::resolve_stored_audio_path(st, "projects/p1/link-out.wav"),
            std::unexpected(std::string("拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。")));
  const auto link_in = root.root() / "projects" / "p1" / "link-in.wav";
  fs::create_symlink(inside, link_in);
  // A link whose target stays inside is accepted, and the result is the target's path, not the
  // link's.
  EXPECT_EQ(media::resolve_stored_audio_path(st, "projects/p1/link-in.wav"), fs::canonical(inside));
}

TEST(StoredAudio, CustomBaseAndRelocationFolder) {
  DataRoot root;
  TempDir base;
  fs::create_directories(root.root() / "prefs");
  // The blanks and the newline around the folder name must be trimmed, or the path would not
  // exist.
  std::ofstream(root.root() / "prefs" / "media_base_dir.txt") << "  " << base.path().string() << "\n";
  const auto in_base = base.path() / "projects" / "p" / "f.wav";
  fs::create_directories(in_base.parent_path());
  std::ofstream(in_base) << "x";
  EXPECT_EQ(media::resolve_stored_audio_path(root.state(), "projects/p/f.wav"), fs::canonical(in_base));

  TempDir allow;
  const auto in_allow = allow.path() / "projects" / "p" / "g.wav";
  fs::create_directories(in_allow.parent_path());
  std::ofstream(in_allow) << "x";
  // This setting is written after the first lookup on the same state, so the next lookup has to
  // pick it up. The file g.wav exists just in the relocation folder, which shows that it is
  // searched when the base lacks the file.
  std::ofstream(root.root() / "prefs" / "media_base_relocate_allow.txt") << allow.path().string() << "\n";
  EXPECT_EQ(media::resolve_stored_audio_path(root.state(), "projects/p/g.wav"), fs::canonical(in_allow));

  // With the configured base gone, a relative path gets an error that names the base as the cause,
  // not the general one for a missing file.
  fs::remove_all(base.path());
  auto gone = media::resolve_stored_audio_path(root.state(), "projects/p/f.wav");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("已配置的媒体基准目录不可用，无法解析相对路径：projects/p/f.wav。")) << gone.error();
}

TEST(StoredAudio, NormalizedStoredForm) {
  TempDir base;
  const auto f = base.path() / "projects" / "p1" / "f1.wav";
  fs::create_directories(f.parent_path());
  std::ofstream(f) << "x";
  // Stored paths under the base use forward slashes and leave the base out, so they still hold
  // when the base is moved.
  EXPECT_EQ(media::normalize_media_path(base.path(), f), "projects/p1/f1.wav");
  // The base itself would give an empty relative path, which could not be resolved later, so it is
  // refused.
  EXPECT_EQ(media::normalize_media_path(base.path(), base.path()),
            std::unexpected(std::string("音频路径无效（相对段为空）")));
  TempDir other;
  const auto g = other.path() / "g.wav";
  std::ofstream(g) << "x";
  // A file outside the base has no relative form and is stored as its canonical absolute path.
  EXPECT_EQ(media::normalize_media_path(base.path(), g), fs::canonical(g).string());
}

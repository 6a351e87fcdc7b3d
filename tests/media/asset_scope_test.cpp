/*
 * Checks what a core::AssetScope allows after single files and folders are offered to it, after
 * the pass over stored recordings, and after a change of media folder. The fixture builds on the
 * data-root fixture, and the rows it adds with add_file are what the pass and the empty-library
 * rule look at. Results are read back through has_file and directories, and for the pass also from
 * its line in logs/desktop.log.
 */
#include "media/asset_scope.h"

#include "media/media_base.h"
#include "media/media_base_change.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

TEST(AssetScopeAllow, OnlyExistingFilesAndFoldersInCanonicalForm) {
  test::TempDir dir;
  test::write_file(dir / "media" / "a.wav", "x");
  fs::create_symlink(dir / "media" / "a.wav", dir / "link.wav");
  core::AssetScope scope;
  // The link itself is offered, and the scope then answers for the canonical path of its target.
  EXPECT_TRUE(asset_scope_allow_file(scope, dir / "link.wav"));
  EXPECT_TRUE(scope.has_file(fs::canonical(dir / "media" / "a.wav")));
  EXPECT_FALSE(asset_scope_allow_file(scope, dir / "missing.wav"));
  EXPECT_FALSE(asset_scope_allow_file(scope, dir / "media"));
  EXPECT_FALSE(asset_scope_allow_dir(scope, dir / "media" / "a.wav"));
  EXPECT_TRUE(asset_scope_allow_dir(scope, dir / "media" / ".." / "media"));
  // One entry is the whole list: the .. form was collapsed to the canonical folder, and the
  // refused file left nothing behind.
  EXPECT_EQ(scope.directories(), std::vector<fs::path>{fs::canonical(dir / "media")});
}

class StoredAudioScope : public test::DataRootTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    DataRootTest::SetUp();
    add_project("p1");
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
};

TEST_F(StoredAudioScope, StartUpPassAllowsOnlyGuardedRecordings) {
  core::AssetScope scope;
  // fs::canonical throws on a path that does not exist, so the expected folder is the canonical
  // data root with projects appended afterwards.
  ASSERT_TRUE(asset_scope_allow_stored_audio(scope, state).has_value());
  // The projects folder only (recordings and peaks), also before it exists.
  EXPECT_EQ(scope.directories(), std::vector<fs::path>{fs::canonical(state.app_data_root) / "projects"});
  EXPECT_NE(test::read_file(state.app_data_root / "logs/desktop.log")
                .find("INFO asset_scope_ok root=" + state.app_data_root.string() + " media_files=0"),
            std::string::npos);

  test::write_file(state.app_data_root / "projects/p1/f1.wav", "x");
  test::write_file(dir / "outside" / "f2.wav", "x");
  add_file({.id = "f1", .project_id = "p1", .name = "in", .file_type = "paired", .audio_path = "projects/p1/f1.wav"});
  add_file({.id = "f2", .project_id = "p1", .name = "out", .file_type = "paired",
            .audio_path = (dir / "outside" / "f2.wav").string()});
  add_file({.id = "f3", .project_id = "p1", .name = "blank", .file_type = "paired", .audio_path = "   "});
  core::AssetScope fresh;
  ASSERT_TRUE(asset_scope_allow_stored_audio(fresh, state).has_value());
  EXPECT_TRUE(fresh.has_file(fs::canonical(state.app_data_root / "projects/p1/f1.wav")));
  EXPECT_FALSE(fresh.has_file(fs::canonical(dir / "outside" / "f2.wav")));
  // Of three rows only f1 counts: f2 exists on disk but lies outside the data root, and f3 has a
  // blank path. The earlier pass logged 0, so this text comes from the second one.
  EXPECT_NE(test::read_file(state.app_data_root / "logs/desktop.log").find("media_files=1"), std::string::npos);
}

TEST_F(StoredAudioScope, MediaFolderChangesOnlyWhileTheLibraryIsEmpty) {
  core::AssetScope scope;
  fs::create_directories(dir / "media" / "projects");
  test::write_file(dir / "media" / "x.wav", "x");
  EXPECT_EQ(set_media_base_dir_pref(state, (dir / "nope").string(), &scope).error(), "媒体基准目录不存在或不是文件夹。");

  const auto info = set_media_base_dir_pref(state, (dir / "media").string(), &scope).value();
  EXPECT_EQ(info.media_base_dir, fs::canonical(dir / "media").string());
  EXPECT_TRUE(info.is_custom);
  EXPECT_FALSE(info.unavailable);
  EXPECT_EQ(media_base_dir(state).value(), fs::canonical(dir / "media"));
  // Only the media tree joins the scope, not the rest of the chosen folder.
  EXPECT_EQ(scope.directories(), std::vector<fs::path>{fs::canonical(dir / "media") / "projects"});

  add_file({.id = "f1", .project_id = "p1", .name = "a", .file_type = "paired", .audio_path = "projects/p1/a.wav"});
  add_file({.id = "f2", .project_id = "p1", .name = "b", .file_type = "paired", .audio_path = "projects/p1/b.wav"});
  // An ASCII space and an ideographic space together still count as blank, so three rows give a
  // fileCount of 2.
  add_file({.id = "f3", .project_id = "p1", .name = "c", .file_type = "paired", .audio_path = " \u3000"});
  const auto summary = get_media_base_managed_summary(state).value();
  EXPECT_EQ(to_compact(to_json(summary)), R"({"fileCount":2,"projectCount":1,"needsRelocate":true})");
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(set_media_base_dir_pref(state, path, &scope).error(), "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  }

  auto c = conn();
  db::execute(*c, "DELETE FROM files");
  // Whitespace means no chosen folder, which brings back the data root. It is accepted now because
  // the rows are gone, and the null scope shows that updating one is optional.
  const auto back = set_media_base_dir_pref(state, std::string("  "), nullptr).value();
  EXPECT_FALSE(back.is_custom);
  EXPECT_EQ(back.media_base_dir, state.app_data_root.string());
}

}  // namespace
}  // namespace velto::media

#include "media/asset_scope.h"

#include "media/media_base.h"
#include "media/media_base_change.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::media {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, FoldersFilesAndPrivatePlaces) {
  test::TempDir dir;
  const fs::path root = dir / "root";
  for (const char* f : {"projects/p/a.wav", "projects/p/peaks/a_L0.dat", "secrets/key", "logs/desktop.log",
                        "prefs/x.txt", "velto.sqlite3", "velto.sqlite3-wal", "elsewhere/b.wav", "elsewhere/c.wav"}) {
    test::write_file(root / f, "x");
  }
  test::write_file(dir / "outside.wav", "x");
  fs::create_symlink(dir / "outside.wav", root / "projects/p/escape.wav");
  fs::create_symlink(root / "secrets/key", root / "projects/p/key.wav");

  AssetScope scope({root});
  EXPECT_FALSE(scope.allows(root / "projects/p/a.wav"));
  ASSERT_TRUE(scope.allow_dir(root));
  EXPECT_TRUE(scope.allows(root / "projects/p/a.wav"));
  EXPECT_TRUE(scope.allows(root / "projects/p/peaks/a_L0.dat"));
  EXPECT_TRUE(scope.allows(root / "projects/p/../p/a.wav"));
  for (const char* f : {"secrets/key", "logs/desktop.log", "prefs/x.txt", "velto.sqlite3", "velto.sqlite3-wal",
                        "projects/p/escape.wav", "projects/p/key.wav", "projects/p", "projects/p/none.wav"}) {
    EXPECT_FALSE(scope.allows(root / f)) << f;
  }
  EXPECT_FALSE(scope.allows(dir / "outside.wav"));
  EXPECT_TRUE(scope.allow_file(dir / "outside.wav"));
  EXPECT_TRUE(scope.allows(dir / "outside.wav"));
  EXPECT_FALSE(scope.allow_file(dir / "missing.wav"));
  EXPECT_FALSE(scope.allow_file(dir.path()));
  EXPECT_FALSE(scope.allow_dir(dir / "outside.wav"));
  EXPECT_EQ(scope.file_count(), 1u);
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
  AssetScope scope({state.app_data_root});
  ASSERT_TRUE(asset_scope_allow_stored_audio(scope, state).has_value());
  EXPECT_NE(test::read_file(state.app_data_root / "logs/desktop.log")
                .find("INFO asset_scope_ok root=" + state.app_data_root.string() + " media_files=0"),
            std::string::npos);

  test::write_file(state.app_data_root / "projects/p1/f1.wav", "x");
  test::write_file(dir / "outside" / "f2.wav", "x");
  add_file({.id = "f1", .project_id = "p1", .name = "in", .file_type = "paired", .audio_path = "projects/p1/f1.wav"});
  add_file({.id = "f2", .project_id = "p1", .name = "out", .file_type = "paired",
            .audio_path = (dir / "outside" / "f2.wav").string()});
  add_file({.id = "f3", .project_id = "p1", .name = "blank", .file_type = "paired", .audio_path = "   "});
  AssetScope fresh({state.app_data_root});
  ASSERT_TRUE(asset_scope_allow_stored_audio(fresh, state).has_value());
  EXPECT_TRUE(fresh.allows(state.app_data_root / "projects/p1/f1.wav"));
  EXPECT_FALSE(fresh.allows(dir / "outside" / "f2.wav"));
  EXPECT_NE(test::read_file(state.app_data_root / "logs/desktop.log").find("media_files=1"), std::string::npos);
}

TEST_F(StoredAudioScope, MediaFolderChangesOnlyWhileTheLibraryIsEmpty) {
  AssetScope scope({state.app_data_root});
  fs::create_directories(dir / "media");
  test::write_file(dir / "media" / "x.wav", "x");
  EXPECT_EQ(set_media_base_dir_pref(state, (dir / "nope").string(), &scope).error(), "媒体基准目录不存在或不是文件夹。");

  const auto info = set_media_base_dir_pref(state, (dir / "media").string(), &scope).value();
  EXPECT_EQ(info.media_base_dir, fs::canonical(dir / "media").string());
  EXPECT_TRUE(info.is_custom);
  EXPECT_FALSE(info.unavailable);
  EXPECT_EQ(media_base_dir(state).value(), fs::canonical(dir / "media"));
  EXPECT_TRUE(scope.allows(dir / "media" / "x.wav"));

  add_file({.id = "f1", .project_id = "p1", .name = "a", .file_type = "paired", .audio_path = "projects/p1/a.wav"});
  add_file({.id = "f2", .project_id = "p1", .name = "b", .file_type = "paired", .audio_path = "projects/p1/b.wav"});
  add_file({.id = "f3", .project_id = "p1", .name = "c", .file_type = "paired", .audio_path = " \u3000"});
  const auto summary = get_media_base_managed_summary(state).value();
  EXPECT_EQ(to_compact(to_json(summary)), R"({"fileCount":2,"projectCount":1,"needsRelocate":true})");
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(set_media_base_dir_pref(state, path, &scope).error(), "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  }

  auto c = conn();
  db::execute(*c, "DELETE FROM files");
  const auto back = set_media_base_dir_pref(state, std::string("  "), nullptr).value();
  EXPECT_FALSE(back.is_custom);
  EXPECT_EQ(back.media_base_dir, state.app_data_root.string());
}

}  // namespace
}  // namespace velto::media

// Measuring the project cache and removing orphaned peaks sets and project
// folders, on a real data root with links and a link loop.
#include "projects/peaks_gc.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace velto::projects {
namespace {

namespace fs = std::filesystem;

std::uint64_t file_bytes_below(const fs::path& p) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p)) {
    if (e.is_regular_file() && !e.is_symlink()) n += e.file_size();
  }
  return n;
}

class PeaksGc : public test::DataRootTest {
 protected:
  fs::path projects() const { return state.app_data_root / "projects"; }
  fs::path peaks() const { return projects() / "p1/peaks"; }
};

TEST_F(PeaksGc, OrphansAreCountedThenRemoved) {
  add_project("p1");
  add_file({.id = "f1", .project_id = "p1", .name = "a"});
  test::write_file(peaks() / "f1_L0.dat", std::string(100, 'a'));
  test::write_file(peaks() / "f1.meta.json", std::string(10, 'm'));
  test::write_file(peaks() / "x_L0.dat", std::string(7, 'x'));                 // stray level of a gone file
  test::write_file(peaks() / "gone.generating.lock", std::string(3, 'l'));     // a lone lock of a gone file
  test::write_file(peaks() / "f1.generating.lock", "");                         // a file that exists: kept
  test::write_file(peaks() / "x_L1.dat.tmp", std::string(1000, 't'));          // temporary: no set
  test::write_file(peaks() / "x.peaks-remux.wav", std::string(1000, 'r'));      // remux leftover: no set
  test::write_file(peaks() / "sub/y_L0.dat", std::string(1000, 's'));           // folder: no set
  test::write_file(projects() / "zzz/peaks/q_L3.dat", std::string(50, 'z'));
  test::write_file(projects() / "zzz/a.wav", std::string(25, 'w'));
  // A loop of links inside an orphaned folder, and an orphaned folder that is a link.
  test::write_file(projects() / "loop/inner/f.dat", std::string(5, 'f'));
  fs::create_directory_symlink(projects() / "loop", projects() / "loop/inner/back");
  test::write_file(dir / "elsewhere/e.wav", std::string(11, 'e'));
  fs::create_directory_symlink(dir / "elsewhere", projects() / "lnk");
  test::write_file(projects() / "stray.txt", "not a folder");

  const std::uint64_t zzz = file_bytes_below(projects() / "zzz");
  const auto info = waveform_peaks_cache_info(state).value();
  EXPECT_EQ(info.projects_root, projects().string());
  EXPECT_EQ(info.orphan_file_sets, 2u);
  EXPECT_EQ(info.orphan_project_dirs, 3u);
  EXPECT_EQ(info.orphan_bytes, 7u + 3u + zzz + 5u + 11u);
  EXPECT_EQ(info.total_bytes, info.orphan_bytes + 110u);
  EXPECT_EQ(path_size_bytes(projects() / "loop"), 5u);

  const auto r = clear_orphan_waveform_peaks_cache(state).value();
  EXPECT_EQ(r.gc.removed_file_sets, 2u);
  EXPECT_EQ(r.gc.removed_project_dirs, 2u);
  EXPECT_EQ(r.gc.freed_bytes, 7u + 3u + zzz + 5u);
  EXPECT_FALSE(fs::exists(peaks() / "x_L0.dat"));
  EXPECT_FALSE(fs::exists(peaks() / "gone.generating.lock"));
  EXPECT_FALSE(fs::exists(projects() / "zzz"));
  EXPECT_FALSE(fs::exists(projects() / "loop"));
  for (const char* kept : {"f1_L0.dat", "f1.meta.json", "f1.generating.lock", "x_L1.dat.tmp", "x.peaks-remux.wav", "sub/y_L0.dat"}) {
    EXPECT_TRUE(fs::exists(peaks() / kept)) << kept;
  }
  // The link is refused by the folder removal: still reported, its target untouched.
  EXPECT_TRUE(fs::exists(dir / "elsewhere/e.wav"));
  EXPECT_EQ(r.cache.orphan_project_dirs, 1u);
  EXPECT_EQ(r.cache.orphan_bytes, 11u);
  EXPECT_EQ(r.cache.total_bytes, 110u + 11u);

  const auto nothing = clear_orphan_waveform_peaks_cache(state).value();
  EXPECT_EQ(nothing.gc.removed_file_sets, 0u);
  EXPECT_EQ(nothing.gc.removed_project_dirs, 0u);
  EXPECT_EQ(nothing.gc.freed_bytes, 0u);
}

TEST_F(PeaksGc, BothFoldersOfAProjectMovedToACustomBaseAreExamined) {
  add_project("p1");
  fs::create_directories(dir / "media");
  test::write_file(state.app_data_root / "prefs/media_base_dir.txt", (dir / "media").string() + "\n");
  test::write_file(dir / "media/projects/p1/peaks/a_L0.dat", "12345");
  test::write_file(peaks() / "b.meta.json", "123");
  const auto dirs = peaks_candidate_project_dirs(state, "p1");
  ASSERT_EQ(dirs.size(), 2u);
  const auto info = waveform_peaks_cache_info(state).value();
  EXPECT_EQ(info.orphan_file_sets, 2u);  // a project without files: every set is orphaned
  EXPECT_EQ(info.total_bytes, 8u);
  EXPECT_EQ(clear_orphan_waveform_peaks_cache(state).value().gc.freed_bytes, 8u);

  // An empty database: every project folder is orphaned.
  auto c = conn();
  db::execute(*c, "DELETE FROM projects");
  EXPECT_EQ(waveform_peaks_cache_info(state).value().orphan_project_dirs, 1u);
}

}  // namespace
}  // namespace velto::projects

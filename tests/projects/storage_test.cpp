// Project storage folders: the folder guard of project removal, the naming
// and undo of copies and moves.
#include "fixture.h"
#include "projects/storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace velto::projects {
namespace {

namespace fs = std::filesystem;
using velto::testing::DataRoot;
using velto::testing::TempDir;

// The stream is a temporary, so the file is flushed and closed before the function returns and can
// be copied or moved at once.
void write_bytes(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

// With the error code overload a folder that does not exist gives an empty set instead of an
// exception. The set also makes comparisons independent of the order in which the file system
// lists entries.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

TEST(RemoveProjectDir, RefusesWhatIsNotARealFolderUnderProjects) {
  TempDir t;
  const fs::path root = t.path() / "root";
  fs::create_directories(root / "projects" / "p" / "peaks");
  fs::create_directories(t.path() / "other");
  fs::create_directories(root / "sibling");
  // The link lies under projects but points outside the root, so a guard that looked at the name
  // alone would let it through.
  fs::create_directory_symlink(t.path() / "other", root / "projects" / "linked");
  struct Case {
    std::string id;
    std::optional<std::string> error;
  } cases[] = {
      {"missing", std::nullopt},
      {"", "拒绝删除：项目目录路径无效。"},
      {".", "拒绝删除：项目目录路径无效。"},
      {"..", "拒绝删除：项目目录路径无效。"},
      {"../../other", "拒绝删除：项目目录不在应用数据根之下。"},
      {"../sibling", "拒绝删除：项目目录不在 projects/ 之下。"},
      {"linked", "拒绝删除：项目目录为符号链接，请先移除链接。"},
      {"p", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = remove_project_dir(root, c.id);
    if (c.error) {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error(), *c.error) << c.id;
    } else {
      EXPECT_TRUE(r) << c.id << ": " << r.error();
    }
  }
  // Just the real project folder may be gone. The link and the folder it points to must both
  // survive the refusals.
  EXPECT_FALSE(fs::exists(root / "projects" / "p"));
  EXPECT_TRUE(fs::is_directory(t.path() / "other"));
  EXPECT_TRUE(fs::is_directory(root / "sibling"));
  EXPECT_TRUE(fs::is_symlink(root / "projects" / "linked"));
}

// GoogleTest builds a new fixture object for each test, so each starts with its own data root.
class Storage : public ::testing::Test {
 protected:
  fs::path dir(const std::string& project) const { return root.root() / "projects" / project; }
  DataRoot root;
};

TEST_F(Storage, CopyNamesTheRecordingAfterTheNewIdKeepingItsExtension) {
  struct Case {
    std::string source, copy;
  } cases[] = {{"clip", "n1.dat"}, {"talk.M4A", "n2.M4A"}, {"a.b.wav", "n3.wav"}};
  // A suffix is kept as spelled, including capitals, and a name without one gets .dat. Of
  // "a.b.wav" just the last part counts, which gives n3.wav.
  int n = 0;
  for (const auto& c : cases) {
    write_bytes(dir("p") / c.source, "audio");
    const std::string id = "n" + std::to_string(++n);
    auto placed = copy_file_storage(root.state(), "f", id, "p", "q", "projects/p/" + c.source);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->audio_path, "projects/q/" + c.copy);
    EXPECT_TRUE(fs::is_regular_file(dir("q") / c.copy)) << c.copy;
  }
  // A recording outside the project's folders stays where it is.
  write_bytes(dir("other") / "x.wav", "audio");
  auto outside = copy_file_storage(root.state(), "f", "n9", "p", "q", std::string("projects/other/x.wav"));
  ASSERT_TRUE(outside);
  // The call succeeds with no audio path. A caller must treat that as "the recording was not
  // copied" rather than as a failure.
  EXPECT_FALSE(outside->audio_path);
  EXPECT_FALSE(fs::exists(dir("q") / "n9.wav"));
}

TEST_F(Storage, MoveKeepsTheNameUnlessAnotherRecordingHoldsIt) {
  write_bytes(dir("p") / "interview.wav", "mine");
  write_bytes(dir("q") / "interview.wav", "theirs");
  auto placed = move_file_storage(root.state(), "f", "p", "q", std::string("projects/p/interview.wav"));
  ASSERT_TRUE(placed) << placed.error();
  // The number goes between stem and extension, so the file type stays recognisable and the
  // recording already there is not overwritten.
  EXPECT_EQ(placed->audio_path, "projects/q/interview (2).wav");
  EXPECT_EQ(names_in(dir("q")), (std::set<std::string>{"interview.wav", "interview (2).wav"}));

  // The value returned by the move is what the undo works from. The recording gets back its old
  // name, without the number it took on in the other folder.
  ASSERT_TRUE(undo_file_storage(*placed));
  EXPECT_EQ(names_in(dir("p")), std::set<std::string>{"interview.wav"});
  EXPECT_EQ(names_in(dir("q")), std::set<std::string>{"interview.wav"});
}

// Level 1 cannot land, so the move has to fail as a whole: the recording and level 0 must be found
// in the old project and leave nothing behind in the new one.
TEST_F(Storage, AMoveThatFailsPartWayPutsBackWhatItMoved) {
  write_bytes(dir("p") / "f.wav", "audio");
  write_bytes(dir("p") / "peaks" / "f_L0.dat", "l0");
  write_bytes(dir("p") / "peaks" / "f_L1.dat", "l1");
  // A non-empty folder where level 1 should land cannot be replaced.
  write_bytes(dir("q") / "peaks" / "f_L1.dat" / "blocker", "x");

  auto placed = move_file_storage(root.state(), "f", "p", "q", std::string("projects/p/f.wav"));
  ASSERT_FALSE(placed);
  // Just the start of the message is compared, because the text after it describes the system's
  // error.
  EXPECT_TRUE(placed.error().starts_with("搬迁 peaks L1 失败: ")) << placed.error();
  EXPECT_EQ(names_in(dir("p") / "peaks"), (std::set<std::string>{"f_L0.dat", "f_L1.dat"}));
  EXPECT_EQ(names_in(dir("p")), (std::set<std::string>{"f.wav", "peaks"}));
  EXPECT_EQ(names_in(dir("q") / "peaks"), std::set<std::string>{"f_L1.dat"});
}

TEST_F(Storage, UndoReportsWhatCouldNotBePutBack) {
  write_bytes(dir("p") / "f.wav", "audio");
  auto placed = move_file_storage(root.state(), "f", "p", "q", std::string("projects/p/f.wav"));
  ASSERT_TRUE(placed) << placed.error();
  // Something now sits where the recording came from.
  write_bytes(dir("p") / "f.wav", "newcomer");
  auto undone = undo_file_storage(*placed);
  ASSERT_FALSE(undone);
  // The message names the place the file should have gone back to, in resolved form. The folder is
  // made canonical here so that a temporary directory reached through a link still matches.
  EXPECT_TRUE(undone.error().starts_with("搬回 " + (fs::canonical(dir("p")) / "f.wav").string() + " 失败: "))
      << undone.error();
  // A failed undo leaves the recording where the move had put it, so its audio is not lost.
  EXPECT_TRUE(fs::exists(dir("q") / "f.wav"));
}

}  // namespace
}  // namespace velto::projects


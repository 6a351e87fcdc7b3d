// The start-up settling of imports that were killed: the note of a killed
// import goes with everything it left, a temporary copy of the note from a
// kill while it was written included.
#include "bundles/bundle_support.h"
#include "bundles/import_journal.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velto::test {
namespace {

namespace fs = std::filesystem;

TEST(ImportJournal, SettlingAKilledImportLeavesNoNoteBehind) {
  testing::DataRoot root;
  const fs::path dir = root.root() / "import-journal";
  fs::create_directories(dir);
  // What a process killed while rewriting its removals note leaves.
  std::ofstream(dir / "p.lock").put('\n');
  std::ofstream(dir / "p.removals.json") << "[]";
  std::ofstream(dir / ".p.removals.json.0b7c6f1e-1111-4222-8333-944445555666.tmp") << "[{\"file_id\":";
  // Another project's running import keeps its files: it holds its lock.
  auto running = bundles::ImportJournal::begin(root.state(), "q");
  ASSERT_TRUE(running) << running.error();
  std::ofstream(dir / ".q.removals.json.0b7c6f1e-1111-4222-8333-944445555667.tmp") << "[";

  bundles::settle_import_journals(root.state());

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".q.removals.json.0b7c6f1e-1111-4222-8333-944445555667.tmp", "q.lock"}));
}

}  // namespace
}  // namespace velto::test

/*
 * Checks how the data folder is chosen, first by what a nested folder holds and then by the
 * environment. The first test changes one directory tree step by step, so each expectation depends
 * on the steps before it.
 */
#include "core/app_state.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velto::core {
namespace {

namespace fs = std::filesystem;

TEST(ResolveAppDataRoot, NestedFolderOnlyWhenItAlreadyHoldsData) {
  test::TempDir dir;
  const fs::path base = dir.path() / kAppIdentifier;
  const fs::path nested = base / kAppIdentifier;
  EXPECT_EQ(resolve_app_data_root(base), base);  // nothing there yet

  fs::create_directories(nested / "velto.sqlite3");  // a folder of that name is not data
  EXPECT_EQ(resolve_app_data_root(base), base);

  fs::create_directories(nested / "logs");  // an empty logs folder is
  EXPECT_EQ(resolve_app_data_root(base), nested);

  // Clears both earlier entries, so that the database file alone decides the next check, even
  // though it is empty.
  fs::remove_all(nested);
  test::write_file(nested / "velto.sqlite3", "");
  EXPECT_EQ(resolve_app_data_root(base), nested);
}

TEST(ShellAppDataDir, FollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because a later setenv() may invalidate the pointer from getenv(); `saved` is used
  // afterwards only to tell set from unset.
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("XDG_DATA_HOME", "/tmp/x-data", 1);
  EXPECT_EQ(*shell_app_data_dir(), fs::path("/tmp/x-data") / kAppIdentifier);
  ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);  // the XDG rule: only absolute paths count
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(*shell_app_data_dir(), fs::path("/home/someone/.local/share") / kAppIdentifier);
  if (saved != nullptr) {
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace velto::core

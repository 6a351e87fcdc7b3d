/*
 * Checks how a file name is split into stem and extension, and how a free name is found by
 * numbering the stem. The naming tests run against a migrated database whose files table holds the
 * names already taken.
 */
#include "core/schema.h"
#include "core/unique_name.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velto::core {
namespace {

TEST(SplitNameExtension, FollowsPathExtensionRules) {
  // A leading dot makes the whole name the stem, even with another dot later on. Otherwise the
  // last dot starts the extension, and may be all of it, as in "notes.".
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"report.docx", {"report", ".docx"}}, {"archive.tar.gz", {"archive.tar", ".gz"}},
      {"notes.", {"notes", "."}},           {".env", {".env", ""}},
      {".config.json", {".config.json", ""}}, {"README", {"README", ""}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(split_name_extension(in), out) << in;
}

class UniqueNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    migrate_database(conn, {dir.path() / "velto.sqlite3", nullptr});
    conn.exec("INSERT INTO projects (id,name,created_at_ms,updated_at_ms) VALUES ('p','P',1,1)");
  }
  void add(const std::string& id, const std::string& name) {
    db::execute(conn, "INSERT INTO files (id,project_id,name,file_type,created_at_ms,updated_at_ms) VALUES (?1,'p',?2,'text',1,1)",
                id, name);
  }
  // Folds both outcomes into one string, errors marked by "ERR:". exclude is the id of a file
  // whose own name counts as free.
  std::string unique(const std::string& name, std::optional<std::string> exclude = std::nullopt) {
    auto r = unique_file_name(conn, name, exclude);
    return r ? *r : "ERR:" + r.error();
  }
  test::TempDir dir;
  db::Connection conn = db::Connection::open(dir.path() / "velto.sqlite3");
};

TEST_F(UniqueNameTest, ProposesFirstFreeNumberedName) {
  EXPECT_EQ(unique("a.txt"), "a.txt");
  EXPECT_EQ(unique("  a.txt "), "a.txt");
  add("1", "a.txt");
  add("2", "a (2).txt");
  EXPECT_EQ(unique("a.txt"), "a (3).txt");
  // An existing number is not counted up: "a (2)" is simply the stem.
  EXPECT_EQ(unique("a (2).txt"), "a (2) (2).txt");
  add("3", ".env");
  add("4", "archive.tar.gz");
  add("5", "README");
  add("6", "notes.");
  add("7", "Interview.txt");
  EXPECT_EQ(unique(".env"), ".env (2)");
  EXPECT_EQ(unique("archive.tar.gz"), "archive.tar (2).gz");
  EXPECT_EQ(unique("README"), "README (2)");
  EXPECT_EQ(unique("notes."), "notes (2).");
  EXPECT_EQ(unique("interview.txt"), "interview.txt");
  EXPECT_EQ(unique("a.txt", std::string("1")), "a.txt");
  EXPECT_EQ(unique("   "), "ERR:文件名不能为空。");
}

TEST_F(UniqueNameTest, GivesUpAfterNineThousandNineHundredNinetyNine) {
  add("0", "x");
  // A single transaction spares 9998 separate commits. With x and x (2) to x (9999) taken, no
  // number is left to try.
  db::Transaction tx(conn);
  for (int n = 2; n <= 9999; ++n) add("n" + std::to_string(n), "x (" + std::to_string(n) + ")");
  tx.commit();
  EXPECT_EQ(unique("x"), "ERR:无法生成不冲突的文件名。");
}

}  // namespace
}  // namespace velto::core

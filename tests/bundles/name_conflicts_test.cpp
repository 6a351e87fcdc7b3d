// File-name clashes: the proposed free names against a real library, and
// the check of the user's answers.
#include "bundles/bundle_support.h"
#include "bundles/name_conflicts.h"

#include <gtest/gtest.h>

namespace velto::test {
namespace {

using bundles::BundleFileNameConflict;
using bundles::BundleFileNameResolution;

TEST(NameConflicts, SuggestionsNeverRepeatAndComeFromTheOriginalStem) {
  testing::DataRoot root;
  root.add_project("p");
  // The library holds "a.wav" and "a (3).wav", so both the plain name and one number in the middle
  // of the sequence are taken.
  root.run("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) VALUES "
           "('f', 'p', 'a.wav', 'text', 1, 1), ('g', 'p', 'a (3).wav', 'text', 1, 1)");
  auto c = root.connect();
  auto s = bundles::suggest_conflict_free_names(
      c, {{"c0", "a.wav"}, {"c1", "a.wav"}, {"c2", "a.wav"}, {"c3", "x.txt"}, {"c4", "x.txt"}, {"c5", "  "}});
  // The blank name of c5 fails the whole call; the five usable names before it bring no partial
  // result.
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), "文件名不能为空。");
  // Six files of one name: numbered from the stem, skipping what the
  // library holds ("a (3).wav"); never "a (2) (3) (4).wav".
  s = bundles::suggest_conflict_free_names(c, {{"c0", "a.wav"},
                                               {"c1", "a.wav"},
                                               {"c2", " a.wav "},
                                               {"c3", "x.txt"},
                                               {"c4", "x.txt"},
                                               {"c5", "a (2).wav"},
                                               {"c6", "a.wav"},
                                               {"c7", "a.wav"},
                                               {"c8", "a.wav"}});
  ASSERT_TRUE(s) << s.error();
  // c0 finds "a.wav" in the library and gets (2). c1 finds (2) just given out and (3) in the
  // library, so it gets (4), and c2 is trimmed first and gets (5). c3 keeps its free name, which
  // then counts as taken for c4. c5 asks for the name c0 received; its own stem is "a (2)", hence
  // "a (2) (2).wav".
  EXPECT_EQ(*s, (std::map<std::string, std::string>{{"c0", "a (2).wav"},
                                                    {"c1", "a (4).wav"},
                                                    {"c2", "a (5).wav"},
                                                    {"c3", "x.txt"},
                                                    {"c4", "x (2).txt"},
                                                    {"c5", "a (2) (2).wav"},
                                                    {"c6", "a (6).wav"},
                                                    {"c7", "a (7).wav"},
                                                    {"c8", "a (8).wav"}}));
}

// `existing` decides whether a library file holds the name, which is what makes an overwrite
// possible. `key` tells apart equal names that come from different sources.
BundleFileNameConflict conflict(const std::string& id, const std::string& name, bool existing,
                                const std::string& key = "src") {
  BundleFileNameConflict c;
  c.id = id;
  c.incoming_name = name;
  c.suggested_name = name + ".2";
  if (existing) c.existing_file_id = "lib-" + name;
  c.source_key = key;
  return c;
}

TEST(NameConflicts, AnswersAreCheckedInPreviewOrder) {
  bundles::ExchangeBundleImportPreview preview;
  preview.conflicts = {conflict("c0", "a.wav", true), conflict("c2", "b.wav", true), conflict("c3", "c.wav", false)};
  using R = BundleFileNameResolution;
  const std::string prefix = "导入项目包失败: ";
  // The count in the message is of all conflicts, not of the open ones: the second case answers
  // two of three and still reads 3, as the unknown id c9 does not stand in for c3. A rename
  // without a name, or with a blank one, takes the suggested name, so " b.wav.2 " is trimmed and
  // collides with c2. An overwrite keeps its incoming name, so renaming c2 to "a.wav" collides
  // with c0. Modes are matched with their case.
  struct Case {
    std::vector<R> answers;
    std::string error;  // empty: accepted
  } cases[] = {
      {{}, "尚有文件名冲突未选择处理方式（共 3 项），请先完成确认。"},
      {{{"c0", "overwrite", {}}, {"c2", "rename", {}}, {"c9", "rename", {}}},
       "尚有文件名冲突未选择处理方式（共 3 项），请先完成确认。"},
      {{{"c0", "overwrite", {}}, {"c2", "overwrite", {}}, {"c3", "overwrite", {}}},
       "「c.wav」无库内占用文件，不能覆盖，请选择重命名。"},
      {{{"c0", "rename", " b.wav.2 "}, {"c2", "rename", {}}, {"c3", "rename", {}}},
       "重命名目标「b.wav.2」重复，请为每项选择不同名称。"},
      {{{"c0", "overwrite", {}}, {"c2", "rename", "a.wav"}, {"c3", "rename", {}}},
       "重命名目标「a.wav」重复，请为每项选择不同名称。"},
      {{{"c0", "Rename", {}}, {"c2", "rename", {}}, {"c3", "rename", {}}}, "未知的冲突处理方式：Rename"},
      // The last answer with an id counts.
      {{{"c0", "Rename", {}}, {"c0", "overwrite", {}}, {"c2", "rename", "  "}, {"c3", "rename", "d.wav"}}, ""},
  };
  for (const auto& c : cases) {
    auto plan = bundles::validate_name_resolutions(preview, c.answers);
    if (c.error.empty()) {
      ASSERT_TRUE(plan) << plan.error().message();
      EXPECT_EQ(plan->overwrite_file_ids, (std::vector<std::string>{"lib-a.wav"}));
      // Keyed by source and incoming name. c0 keeps "a.wav" because it overwrites, c2 falls back
      // to its suggestion, and c3 takes the name from its answer.
      EXPECT_EQ(plan->final_names, (bundles::BundleFinalNameMap{{{"src", "a.wav"}, "a.wav"},
                                                                {{"src", "b.wav"}, "b.wav.2"},
                                                                {{"src", "c.wav"}, "d.wav"}}));
    } else {
      ASSERT_FALSE(plan) << c.error;
      EXPECT_EQ(plan.error().code(), "import_project_bundle");
      EXPECT_EQ(plan.error().message(), prefix + c.error);
    }
  }
  // Two overwrites of one incoming name.
  preview.conflicts = {conflict("c0", "a.wav", true, "p1"), conflict("c1", "a.wav", true, "p2")};
  // The sources p1 and p2 make these two separate entries, yet both would end as "a.wav", so the
  // second overwrite is refused although each conflict has a library file.
  auto twice = bundles::validate_name_resolutions(preview, {{"c0", "overwrite", {}}, {"c1", "overwrite", {}}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), prefix + "多个冲突项覆盖后仍使用同名「a.wav」，请改为重命名。");
  // Nothing clashes: the answers are not looked at.
  preview.conflicts.clear();
  // Neither the id nor the mode exists, which would be refused if any conflict were left.
  auto empty = bundles::validate_name_resolutions(preview, {{"zz", "bogus", {}}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->final_names.empty());
}

}  // namespace
}  // namespace velto::test

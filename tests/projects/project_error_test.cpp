/*
 * Fixes the codes, texts and JSON form of project errors, which callers see as plain strings.
 * Loops over the numeric range of the kinds check the rules that hold for each one, and a table of
 * examples pins exact wording. Both loops cast an index to the enum, so the kinds must be numbered
 * from zero without gaps.
 */
#include "projects/project_error.h"

#include "ipc/project_error_dto.h"

#include <gtest/gtest.h>

#include <set>

using namespace velto;
using projects::ProjectError;
using projects::ProjectErrorKind;

TEST(ProjectError, FortyVariantsWithDistinctCodes) {
  // The set drops duplicates, so its size reaches 40 only when 40 codes differ. Adding a kind
  // means changing this number too.
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < projects::kProjectErrorKindCount; ++i) {
    const auto code = projects::project_error_code(static_cast<ProjectErrorKind>(i));
    EXPECT_FALSE(code.empty());
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 40u);
  EXPECT_EQ(projects::project_error_code(ProjectErrorKind::EmptyProjectName), "empty_project_name");
  EXPECT_EQ(projects::project_error_code(ProjectErrorKind::ImportLexiconBundle), "import_lexicon_bundle");
  EXPECT_EQ(projects::project_error_code(ProjectErrorKind::BundleReadAudio), "bundle_read_audio");
}

TEST(ProjectError, DisplayTexts) {
  struct Case {
    ProjectError error;
    const char* text;
  };
  // The order of arguments matters where there are two: bundle_unsupported_version(3, 1) names the
  // package's version first and the supported one second. The io text joins its first field
  // directly to the failure word.
  const Case cases[] = {
      {ProjectError::project_not_found_by_id("abc"), "项目不存在：abc"},
      {ProjectError::db_pool("timed out waiting for connection"), "数据库连接不可用: timed out waiting for connection"},
      {ProjectError::db("Query returned no rows"), "数据库错误: Query returned no rows"},
      {ProjectError::bundle_unsupported_version(3, 1), "无法导入：项目包版本 3 与当前支持版本 1 不匹配。"},
      {ProjectError::bundle_uncompressed_too_large(100), "无法导入：项目包解压体积过大（>100 字节）。"},
      {ProjectError::bundle_entry_too_large("project.json", 10), "项目包文件 project.json 过大（>10 字节）。"},
      {ProjectError::io("写入 peaks meta", "No space left on device (os error 28)"),
       "写入 peaks meta失败: No space left on device (os error 28)"},
      {ProjectError(ProjectErrorKind::BundleMissingEntry, {"manifest.json", "file not found"}),
       "项目包缺少 manifest.json: file not found"},
      {ProjectError(ProjectErrorKind::ProjectDetailLoad, {"Query returned no rows"}),
       "加载项目详情失败: Query returned no rows"},
      {ProjectError::empty_project_name(), "项目名称不能为空。"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ProjectError, EveryTemplateTakesItsFields) {
  for (std::size_t i = 0; i < projects::kProjectErrorKindCount; ++i) {
    const auto kind = static_cast<ProjectErrorKind>(i);
    std::vector<std::string> fields;
    // Each field gets its own marker, <0>, <1> and so on. A "{}" left in the message means the
    // template has more slots than the field count says, and an absent marker means a field is
    // never shown.
    for (std::size_t f = 0; f < projects::project_error_field_count(kind); ++f) fields.push_back("<" + std::to_string(f) + ">");
    const ProjectError e(kind, fields);
    EXPECT_EQ(e.message().find("{}"), std::string::npos) << e.code();
    for (const auto& f : fields) EXPECT_NE(e.message().find(f), std::string::npos) << e.code();
  }
  EXPECT_EQ(projects::project_error_field_count(ProjectErrorKind::Io), 2u);
  EXPECT_EQ(projects::project_error_field_count(ProjectErrorKind::TargetFileExists), 0u);
}

TEST(ProjectError, CommandErrorDtoHasCodeThenMessage) {
  const auto dto = ipc::project_error_to_dto(ProjectError::empty_project_name());
  // Comparing the whole text also fixes the key order, code before message.
  EXPECT_EQ(to_compact(ipc::serialize_command_error_dto(dto)),
            R"({"code":"empty_project_name","message":"项目名称不能为空。"})");
  EXPECT_EQ(ipc::reply::dto(ipc::project_error_to_dto(ProjectError::project_not_found_by_id("p"))).json,
            R"({"code":"project_not_found_by_id","message":"项目不存在：p"})");
}

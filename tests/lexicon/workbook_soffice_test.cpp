// The same table saved by LibreOffice as xlsx, xls and ods imports the same
// rows through the open dialog of glossary_import_from_file.
#include "core/process.h"
#include "support/soffice.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
  core::ProcessOptions o;
  o.argv = {"sqlite3", db.string(), sql};
  auto r = core::run_process(o);
  return r && r->exit_code == 0 ? r->out : "<sqlite3 failed>";
}

// Saves `csv_text` as xlsx, xls and ods and imports each book through the
// open dialog: two rows parsed and added, stored as `rows`.
void import_in_every_format(const std::string& name, const std::string& csv_text, const std::string& rows) {
  test::TempDir work;
  const auto csv = work / name;
  test::write_file(csv, csv_text);
  for (const std::string format : {"xlsx", "xls", "ods"}) {
    // Comma-separated, double quotes, UTF-8, from line 1.
    const auto book = test::soffice_convert(csv, format, work.path(), "CSV:44,34,76,1");
    test::TempDir xdg;
    test::write_file(work / "script", book.string() + "\n");
    auto r = test::invoke(xdg.path(), "glossary_import_from_file", "{}",
                          {{"VELTO_DIALOG_SCRIPT", (work / "script").string()}});
    EXPECT_EQ(r.out, R"({"parsed":2,"added":2,"skippedDup":0,"skippedWrongForm":0})") << format << r.err;
    EXPECT_EQ(sqlite(xdg.path() / "studio.tarnowelde.velto" / "velto.sqlite3",
                     "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY id"),
              rows)
        << format;
  }
}

TEST(WorkbooksFromLibreOffice, ThreeFormatsGiveEqualRows) {
  // The date cell reads empty, the number 3.0 as 3.
  import_in_every_format("词表.csv",
                         "Term,Aliases,Note,hotword_enabled\nabc,\"x, y\",2024-01-05,1\ndef,3.0,备注,否\n,,孤立备注,1\n",
                         "abc|x, y|||1\ndef|3||备注|0\n");
}

// Chinese column names in the first row of a workbook name the columns as
// the English ones do.
TEST(WorkbooksFromLibreOffice, ChineseHeaderInEveryFormat) {
  import_in_every_format("中文表头.csv", "术语,别名,领域,备注,热词\n机器学习,ML,人工智能,常用,是\n北京,,地名,首都,否\n",
                         "机器学习|ML|人工智能|常用|1\n北京||地名|首都|0\n");
}

}  // namespace
}  // namespace velto

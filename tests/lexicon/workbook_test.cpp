// Workbooks read for the glossary import: hand-made xlsx and ods parts that
// show each cell form, the header and list modes, and the guards against
// hostile files (DTDs, inflation, repeats).
#include "lexicon/import_row_print.h"
#include "lexicon/table_import.h"
#include "lexicon/workbook.h"
#include "lexicon/workbook_fixture.h"
#include "support/memory_limit.h"
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velto::lexicon {
namespace {

using test::sst;
using test::write_zip;
using test::XlsxParts;

// Expected row with the values an import gives for blank cells: empty texts, and hotwords switched
// on.
GlossaryImportRow row(std::string term, std::string aliases = "", std::string domain = "", std::string note = "",
                      bool hot = true) {
  return GlossaryImportRow{std::move(term), std::move(aliases), std::move(domain), std::move(note), hot};
}

// GoogleTest builds a new fixture object for each test, so `dir` is not shared between tests.
// Inside one test, ods() always writes t.ods and xlsx() defaults to t.xlsx, so a later call
// replaces the earlier file unless it is given another name.
class Workbooks : public ::testing::Test {
 protected:
  test::TempDir dir;

  std::filesystem::path xlsx(const XlsxParts& x, const std::string& name = "t.xlsx") {
    const auto p = dir / name;
    write_zip(p, test::xlsx_parts(x));
    return p;
  }
  std::filesystem::path ods(const std::string& tables) {
    const auto p = dir / "t.ods";
    write_zip(p, test::ods_parts(tables));
    return p;
  }
};

// Styles: 0 general, 1 a built-in date, 2 a custom date code, 3 an elapsed
// duration, 4 a custom number code with quoted letters.
const char* kStyles =
    R"(<numFmts><numFmt numFmtId="165" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="166" formatCode="[h]:mm"/>)"
    R"(<numFmt numFmtId="167" formatCode="0.0&quot; days&quot;"/></numFmts>)"
    R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/></cellXfs>)";

TEST_F(Workbooks, XlsxCellFormsUnderAHeader) {
  XlsxParts x;
  x.styles = kStyles;
  // Cells refer to these items by position from 0: item 2 is the rich text, item 4 the switch
  // value 否. The rPh element is a phonetic guide, and its text must not end up in the term.
  x.shared_strings = sst(
      R"(<si><t>Term</t></si><si><t>hotword_enabled</t></si>)"
      R"(<si><r><rPr><b/></rPr><t>富</t></r><r><t xml:space="preserve"> 文本 </t></r><rPh><t>ふ</t></rPh></si>)"
      R"(<si><t>note</t></si><si><t>否</t></si><si><t>aliases</t></si>)");
  // The table starts at row 3, column B; row 5 is empty; cells may omit "r".
  x.sheet_data =
      R"(<row r="3"><c r="B3" t="s"><v>0</v></c><c r="C3" t="s"><v>5</v></c><c r="D3" t="s"><v>3</v></c><c r="E3" t="s"><v>1</v></c></row>)"
      R"(<row r="4"><c r="B4" t="s"><v>2</v></c><c r="C4" t="inlineStr"><is><t>x, y</t></is></c><c r="D4" s="1"><v>45000</v></c><c r="E4" t="s"><v>4</v></c></row>)"
      R"(<row r="5"><c r="B5" s="1"/></row>)"
      R"(<row r="6"><c r="B6"><v>2024</v></c><c><v>3.5</v></c><c s="2"><v>45001.5</v></c><c><v>3.0</v></c></row>)"
      R"(<row r="7"><c r="B7" t="b"><v>1</v></c><c r="C7" s="4"><v>0.25</v></c><c r="D7" s="3"><v>1.5</v></c><c r="E7" t="e"><v>#N/A</v></c></row>)"
      R"(<row r="8"><c r="B8" t="str"><f>A1</f><v> 公式结果 </v></c><c r="E8" t="b"><v>0</v></c></row>)";
  // Row 4 gives "富 文本" with its outer space trimmed, an empty note because style 1 makes 45000 a
  // date, and hotwords off through 否. In row 6 the cells without "r" follow on from B6 as C, D and
  // E, so 3.5 is the alias and the date in D is blank.
  auto rows = read_glossary_import_file(xlsx(x));
  ASSERT_TRUE(rows) << rows.error();
  // Row 5 has a styled cell without a value and yields nothing. In row 7 the boolean reads as
  // "true", 0.25 stays a number since the quoted letters in its format do not make it a date, and
  // the duration and the error cell read as blank.
  EXPECT_EQ(*rows, (std::vector<GlossaryImportRow>{row("富 文本", "x, y", "", "", false), row("2024", "3.5", "", "", true),
                                                   row("true", "0.25"), row("公式结果", "", "", "", false)}));
}

TEST_F(Workbooks, WithoutHeaderEveryDistinctTextIsATerm) {
  XlsxParts x;
  x.shared_strings = sst("<si><t>甲</t></si><si><t> Alpha </t></si><si><t>alpha</t></si><si><t>  </t></si>");
  // The number 7 in B1 and the blank string in C1 give no term. In row 2 the file lists C2 before
  // A2, which decides the spelling kept below: A2 "alpha" is met first, and " Alpha " from C2 is
  // then a duplicate after trimming and ignoring case.
  x.sheet_data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>7</v></c><c r="C1" t="s"><v>3</v></c></row>)"
                 R"(<row r="2"><c r="C2" t="s"><v>1</v></c><c r="A2" t="s"><v>2</v></c><c r="D2" t="inlineStr"><is><t>乙</t></is></c></row>)";
  // The upper-case .XLSM extension is accepted and read like .xlsx.
  auto rows = read_glossary_import_file(xlsx(x, "Terms.XLSM"));
  ASSERT_TRUE(rows) << rows.error();
  // Cells are walked left to right even when written out of order.
  EXPECT_EQ(*rows, (std::vector<GlossaryImportRow>{row("甲"), row("alpha"), row("乙")}));

  // A sheet without rows is a success with an empty list, not an error.
  x.sheet_data.clear();
  EXPECT_EQ(read_glossary_import_file(xlsx(x))->size(), 0u);
}

TEST_F(Workbooks, BrokenAndHostileWorkbooksFailClearly) {
  // The entity is small and would expand harmlessly. The DOCTYPE alone is enough for a refusal,
  // before any expansion matters.
  XlsxParts dtd;
  dtd.shared_strings = R"(<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY boom "BOOM">]><sst )" +
                       std::string(test::kMainNs) + "><si><t>&boom;</t></si></sst>";
  dtd.sheet_data = R"(<row><c t="s"><v>0</v></c></row>)";
  XlsxParts no_sheets;
  no_sheets.sheets = "";
  XlsxParts missing_part;
  missing_part.sheets = R"(<sheet name="表一" sheetId="1" r:id="rId9"/>)";
  XlsxParts bad_index;
  bad_index.shared_strings = sst("<si><t>a</t></si>");
  // Index 4 with a single shared string must be reported, not read past the end of the table.
  bad_index.sheet_data = R"(<row><c t="s"><v>4</v></c></row>)";
  XlsxParts bad_xml;
  bad_xml.sheet_data = "<row><c>";

  // Errors are compared by their beginning, since the XML case goes on with a parser offset.
  // Failures of the file and of one sheet have different openings, and the latter name the sheet.
  const struct {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {xlsx(dtd, "dtd.xlsx"), "无法打开表格文件：xl/sharedStrings.xml 含有 DTD 或实体声明，已拒绝读取"},
      {xlsx(no_sheets, "none.xlsx"), "表格中没有工作表"},
      {xlsx(missing_part, "missing.xlsx"), "无法读取工作表「表一」：工作簿中找不到该工作表的数据部件"},
      {xlsx(bad_index, "index.xlsx"), "无法读取工作表「术语」：共享字符串索引 4 不存在"},
      {xlsx(bad_xml, "xml.xlsx"), "无法读取工作表「术语」：xl/worksheets/sheet1.xml 不是有效的 XML（Start-end tags mismatch，偏移 "},
  };
  for (const auto& c : cases) {
    auto r = read_glossary_import_file(c.path);
    // error() may be read only when there is no value, so an accepted file has to stop the test
    // here.
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }

  test::write_file(dir / "plain.xlsx", "not a zip");
  EXPECT_TRUE(read_glossary_import_file(dir / "plain.xlsx").error().starts_with("无法打开表格文件：不是可读取的压缩表格文件（"));
  // The extension picks the reader, and the content must then match it: these bytes are refused as
  // not being an Excel 97-2003 workbook.
  test::write_file(dir / "plain.xls", std::string(4096, 'x'));
  EXPECT_EQ(read_glossary_import_file(dir / "plain.xls").error(), "无法打开表格文件：不是 Excel 97-2003 工作簿");
  test::write_file(dir / "terms.docx", "x");
  EXPECT_EQ(read_glossary_import_file(dir / "terms.docx").error(),
            "不支持的文件类型 .docx，请使用 .xlsx、.xls、.csv 或 .tsv");
  // Without an extension the message shows a lone dot.
  test::write_file(dir / "noext", "x");
  EXPECT_EQ(read_glossary_import_file(dir / "noext").error(), "不支持的文件类型 .，请使用 .xlsx、.xls、.csv 或 .tsv");
  // In UTF-8 the byte CE must be followed by one from 80 to BF. C4 is not, so the file is refused
  // instead of being imported as garbled text.
  test::write_file(dir / "gbk.csv", "term\n\xCE\xC4\xB1\xBE\n");
  EXPECT_EQ(read_glossary_import_file(dir / "gbk.csv").error(),
            "无法读取文件：文件不是 UTF-8 编码（GBK 等编码的表格请先另存为 UTF-8 再导入）");
  EXPECT_TRUE(read_glossary_import_file(dir / "gone.csv").error().starts_with("无法读取文件：No such file"));
}

TEST_F(Workbooks, InflationIsCappedOnWhatIsActuallyInflated) {
  XlsxParts x;
  std::string big;
  // Each row takes about 56 bytes, so 3 MiB of XML means roughly 56,000 rows with one cell each.
  // The limits below are set against these figures.
  for (int i = 0; big.size() < (3u << 20); ++i) {
    big += "<row><c t=\"inlineStr\"><is><t>词" + std::to_string(i) + "</t></is></c></row>";
  }
  x.sheet_data = big;
  const auto path = xlsx(x);
  // The part cap of 2 MiB lies below the 3 MiB sheet. Raising the ratio floor to 1 GiB keeps the
  // ratio check, which this repetitive XML would also trip, from answering first.
  WorkbookLimits size_cap;
  size_cap.max_part_bytes = 2u << 20;
  size_cap.ratio_floor = 1u << 30;
  auto r = read_first_worksheet(path, WorkbookFormat::kXlsx, size_cap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkbookFailure::Kind::kOpen);
  EXPECT_EQ(r.error().reason, "xl/worksheets/sheet1.xml 解压后超过 2 MiB 的上限，可能是压缩炸弹");

  // Now the ratio has to be what fails: the part passes the 1 MiB floor, from which the ratio
  // counts, and compresses far better than 2:1.
  WorkbookLimits ratio_cap;
  ratio_cap.ratio_floor = 1u << 20;
  ratio_cap.max_ratio = 2;
  r = read_first_worksheet(path, WorkbookFormat::kXlsx, ratio_cap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "xl/worksheets/sheet1.xml 的压缩比超过 2:1 的上限，可能是压缩炸弹");

  WorkbookLimits cells_cap;
  cells_cap.max_cells = 1000;
  r = read_first_worksheet(path, WorkbookFormat::kXlsx, cells_cap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "有值的单元格超过 1000 个的上限");

  // Within the default limits the same sheet reads whole.
  auto whole = read_first_worksheet(path, WorkbookFormat::kXlsx);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->rows.size(), 50000u);
}

TEST_F(Workbooks, OdsCellsRepeatsAndParagraphs) {
  // The header row puts term in column 0 and NOTE in column 3, after two repeated empty cells. The
  // huge repeats of empty rows and cells are what spreadsheets use to fill up a sheet, and must
  // cost nothing.
  const std::string tables =
      R"(<table:table table:name="第一页"><table:table-column table:number-columns-repeated="1024"/>)"
      R"(<table:table-header-rows><table:table-row><table:table-cell office:value-type="string"><text:p>term</text:p></table:table-cell>)"
      R"(<table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>NOTE</text:p></table:table-cell></table:table-row></table:table-header-rows>)"
      R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="string"><text:p>a<text:s text:c="2"/>b<text:span>c</text:span></text:p><text:p>d</text:p></table:table-cell>)"
      R"(<table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="float" office:value="3"><text:p>3.0</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
      R"(<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-01-05"><text:p>2024-01-05</text:p></table:table-cell>)"
      R"(<table:covered-table-cell table:number-columns-repeated="3"/><table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
      R"(</table:table><table:table table:name="第二页"/>)";
  auto rows = read_glossary_import_file(ods(tables));
  ASSERT_TRUE(rows) << rows.error();
  // text:s stands for two spaces, the span joins its paragraph, and the second paragraph follows
  // after a line feed. The note is "3", not the displayed "3.0". The row repeated twice gives two
  // rows, since under a header duplicates are kept at this stage. The date reads blank, so the
  // last row has no term and is dropped.
  EXPECT_EQ(*rows, (std::vector<GlossaryImportRow>{row("a  bc\nd", "", "", "3"), row("a  bc\nd", "", "", "3")}));
  auto sheet = read_first_worksheet(dir / "t.ods", WorkbookFormat::kOds);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->name, "第一页");
  // The header, the two copies and the date row. The empty repeated rows are not stored.
  ASSERT_EQ(sheet->rows.size(), 4u);
  // The date takes column 0 and the three covered cells columns 1 to 3, which leaves 4 for the
  // boolean.
  EXPECT_EQ(sheet->rows[3].cells.back().first, 4u);  // covered cells take their columns

  // Repeated cells that hold a value are real cells, and count against the cap.
  const std::string wide =
      R"(<table:table table:name="s"><table:table-row table:number-rows-repeated="100000"><table:table-cell table:number-columns-repeated="1000" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>)";
  // 100,000 rows of 1,000 cells would be 100 million values from a few hundred bytes of XML,
  // against a cap of 2 million.
  auto capped = read_first_worksheet(ods(wide), WorkbookFormat::kOds);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, WorkbookFailure::Kind::kOpen);
  EXPECT_EQ(read_glossary_import_file(dir / "t.ods").error(), "无法打开表格文件：有值的单元格超过 2000000 个的上限");

  EXPECT_EQ(read_glossary_import_file(ods("")).error(), "表格中没有工作表");
}

}  // namespace
}  // namespace velto::lexicon

namespace velto::lexicon {
namespace {

// Crafted files: each is refused with a reason, none crashes the process,
// and none costs more memory than its real content (the reads run under a
// 1 GiB address-space cap).
TEST_F(Workbooks, HostileFilesAreRefused) {
  // FreeXL overruns a buffer on this one: the reader child dies, not us.
  const std::string bad_biff("\x09\x00\x00\x00\x05\x00\x09\x00\x81\x02\x00\x5f\x80\x00\x00\x8f\x3b\x00\x00\x00\x00\x0a\x00\x00\x00", 25);
  // The length 25 given above keeps the zero bytes; a plain C string would end at the first one.
  test::write_file(dir / "crash.xls", bad_biff);

  // One 64 KiB shared string referenced by 60,000 cells.
  XlsxParts shared;
  shared.shared_strings = sst("<si><t>" + std::string(64 << 10, 'x') + "</t></si>");
  // 60,000 references to 64 KiB would be about 3.7 GiB of text. The 256 MiB cap is reached after
  // 4,096 cells, far below the cell cap, so it is the text total that must stop this file.
  for (int i = 0; i < 60000; ++i) shared.sheet_data += R"(<row><c t="s"><v>0</v></c></row>)";
  const auto xlsx_bomb = xlsx(shared, "bomb.xlsx");

  // One 64 KiB cell repeated over 60,000 rows.
  const auto write_ods = [this](const std::string& name, const std::string& tables) {
    // ods() would overwrite t.ods each time, but the loop below reads all these files after they
    // have been written.
    write_zip(dir / name, test::ods_parts(tables));
    return dir / name;
  };
  const auto ods_bomb = write_ods(
      "bomb.ods", R"(<table:table table:name="s"><table:table-row table:number-rows-repeated="60000"><table:table-cell office:value-type="string"><text:p>)" +
                      std::string(64 << 10, 'y') + "</text:p></table:table-cell></table:table-row></table:table>");
  std::string spans, groups;
  // The tags are balanced, so depth is the only ground for refusal: 60,000 levels against a limit
  // of 512. A reader that recursed freely could run out of stack here.
  for (int i = 0; i < 60000; ++i) spans += "<text:span>";
  for (int i = 0; i < 60000; ++i) spans += "</text:span>";
  for (int i = 0; i < 60000; ++i) groups += "<table:table-row-group>";
  for (int i = 0; i < 60000; ++i) groups += "</table:table-row-group>";
  const auto deep_spans = write_ods(
      "spans.ods", R"(<table:table table:name="s"><table:table-row><table:table-cell office:value-type="string"><text:p>)" +
                       spans + "</text:p></table:table-cell></table:table-row></table:table>");
  const auto deep_groups = write_ods("groups.ods", R"(<table:table table:name="s">)" + groups + "</table:table>");

  // Opening a FIFO for reading normally blocks until a writer appears, so without a check of the
  // file type the test would hang instead of failing. The two names cover the text path and the
  // workbook path.
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0600), 0);
  // /dev/zero never ends, and the link has to be followed to see that its target is no regular
  // file.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  // One byte over the limit.
  test::write_file(dir / "feeds.csv", std::string(kMaxTableTextBytes + 1, '\n'));

  struct Case {
    std::filesystem::path path;
    std::string error;  // the refusal starts with this
  } cases[] = {
      {dir / "crash.xls", "无法打开表格文件：读取器异常终止（信号 "},
      {xlsx_bomb, "无法打开表格文件：单元格文字合计超过 256 MiB 的上限"},
      {ods_bomb, "无法打开表格文件：单元格文字合计超过 256 MiB 的上限"},
      {deep_spans, "无法打开表格文件：content.xml 的元素嵌套超过 512 层"},
      {deep_groups, "无法打开表格文件：content.xml 的元素嵌套超过 512 层"},
      {dir / "fifo.csv", "无法读取文件：不是普通文件"},
      {dir / "fifo.xlsx", "无法打开表格文件：无法读取文件（不是普通文件）"},
      {dir / "zero.csv", "无法读取文件：不是普通文件"},
      {dir / "feeds.csv", "无法读取文件：文件超过 128 MiB 的上限"},
  };
  for (const auto& c : cases) {
    // The lambda reduces the result to a string. A file that is read successfully returns
    // "accepted", which matches none of the expected refusals.
    const std::string got = test::run_with_memory_limit(1ull << 30, [&] {
      auto r = read_glossary_import_file(c.path);
      return r ? std::string("accepted") : r.error();
    });
    EXPECT_TRUE(got.starts_with(c.error)) << c.path << ": " << got;
  }
}

TEST_F(Workbooks, TextTablesStopAtTheRowCap) {
  std::string many = "term\n";
  // The <= writes one data row more than kMaxTableRows. At two bytes a line the file is about 2
  // MiB, well under the size cap, so the row cap is what answers.
  for (std::size_t i = 0; i <= kMaxTableRows; ++i) many += "t\n";
  test::write_file(dir / "many.csv", many);
  EXPECT_EQ(read_glossary_import_file(dir / "many.csv").error(), "无法读取文件：超过 1048576 行的上限");
  // Line feeds alone are no rows at all.
  test::write_file(dir / "feeds.txt", std::string(8 << 20, '\n'));
  // 8 MiB of line feeds is eight times the row cap in lines, yet the read succeeds with no rows,
  // so blank lines must not be counted towards the cap.
  EXPECT_EQ(read_glossary_import_file(dir / "feeds.txt")->size(), 0u);
}

}  // namespace
}  // namespace velto::lexicon

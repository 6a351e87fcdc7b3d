// The text rules of the glossary: entry splitting, text-table reading, the
// plain term list, cell texts and hot-word flags, correction-pair
// normalisation.
#include "lexicon/correction_learn.h"
#include "lexicon/glossary_terms.h"
#include "lexicon/import_row_print.h"
#include "lexicon/table_import.h"
#include "support/memory_limit.h"

#include <gtest/gtest.h>

#include <limits>

namespace velto::lexicon {
namespace {

using Strings = std::vector<std::string>;

GlossaryImportRow row(std::string term, std::string aliases = "", std::string domain = "", std::string note = "",
                      bool hot = true) {
  return GlossaryImportRow{std::move(term), std::move(aliases), std::move(domain), std::move(note), hot};
}

TEST(GlossaryEntries, SplitAtTheSixSeparatorsOnly) {
  const struct {
    const char* term;
    const char* aliases;
    Strings entries;
  } cases[] = {
      {"T", "A，B;a、 C", {"T", "A", "B", "C"}},
      {"T", "t, x", {"T", "x"}},  // an alias equal to the term apart from case
      {"  ", "x\r\ny", {"x", "y"}},
      {"Äpfel", "äpfel；ÄPFEL\tz", {"Äpfel", "ÄPFEL\tz"}},  // Unicode case; a tab does not separate
      {"Σ", "σ, ς", {"Σ", "ς"}},
      {"t", "a b,,\u3000,", {"t", "a b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_glossary_aliases(c.term, c.aliases), c.entries) << c.aliases;
}

TEST(CorrectionPairs, NormalisedWithoutSpacesAndPunctuation) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(normalize_correction_pair(" 天汽。", "天气"), (Pair{{"天汽", "天气"}}));
  EXPECT_EQ(normalize_correction_pair("天 气!", "天气"), Pair{});
  EXPECT_EQ(normalize_correction_pair("，", "x"), Pair{});
  EXPECT_EQ(normalize_correction_pair("a b", "a\u3000c"), (Pair{{"ab", "ac"}}));
}

TEST(TextTables, CommaSeparatedWithHeader) {
  const struct {
    const char* text;
    std::vector<GlossaryImportRow> rows;
  } cases[] = {
      {"Term,Aliases,Note\nabc,\"x, y\",demo\n", {row("abc", "x, y", "", "demo")}},
      {"note,TERM,term\r\nn1, t1 ,ignored\r\n", {row("t1", "", "", "n1")}},
      {"\n  \nterm,note\nshort\n,missing\n\nx,\"a \"\"q\"\"\"\n", {row("short"), row("x", "", "", "a \"q\"")}},
      // A quoted cell spans line breaks (the glossary's own CSV export).
      {"term,aliases,domain,note,hotword_enabled\nt,\"a\nb\",d,\"line1\r\nline2\",0\nu,,,,\n",
       {row("t", "a\nb", "d", "line1\r\nline2", false), row("u")}},
      {"term,hotword_enabled\na, 否 \nb,NO\nc,off\nd,0\ne,移出\nf,1\ng,是\nh,yes\ni,\n",
       {row("a", "", "", "", false), row("b", "", "", "", false), row("c", "", "", "", false),
        row("d", "", "", "", false), row("e", "", "", "", false), row("f"), row("g"), row("h"), row("i")}},
      {"term\ndup\ndup\n", {row("dup"), row("dup")}},
      {"term\n", {}},
      // Chinese column names make a header as the English ones do; the header is no term.
      {"术语,别名,领域,备注\n机器学习,ML、深度学习,AI,常用\n",
       {row("机器学习", "ML、深度学习", "AI", "常用")}},
      {" 词条 ,启用热词\n甲,否\n乙,是\n", {row("甲", "", "", "", false), row("乙")}},
      {"备注,热词,术语\nn,0,t\n", {row("t", "", "", "n", false)}},
      {"term,别名,domain\nx,y,z\n", {row("x", "y", "z")}},
      // A colon or a bracketed remark after a column's name.
      {"术语：,别名 (可选),热词（是/否）,Note:\n甲,乙,否,丁\n", {row("甲", "乙", "", "丁", false)}},
  };
  for (const auto& c : cases) {
    const auto rows = split_glossary_rows(c.text);
    ASSERT_TRUE(rows.has_value()) << c.text;
    EXPECT_EQ(*rows, c.rows) << c.text;
  }
}

TEST(TextTables, FullWidthCommasDecidedOnTheHeaderLine) {
  // Typed with a Chinese input method: the header is no term, the cells are split.
  EXPECT_EQ(split_glossary_rows("术语，别名，领域，备注\n机器学习，ML, 深度学习，人工智能，常用\n北京，，地名，首都\n"),
            (std::vector<GlossaryImportRow>{row("机器学习", "ML, 深度学习", "人工智能", "常用"), row("北京", "", "地名", "首都")}));
  // A comma in the header keeps comma separation; full-width commas stay in the cells.
  EXPECT_EQ(split_glossary_rows("term,note\n甲，乙,n\n"), (std::vector<GlossaryImportRow>{row("甲，乙", "", "", "n")}));
  // Without a term cell it is no table, and its lines are terms as they were.
  EXPECT_FALSE(split_glossary_rows("甲，乙\n丙\n").has_value());
}

TEST(TextTables, TabsDecidedOnTheHeaderLine) {
  EXPECT_EQ(split_glossary_rows("term\tnote\n\"q\"\t n \n"), (std::vector<GlossaryImportRow>{row("\"q\"", "", "", "n")}));
  // A comma in the header keeps comma separation even with tabs around.
  EXPECT_EQ(split_glossary_rows("term,note\t\na\tb,c\n"), (std::vector<GlossaryImportRow>{row("a\tb", "", "", "c")}));
  EXPECT_EQ(split_glossary_rows("术语\t别名\t领域\t备注\n甲\t乙\t丙\t丁\n"),
            (std::vector<GlossaryImportRow>{row("甲", "乙", "丙", "丁")}));
  EXPECT_FALSE(split_glossary_rows("name,aliases\nx,y\n").has_value());
  // Without a term column a Chinese header is no header: the lines are the terms.
  EXPECT_FALSE(split_glossary_rows("别名,领域\nx,y\n").has_value());
  EXPECT_FALSE(split_glossary_rows("术语表\n甲\n").has_value());
  EXPECT_FALSE(split_glossary_rows(" \n\n").has_value());
}

// Records of millions of cells (a 32 MiB file of "a," once needed 1.1 GB):
// only the cells the header names are kept, so 64 MiB beside the text is
// plenty.
TEST(TextTables, HugeRecordsCostNoListOfCells) {
  constexpr std::size_t kCells = 16 << 20;
  std::string one_line;
  one_line.reserve(2 * kCells);
  for (std::size_t i = 0; i < kCells; ++i) one_line += "a,";
  const std::string wide_row = "term,note\nx" + std::string(kCells, ',') + "\n";
  const std::string tabbed = "term\tnote" + std::string(kCells, '\t') + "\nx\t" + std::string(kCells, '\t') + "\n";
  const struct {
    const char* what;
    const std::string& text;
    const char* rows;
  } cases[] = {
      {"one header line of empty cells", one_line, "none"},
      {"a data row of empty cells", wide_row, "x"},
      {"tab-separated", tabbed, "x"},
  };
  for (const auto& c : cases) {
    const std::string got = test::run_with_memory_limit(64ull << 20, [&] {
      const auto rows = split_glossary_rows(c.text);
      if (!rows) return std::string("none");
      std::string terms;
      for (const auto& r : *rows) terms += r.term + (r.note.empty() ? "" : "|" + r.note);
      return terms;
    });
    EXPECT_EQ(got, c.rows) << c.what;
  }
}

TEST(TextTables, CsvLineQuotes) {
  EXPECT_EQ(parse_csv_line(R"(a,"b,c",d"e,f"g,"h""i",)"), (Strings{"a", "b,c", "de,fg", "h\"i", ""}));
  EXPECT_EQ(parse_csv_line(R"("open, never closed)"), (Strings{"open, never closed"}));
  EXPECT_EQ(parse_csv_line(""), (Strings{""}));
}

TEST(TextTables, PlainTermList) {
  const struct {
    const char* text;
    Strings terms;
  } cases[] = {
      {"甲\n乙\n甲\n", {"甲", "乙"}},
      {"甲、乙、甲", {"甲", "乙"}},
      {"\xEF\xBB\xBF" "a,b\r\nc,d\r\n", {"a,b", "c,d"}},  // lines keep their commas
      {"a，b;c；d、e", {"a", "b", "c", "d", "e"}},
      {"x\ty\n z \t'x'", {"x", "y", "z"}},
      {"'abc'\n\"abc\"\nABC\n\"\"\n", {"abc"}},
      {"no\xC2\xA0" "break", {"no break"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_glossary_term_list(c.text), c.terms) << c.text;
}

TEST(TextTables, CellTexts) {
  using K = WorkbookCell::Kind;
  auto cell = [](K k, double num = 0, std::string text = "", std::int64_t i = 0, bool flag = false) {
    WorkbookCell c;
    c.kind = k;
    c.number = num;
    c.text = std::move(text);
    c.integer = i;
    c.flag = flag;
    return c;
  };
  const struct {
    WorkbookCell cell;
    const char* text;
  } cases[] = {
      {cell(K::kFloat, 3.0), "3"},
      {cell(K::kFloat, 3.5), "3.5"},
      {cell(K::kFloat, 0.1 + 0.2), "0.30000000000000004"},
      {cell(K::kFloat, 1e21), "1000000000000000000000"},
      {cell(K::kFloat, -2.5e-7), "-0.00000025"},
      {cell(K::kInt, 0, "", -2024), "-2024"},
      {cell(K::kText, 0, "  词  "), "词"},
      {cell(K::kBool, 0, "", 0, true), "true"},
      {cell(K::kDateTime, 45000), ""},
      {cell(K::kDuration, 1.5), ""},
      {cell(K::kError, 0, "#N/A"), ""},
      {cell(K::kEmpty), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(glossary_cell_text(c.cell), c.text);
  EXPECT_TRUE(header_has_term_cell(Strings{"x", " TeRm "}));
  EXPECT_FALSE(header_has_term_cell(Strings{"terms", "ｔｅｒｍ"}));
}

}  // namespace
}  // namespace velto::lexicon

// The glossary and correction-memory commands through the real executable,
// with the database checked by the sqlite3 program.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

namespace velto {
namespace {

namespace fs = std::filesystem;

// What one command leaves for the next lies on disk, in the database under xdg and the script
// under files. Both directories are new for each test.
class LexiconInvoke : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir files;
  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }
  fs::path script() const { return files / "dialog-script"; }

  test::BinaryResult call(const std::string& cmd, const std::string& args) {
    return test::invoke(xdg.path(), cmd, args, {{"VELTO_DIALOG_SCRIPT", script().string()}});
  }
  std::string ok(const std::string& cmd, const std::string& args = "{}") {
    auto r = call(cmd, args);
    EXPECT_EQ(r.exit_code, 0) << cmd << ": " << r.out << r.err;
    return r.out;
  }
  // A refused command prints its message as a JSON string. Parsing runs with exceptions off, so
  // output that is no JSON is returned raw and shows up in the failing comparison.
  std::string err(const std::string& cmd, const std::string& args = "{}") {
    auto r = call(cmd, args);
    EXPECT_EQ(r.exit_code, 1) << cmd << ": " << r.out << r.err;
    auto v = Json::parse(r.out, nullptr, false);
    return v.is_string() ? v.get<std::string>() : r.out;
  }
  // Works past the program. Columns come back joined by | and each row ends in a newline. A
  // command must have run first to create the tables, since sqlite3 would just open a new, empty
  // database.
  std::string sqlite(const std::string& sql) {
    core::ProcessOptions o;
    o.argv = {"sqlite3", (root() / "velto.sqlite3").string(), sql};
    auto r = core::run_process(o);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    return r ? r->out : "";
  }
  // Each line answers one open dialog, in order, across successive commands: a path picks that
  // file and cancel closes the dialog.
  void answer_dialog(const std::vector<std::string>& answers) {
    std::string body;
    for (const auto& a : answers) body += a + "\n";
    test::write_file(script(), body);
  }
};

// Uniqueness folds ASCII letters only, so foo collides with Foo while Äpfel and äpfel are two
// terms. The guard ignores case as well: ABC is refused because of abc. A null alias is stored as
// empty text, and an omitted hotwordEnabled means on.
TEST_F(LexiconInvoke, TermsAreUniqueIgnoringAsciiCaseAndGuardedAgainstWrongForms) {
  ok("glossary_add", R"({"term":"Foo"})");
  EXPECT_EQ(err("glossary_add", R"({"term":"foo"})"), "该术语已存在（忽略大小写）");
  ok("glossary_add", R"({"term":"Äpfel","aliases":null})");
  ok("glossary_add", R"({"term":"äpfel","hotwordEnabled":false})");
  EXPECT_EQ(sqlite("SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY id"),
            "Foo||||1\nÄpfel||||1\näpfel||||0\n");
  ok("correction_accept_rule", R"({"beforeText":"abc","afterText":"ABD"})");
  EXPECT_EQ(err("glossary_add", R"({"term":"ABC"})"),
            "「ABC」是纠错记忆中的错形，不能写入转写词汇表。请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。");
  EXPECT_EQ(err("glossary_add", R"({"term":"x","hotwordEnabled":"true"})"),
            "invalid args `hotwordEnabled` for command `glossary_add`: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(err("glossary_update", R"({"id":3.5,"term":"x"})"),
            "invalid args `id` for command `glossary_update`: invalid type: floating point `3.5`, expected i64");
  // äpfel is switched off, so two of the three terms count. Lengths are in characters, not bytes:
  // 5 + 1 + 3 = 9, although Ä takes two bytes.
  EXPECT_EQ(ok("glossary_hotwords_preview"),
            R"({"enabledEntryCount":2,"termCount":2,"includedTermCount":2,"droppedTermCount":0,"joinedCharCount":9,"submittedCharCount":9,"maxChars":12000,"truncated":false,"preview":"Äpfel Foo"})");
}

// Terms are fitted one by one into 12000 characters. The 11990 fits; the 20 would make 11990 + 1 +
// 20 = 12011 and is dropped; the 5 still fits with 11990 + 1 + 5 = 11996. Filling thus goes on
// past a term that is too long. The joined count covers all three and two spaces, 12017.
TEST_F(LexiconInvoke, HotWordPreviewSkipsWhatNoLongerFits) {
  // Added oldest first: the newest term leads the hot words.
  for (const std::size_t n : {5u, 20u, 11990u}) {
    ok("glossary_add", R"({"term":")" + std::string(n, static_cast<char>('a' + n % 26)) + R"("})");
  }
  const auto preview = Json::parse(ok("glossary_hotwords_preview"));
  EXPECT_EQ(preview["includedTermCount"], 2);
  EXPECT_EQ(preview["droppedTermCount"], 1);
  EXPECT_EQ(preview["joinedCharCount"], 12017);
  EXPECT_EQ(preview["submittedCharCount"], 11996);
  EXPECT_EQ(preview["truncated"], true);
  EXPECT_EQ(preview["preview"].get<std::string>().size(), 240u + std::string("…").size());
}

// The trigger refuses row 1100, far into the list, so any deletions made before it must be undone
// for the count to stay at 1201.
TEST_F(LexiconInvoke, BatchDeleteAppliesAllChunksOrNone) {
  // This first command creates the database that the next statement fills.
  EXPECT_EQ(ok("glossary_list"), "[]");
  sqlite("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1201) "
         "INSERT INTO glossary_terms (term, created_at_ms, updated_at_ms) SELECT 't' || i, 1, 1 FROM n;"
         "CREATE TRIGGER keep_one BEFORE DELETE ON glossary_terms WHEN OLD.id = 1100 "
         "BEGIN SELECT RAISE(ABORT, 'term 1100 is kept'); END;");
  std::string ids = "[";
  for (int i = 1; i <= 1201; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
  ids += "]";
  EXPECT_EQ(err("glossary_delete_batch", R"({"ids":)" + ids + "}"), "term 1100 is kept");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM glossary_terms"), "1201\n");
  sqlite("DROP TRIGGER keep_one");
  EXPECT_EQ(ok("glossary_delete_batch", R"({"ids":)" + ids + "}"), R"({"requested":1201,"affected":1201})");
  EXPECT_EQ(ok("glossary_delete_batch", R"({"ids":[]})"), R"({"requested":0,"affected":0})");
}

// Pairs reach the memory in two ways: given outright with a save, or inferred by comparing the new
// text with the earlier one. The stored text carries over from save to save, so the order of the
// saves matters.
TEST_F(LexiconInvoke, SavesTeachTheCorrectionMemory) {
  const auto project = Json::parse(ok("create_empty_project", R"({"name":"P"})"))["id"].get<std::string>();
  sqlite("INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) VALUES ('f', '" + project +
         "', 'f', 'text', 1, 1)");
  auto segments = [](const std::string& text) {
    std::string out = "[";
    for (int i = 1; i <= 5; ++i) {
      out += (i > 1 ? "," : "") + std::string(R"({"uid":"s)") + std::to_string(i) + R"(","idx":)" +
             std::to_string(i - 1) + R"(,"start_sec":)" + std::to_string(i) + R"(,"end_sec":)" +
             std::to_string(i + 0.5) + R"(,"text":")" + text + R"("})";
    }
    return out + "]";
  };
  // extra is spliced in as raw JSON members, so it must be empty or begin with a comma.
  auto save = [&](const std::string& text, const std::string& extra) {
    ok("file_save_segments", R"({"fileId":"f","segments":)" + segments(text) + extra + "}");
  };

  // A pair may be an object or a two-element array. 天汽。 loses its full stop before it is stored.
  // Three of the five are not taken up: 的 with 得, colour with color, and AI with its Chinese name.
  const std::string pairs =
      R"(,"explicitPairs":[{"beforeText":"天汽。","afterText":"天气"},{"beforeText":"的","afterText":"得"},)"
      R"({"beforeText":"colour","afterText":"color"},["AI","人工智能"],["mp3","MP3"]])";
  for (int i = 0; i < 3; ++i) save("说明", pairs);
  EXPECT_EQ(sqlite("SELECT before_text, after_text, hit_count FROM correction_memory ORDER BY id"),
            "天汽|天气|3\nmp3|MP3|3\n");
  // The third hit puts the right form 天气 into the glossary. MP3 has three hits as well but is not
  // added.
  EXPECT_EQ(sqlite("SELECT term, note, hotword_enabled FROM glossary_terms"), "天气|纠错记忆 3 次命中后自动加入|1\n");

  // Inferred hits: five segments show the stored pair, one hit is counted.
  sqlite("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) VALUES ('公式', "
         "'攻势', 1, 1)");
  // Lays down the earlier text without counting, so the next save is the one that turns 公式 into
  // 攻势. The inserted row starts at one hit by column default and then reaches 2.
  save("用公式", R"(,"countHits":false)");
  save("用攻势", "");
  EXPECT_EQ(sqlite("SELECT hit_count FROM correction_memory WHERE before_text = '公式'"), "2\n");
  save("用攻势", R"(,"countHits":false,"learnBaselineTexts":[{"uid":"s1","text":"公式"}])");
  EXPECT_EQ(sqlite("SELECT hit_count FROM correction_memory WHERE before_text = '公式'"), "2\n");
  // Baseline texts (uids trimmed) stand in for the stored ones.
  save("用攻势", R"(,"learnBaselineTexts":[{"uid":" s1 ","text":"公式"},{"uid":"  ","text":"公式"}])");
  // The stored text was already 用攻势, so the third hit comes from the baseline for s1; the entry
  // with a blank uid adds nothing.
  EXPECT_EQ(sqlite("SELECT hit_count FROM correction_memory WHERE before_text = '公式'"), "3\n");

  EXPECT_EQ(err("file_save_segments", R"({"fileId":"f","segments":[],"learnBaselineTexts":[{"uid":1,"text":2}]})"),
            "invalid args `learnBaselineTexts` for command `file_save_segments`: invalid type: integer `2`, expected "
            "a string");
  EXPECT_EQ(err("file_save_segments", R"({"fileId":"f","segments":[],"explicitPairs":[["a"]]})"),
            "invalid args `explicitPairs` for command `file_save_segments`: invalid length 1, expected struct "
            "CorrectionExplicitPairDto with 2 elements");
}

// An edit removes the old pair and stores the new one. When the trigger refuses the new pair, the
// old row must remain with its hits and flag.
TEST_F(LexiconInvoke, MemoryEditsAreOneTransaction) {
  ok("correction_memory_save", R"({"payload":{"wrong":"旧错","right":"正","acceptedAsRule":false}})");
  // The array form gives the payload's fields by position. Saving the same pair again raises its
  // hits to 2 and sets the flag.
  ok("correction_memory_save", R"({"payload":["旧错","正",true,null,null]})");
  sqlite("CREATE TRIGGER no_new BEFORE INSERT ON correction_memory WHEN NEW.before_text = '新错' "
         "BEGIN SELECT RAISE(ABORT, 'new pair refused'); END;");
  EXPECT_EQ(err("correction_memory_save",
                R"({"payload":{"wrong":"新错","right":"正","acceptedAsRule":true,"replaceWrong":"旧错","replaceRight":"正"}})"),
            "new pair refused");
  EXPECT_EQ(sqlite("SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory"), "旧错|正|2|1\n");
  sqlite("DROP TRIGGER no_new");
  ok("correction_memory_save",
     R"({"payload":{"wrong":" 新错 ","right":"正","acceptedAsRule":false,"replaceWrong":"旧错","replaceRight":"正"}})");
  // The replacement starts over at one hit instead of inheriting 2, and its wrong form is trimmed.
  EXPECT_EQ(sqlite("SELECT before_text, hit_count, accepted_as_rule FROM correction_memory"), "新错|1|0\n");
  // The time is not known in advance, so it is read from the table; substr keeps its 13 digits and
  // cuts off the newline.
  EXPECT_EQ(ok("correction_memory_list"),
            R"([{"wrong":"新错","right":"正","hitCount":1,"acceptedAsRule":false,"updatedAtMs":)" +
                sqlite("SELECT updated_at_ms FROM correction_memory").substr(0, 13) + R"(,"isStable":false}])");
  EXPECT_EQ(ok("correction_stable_rules_list"), "[]");
  EXPECT_EQ(ok("correction_glossary_learn_prompts"), "[]");
  EXPECT_EQ(ok("correction_glossary_mine_candidates"), "[]");
  // Both forms must match: 新错 is stored, but with another right form.
  EXPECT_EQ(err("correction_memory_delete", R"({"wrong":"新错","right":"错"})"), "未找到该条纠错记忆。");
  EXPECT_EQ(ok("correction_memory_delete", R"({"wrong":"新错","right":"正"})"), "null");
  EXPECT_EQ(err("correction_accept_rule", R"({"afterText":"x"})"),
            "invalid args `beforeText` for command `correction_accept_rule`: command correction_accept_rule missing "
            "required key beforeText");
}

TEST_F(LexiconInvoke, ImportThroughTheOpenDialog) {
  const auto csv = files / "术语.csv";
  // Cells are kept as written: 3.0 stays 3.0, the date stays text, and the quoted comma and CRLF
  // stay inside their cells. 否 turns the hot word off, and the header matches in mixed case after
  // a byte-order mark.
  test::write_file(csv,
                   "\xEF\xBB\xBFTerm,Aliases,Note,hotword_enabled\r\nabc,\"x, y\",2024-01-05,1\r\ndef,3.0,\"两行\r\n备注\",否\r\n");
  const auto txt = files / "list.txt";
  // Without a header the first line is a term. The repeated 甲 is merged while reading, so parsed
  // is 2 and skippedDup, which counts terms already stored, stays 0.
  test::write_file(txt, "甲\n乙\n甲\n");
  const auto empty = files / "empty.csv";
  test::write_file(empty, "term,note\n,x\n");
  const auto docx = files / "terms.docx";
  test::write_file(docx, "x");
  answer_dialog({csv.string(), txt.string(), docx.string(), empty.string(), "cancel", csv.string()});

  EXPECT_EQ(ok("glossary_import_from_file"), R"({"parsed":2,"added":2,"skippedDup":0,"skippedWrongForm":0})");
  EXPECT_EQ(sqlite("SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY id"),
            "abc|x, y||2024-01-05|1\ndef|3.0||两行\r\n备注|0\n");
  EXPECT_EQ(ok("glossary_import_from_file"), R"({"parsed":2,"added":2,"skippedDup":0,"skippedWrongForm":0})");
  EXPECT_EQ(err("glossary_import_from_file"), "不支持的文件类型 .docx，请使用 .xlsx、.xls、.csv 或 .tsv");
  EXPECT_EQ(err("glossary_import_from_file"), "文件中未识别到有效术语文本单元格");
  EXPECT_EQ(ok("glossary_import_from_file"), "null");
  EXPECT_EQ(ok("glossary_import_from_file"), R"({"parsed":2,"added":0,"skippedDup":2,"skippedWrongForm":0})");
  EXPECT_EQ(sqlite("SELECT group_concat(term, ',') FROM (SELECT term FROM glossary_terms ORDER BY id)"), "abc,def,甲,乙\n");
}

// A header of Chinese column names, comma- or tab-separated: the header row is
// no term, each later row one term with its columns.
TEST_F(LexiconInvoke, ChineseHeaderImportsByColumn) {
  const auto csv = files / "词表.csv";
  test::write_file(csv,
                   "术语,别名,领域,备注\n机器学习,ML、深度学习,人工智能,常用\n香板,\"香版, 香班\",佛学,\n"
                   "阿弥陀佛,弥陀,佛学,\"带 \"\"引号\"\"\"\n北京,,地名,首都\n");
  const auto tsv = files / "热词.tsv";
  // Other names for the same columns, in another order: 词条 is the term and 启用热词 the switch, where
  // 否 is off and 是 is on.
  test::write_file(tsv, "\xEF\xBB\xBF词条\t启用热词\t备注\r\n上海\t否\t地名\r\n广州\t是\t\r\n");
  answer_dialog({csv.string(), tsv.string()});
  EXPECT_EQ(ok("glossary_import_from_file"), R"({"parsed":4,"added":4,"skippedDup":0,"skippedWrongForm":0})");
  EXPECT_EQ(ok("glossary_import_from_file"), R"({"parsed":2,"added":2,"skippedDup":0,"skippedWrongForm":0})");
  EXPECT_EQ(sqlite("SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY id"),
            "机器学习|ML、深度学习|人工智能|常用|1\n香板|香版, 香班|佛学||1\n阿弥陀佛|弥陀|佛学|带 \"引号\"|1\n"
            "北京||地名|首都|1\n上海|||地名|0\n广州||||1\n");
}

TEST_F(LexiconInvoke, HostileWorkbooksInsertNothing) {
  // A sheet that would inflate to 300 MiB of zeros, and one that declares an entity.
  const auto bomb = files / "bomb.xlsx";
  const auto entity = files / "entity.xlsx";
  // The padding is 300 blocks of 1 MiB of spaces between the last row and the closing tag, where
  // XML allows white space, so the sheet's syntax gives no ground for refusal. The workbook part
  // and its relationship lead the reader to sheet1.xml.
  const std::string py =
      "import sys, zipfile\n"
      "rels = '<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/></Relationships>'\n"
      "wb = '<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
      "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>'\n"
      "def book(path, sheet_writer):\n"
      "  with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('xl/workbook.xml', wb)\n"
      "    z.writestr('xl/_rels/workbook.xml.rels', rels)\n"
      "    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f: sheet_writer(f)\n"
      "def zeros(f):\n"
      "  f.write(b'<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>x</t></is></c></row>')\n"
      "  block = b' ' * (1 << 20)\n"
      "  for _ in range(300): f.write(block)\n"
      "  f.write(b'</sheetData></worksheet>')\n"
      "def entity(f):\n"
      "  f.write(b'<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"boom\">]><worksheet><sheetData><row>"
      "<c t=\"inlineStr\"><is><t>&e;</t></is></c></row></sheetData></worksheet>')\n"
      "book(sys.argv[1], zeros)\n"
      "book(sys.argv[2], entity)\n";
  core::ProcessOptions o;
  o.argv = {"python3", "-c", py, bomb.string(), entity.string()};
  auto made = core::run_process(o);
  ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->err : made.error());
  // Deflate shrinks a run of one byte by roughly 1000 to 1, so 300 MiB comes to some 300 KiB, far
  // past the 200:1 limit. The check confirms that the archive really was compressed.
  ASSERT_LT(fs::file_size(bomb), 2u << 20);

  ok("glossary_list");  // the database exists (a refused import never opens it)
  answer_dialog({bomb.string(), entity.string()});
  EXPECT_EQ(err("glossary_import_from_file"),
            "无法打开表格文件：xl/worksheets/sheet1.xml 的压缩比超过 200:1 的上限，可能是压缩炸弹");
  // The declaration alone is enough for a refusal, so the entity's text never becomes a term.
  EXPECT_EQ(err("glossary_import_from_file"),
            "无法打开表格文件：xl/worksheets/sheet1.xml 含有 DTD 或实体声明，已拒绝读取");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM glossary_terms"), "0\n");
}

}  // namespace
}  // namespace velto

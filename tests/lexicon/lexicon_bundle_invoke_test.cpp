// Lexicon bundle export and import through the real executable: dialogs
// answered through the script seam, the database checked with sqlite3 and
// the exported bytes against Python's own JSON writer.
#include "core/json.h"
#include "core/process.h"
#include "support/temp_dir.h"
#include "support/velto_binary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velto {
namespace {

namespace fs = std::filesystem;

class LexiconBundleInvoke : public ::testing::Test {
 protected:
  test::TempDir xdg;
  test::TempDir files;
  fs::path root() const { return xdg.path() / "studio.tarnowelde.velto"; }
  fs::path script() const { return files / "dialog-script"; }

  void answer_dialog(const std::vector<std::string>& answers) {
    std::string body;
    for (const auto& a : answers) body += a + "\n";
    test::write_file(script(), body);
  }

  // One `invoke -` run; the reply lines as parsed values, keys in written order.
  std::vector<OJson> run(const std::vector<Json>& calls, const fs::path& xdg_home) {
    std::string in;
    for (const auto& c : calls) in += c.dump() + "\n";
    auto r = test::run_velto(xdg_home, {"invoke", "-"}, in, {{"VELTO_DIALOG_SCRIPT", script().string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<OJson> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) out.push_back(OJson::parse(line));
    EXPECT_EQ(out.size(), calls.size()) << r.out;
    return out;
  }
  std::vector<OJson> run(const std::vector<Json>& calls) { return run(calls, xdg.path()); }
  OJson one(const std::string& cmd, const Json& args = Json::object()) {
    return run({{{"cmd", cmd}, {"args", args}}}).at(0);
  }

  static std::string sqlite(const fs::path& db, const std::string& sql) {
    core::ProcessOptions o;
    o.argv = {"sqlite3", db.string(), sql};
    auto r = core::run_process(o);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    return r ? r->out : "";
  }
  std::string sqlite(const std::string& sql) { return sqlite(root() / "velto.sqlite3", sql); }

  void create_database() { EXPECT_TRUE(one("glossary_list").contains("ok")); }

  static Json apply_args(const std::string& bundle, const Json& resolutions = Json::array()) {
    return {{"bundleJson", bundle}, {"resolutions", resolutions}};
  }
  static Json call(const std::string& cmd, const Json& args = Json::object()) { return {{"cmd", cmd}, {"args", args}}; }

  static std::string bundle_text(const std::string& terms, const std::string& rules) {
    return R"({"kind":"velto_lexicon_bundle","version":1,"exported_at_ms":1,"exported_by":{"app":"velto-desktop"},)"
           R"("glossary_terms":[)" +
           terms + R"(],"correction_rules":[)" + rules + "]}";
  }
  static std::string rule(const std::string& before, const std::string& after, int hits, bool accepted = false,
                          std::int64_t updated = 1) {
    return Json{{"before_text", before},
                {"after_text", after},
                {"hit_count", hits},
                {"accepted_as_rule", accepted},
                {"updated_at_ms", updated}}
        .dump();
  }
};

// What Python's json module writes for the seeded database, built from the
// expected order alone (terms in NOCASE order, rules in byte order).
const char* kGoldenPy = R"PY(
import json, sys
doc = {
  "kind": "velto_lexicon_bundle",
  "version": 1,
  "exported_at_ms": int(sys.argv[1]),
  "exported_by": {"app": "velto-desktop"},
  "glossary_terms": [
    {"term": " alpha", "aliases": "a，b", "domain": "", "note": "", "hotword_enabled": True},
    {"term": "Beta", "aliases": "", "domain": "物理", "note": "line\nbreak\ttab \"q\" \\ \u0001 \u2028 😀", "hotword_enabled": False},
    {"term": "zeta", "aliases": "", "domain": "", "note": "", "hotword_enabled": True},
    {"term": "Äpfel", "aliases": "", "domain": "", "note": "", "hotword_enabled": True},
  ],
  "correction_rules": [
    {"before_text": "Zed", "after_text": "zed", "hit_count": 1, "accepted_as_rule": True, "updated_at_ms": 4},
    {"before_text": "alpha", "after_text": "Alpha", "hit_count": 3, "accepted_as_rule": False, "updated_at_ms": 5},
    {"before_text": "Ä", "after_text": "Ae", "hit_count": 7, "accepted_as_rule": False, "updated_at_ms": 6},
    {"before_text": "甲", "after_text": "乙", "hit_count": 5, "accepted_as_rule": False, "updated_at_ms": 2},
    {"before_text": "😀", "after_text": "smile", "hit_count": 4, "accepted_as_rule": True, "updated_at_ms": 7},
  ],
}
sys.stdout.write(json.dumps(doc, indent=2, ensure_ascii=False))
)PY";

TEST_F(LexiconBundleInvoke, StableExportMatchesPythonAndNeverOverwrites) {
  create_database();
  sqlite(
      "INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
      "('zeta', '', '', '', 1, 1, 1), ('Äpfel', '', '', '', 1, 1, 1), ('   ', '', '', '', 1, 1, 1), "
      "('Beta', '', '物理', 'line' || char(10) || 'break' || char(9) || 'tab \"q\" \\ ' || char(1) || ' ' || "
      "char(8232) || ' 😀', 0, 1, 1), (' alpha', 'a，b', '', '', 1, 1, 1);"
      "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
      "updated_at_ms) VALUES ('甲', '乙', 5, 0, 1, 2), ('甲', '丙', 2, 0, 1, 3), ('Zed', 'zed', 1, 1, 1, 4), "
      "('alpha', 'Alpha', 3, 0, 1, 5), ('Ä', 'Ae', 7, 0, 1, 6), ('😀', 'smile', 4, 1, 1, 7), "
      "('weak', 'strong', 2, 0, 1, 8), ('once', 'twice', 1, 0, 1, 9);");

  EXPECT_EQ(one("lexicon_bundle_export_preview", {{"stableOnly", true}}).dump(),
            R"({"ok":{"glossaryCount":4,"rulesExportCount":5,"rulesAllDedupedCount":7,"excludedHit1Unaccepted":1,)"
            R"("excludedLearningUnaccepted":2,"duplicateBeforeGroupCount":1,"duplicateBeforeSamples":["甲"]}})");

  const fs::path target = files / "bundle.json";
  answer_dialog({target.string(), target.string(), "cancel"});
  const auto replies = run({call("lexicon_bundle_export", {{"stableOnly", true}, {"optionalLabel", "   "}}),
                            call("lexicon_bundle_export", {{"stableOnly", false}, {"optionalLabel", nullptr}}),
                            call("lexicon_bundle_export", {{"stableOnly", true}})});
  EXPECT_EQ(replies[0], OJson({{"ok", target.string()}}));
  EXPECT_EQ(replies[1], OJson({{"err", "目标文件已存在，请另选文件名或先删除该文件。"}}));
  EXPECT_EQ(replies[2], OJson({{"ok", nullptr}}));

  const std::string written = test::read_file(target);
  const auto stamp = Json::parse(written)["exported_at_ms"].get<std::int64_t>();
  core::ProcessOptions py;
  py.argv = {"python3", "-c", kGoldenPy, std::to_string(stamp)};
  auto golden = core::run_process(py);
  ASSERT_TRUE(golden && golden->exit_code == 0) << (golden ? golden->err : golden.error());
  EXPECT_EQ(written, golden->out);
  // Only the bundle itself is in the folder: no temporary file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 2);

  // Six ambiguous wrong forms: all counted, five named.
  sqlite("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('e', '1', 1, 0, 1, 1), ('e', '2', 1, 0, 1, 1), ('B', '1', 1, 0, 1, 1), "
         "('B', '2', 1, 0, 1, 1), ('d', '1', 1, 0, 1, 1), ('d', '2', 1, 0, 1, 1), ('a', '1', 1, 0, 1, 1), "
         "('a', '2', 1, 0, 1, 1), ('C', '1', 1, 0, 1, 1), ('C', '2', 1, 0, 1, 1)");
  const auto preview = one("lexicon_bundle_export_preview", {{"stableOnly", false}})["ok"];
  EXPECT_EQ(preview["duplicateBeforeGroupCount"], 6);
  EXPECT_EQ(preview["duplicateBeforeSamples"], OJson({"a", "B", "C", "d", "e"}));
}

TEST_F(LexiconBundleInvoke, RulesResolveByPrecedenceOrAskForAChoice) {
  create_database();
  sqlite("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('甲', '乙', 3, 0, 1, 1)");
  const std::string stronger = bundle_text("", rule("甲", "丙", 5) + "," + rule("零", "一", 0));
  test::write_file(files / "stronger.json", stronger);
  answer_dialog({(files / "stronger.json").string()});
  auto r = run({call("lexicon_bundle_import_preview"), call("lexicon_bundle_import_apply", apply_args(stronger))});
  EXPECT_EQ(r[0]["ok"]["preview"].dump(),
            R"({"insertGlossary":0,"skipGlossary":0,"insertRules":1,"skipRules":0,"autoResolvedRules":1,"conflicts":[]})");
  EXPECT_EQ(r[0]["ok"]["bundleJson"], stronger);
  EXPECT_EQ(r[1].dump(),
            R"({"ok":{"insertedGlossary":0,"skippedGlossary":0,"insertedRules":1,"mergedRules":0,"replacedRules":1}})");
  // A rule without hits is stored with one.
  EXPECT_EQ(sqlite("SELECT before_text, after_text, hit_count FROM correction_memory ORDER BY id"), "甲|丙|5\n零|一|1\n");

  const std::string tied = bundle_text("", rule("甲", "丁", 5, false, 77));
  sqlite("UPDATE correction_memory SET updated_at_ms = 77");
  test::write_file(files / "tied.json", tied);
  answer_dialog({(files / "tied.json").string()});
  const std::string dump = sqlite(".dump");
  r = run({call("lexicon_bundle_import_preview"), call("lexicon_bundle_import_apply", apply_args(tied)),
           call("lexicon_bundle_import_apply",
                apply_args(tied, Json::array({{{"id", "rule:甲"}, {"choice", "merge_aliases"}}})))});
  EXPECT_EQ(r[0]["ok"]["preview"]["conflicts"].dump(),
            R"([{"id":"rule:甲","kind":"rule","beforeText":"甲","localAfterText":"丙","bundleAfterText":"丁",)"
            R"("term":null,"localAliases":null,"bundleAliases":null,)"
            R"("message":"纠错规则「甲」本地为「丙」，包内为「丁」，命中次数相同，需选择保留哪一侧。"}])");
  EXPECT_EQ(r[1], OJson({{"err", "尚有 1 项冲突未选择处理方式，请先完成预览确认。"}}));
  EXPECT_EQ(r[2], OJson({{"err", "未知的规则冲突选项：merge_aliases"}}));
  EXPECT_EQ(sqlite(".dump"), dump);
}

TEST_F(LexiconBundleInvoke, TermsMergeOrTakeTheBundleAndWrongFormsStayOut) {
  create_database();
  sqlite("INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
         "VALUES ('Äpfel', 'A，B', 'd', 'n', 1, 1, 1);"
         "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('苹果机', '苹果', 1, 0, 1, 1)");
  const std::string bundle = bundle_text(
      R"({"term":"äpfel","aliases":"b; C","domain":"水果","note":"","hotword_enabled":false},{"term":"苹果机"})", "");
  test::write_file(files / "terms.json", bundle);
  answer_dialog({(files / "terms.json").string()});
  const auto r = run({call("lexicon_bundle_import_preview"),
                      call("lexicon_bundle_import_apply",
                           apply_args(bundle, Json::array({{{"id", "glossary:äpfel"}, {"choice", "merge_aliases"}},
                                                           {{"id", "glossary:苹果机"}, {"choice", "bundle"}}})))});
  const auto& preview = r[0]["ok"]["preview"];
  EXPECT_EQ(preview["skipGlossary"], 2);
  EXPECT_EQ(preview["insertGlossary"], 0);
  ASSERT_EQ(preview["conflicts"].size(), 1u);
  EXPECT_EQ(preview["conflicts"][0]["id"], "glossary:äpfel");
  const std::string counted =
      R"({"ok":{"insertedGlossary":1,"skippedGlossary":1,"insertedRules":0,"mergedRules":0,"replacedRules":0}})";
  EXPECT_EQ(r[1].dump(), counted);
  const std::string terms = "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms";
  EXPECT_EQ(sqlite(terms), "Äpfel|A，B，C|d|n|1\n");

  EXPECT_EQ(one("lexicon_bundle_import_apply",
                apply_args(bundle, Json::array({{{"id", "glossary:äpfel"}, {"choice", " USE_BUNDLE "}}})))
                .dump(),
            counted);
  // The bundle's fields under the stored spelling.
  EXPECT_EQ(sqlite(terms), "Äpfel|b; C|水果||0\n");
}

TEST_F(LexiconBundleInvoke, UnreadableOrInvalidFilesAreRefused) {
  create_database();
  const std::string head = R"("kind":"velto_lexicon_bundle","version":1,"exported_at_ms":1,"exported_by":{"app":"x"})";
  const struct {
    const char* name;
    std::string body;
    std::string reply;
  } cases[] = {
      {"key.json", "{" + head + R"(,"API_KEY":"k"})",
       R"({"err":"词表包禁止包含字段「API_KEY」（不得含语段或密钥）。"})"},
      {"bom.json", "\xEF\xBB\xBF{" + head + "}", R"({"err":"词表包 JSON 无法解析：parse error)"},
      {"two.json", "{" + head + "}\n{}", R"({"err":"词表包 JSON 无法解析：parse error)"},
      {"float.json", bundle_text("", R"({"before_text":"a","after_text":"b","hit_count":2.0,"accepted_as_rule":true,"updated_at_ms":1})"),
       R"({"err":"词表包结构无效：invalid type: floating point `2.0`, expected i32"})"},
      {"gbk.json", "{\"term\":\"\xB4\xCA\xB1\xED\"}", R"({"err":"读取词表包失败: stream did not contain valid UTF-8"})"},
      {"folder", "", R"J({"err":"读取词表包失败: Is a directory (os error 21)"})J"},
  };
  std::vector<std::string> answers;
  std::vector<Json> calls;
  for (const auto& c : cases) {
    if (c.body.empty()) {
      fs::create_directory(files / c.name);
    } else {
      test::write_file(files / c.name, c.body);
    }
    answers.push_back((files / c.name).string());
    calls.push_back(call("lexicon_bundle_import_preview"));
  }
  answers.push_back("cancel");
  calls.push_back(call("lexicon_bundle_import_preview"));
  answer_dialog(answers);
  const auto replies = run(calls);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(replies[i].dump().starts_with(cases[i].reply)) << cases[i].name << ": " << replies[i].dump();
  }
  EXPECT_EQ(replies.back(), OJson({{"ok", nullptr}}));
  EXPECT_EQ(one("lexicon_bundle_import_apply", apply_args(cases[0].body)),
            OJson({{"err", "词表包禁止包含字段「API_KEY」（不得含语段或密钥）。"}}));
  EXPECT_TRUE(one("lexicon_bundle_import_apply", {{"bundleJson", cases[0].body}})["err"].get<std::string>().starts_with(
      "invalid args `resolutions`"));
}

TEST_F(LexiconBundleInvoke, FullExportImportsIntoAnEmptyDataRoot) {
  create_database();
  sqlite("INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
         "VALUES ('量子', '量子力学，QM', '物理', '备注', 0, 1, 1), ('Foo', '', '', '', 1, 1, 1);"
         "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('甲', '乙', 1, 0, 1, 1), ('丙', '丁', 2, 1, 1, 2), ('x', 'y', 9, 0, 1, 3)");
  const fs::path target = files / "all.json";
  answer_dialog({target.string()});
  ASSERT_EQ(one("lexicon_bundle_export", {{"stableOnly", false}, {"optionalLabel", "全部"}}),
            OJson({{"ok", target.string()}}));
  EXPECT_EQ(Json::parse(test::read_file(target))["exported_by"], Json({{"app", "velto-desktop"}, {"optionalLabel", "全部"}}));

  test::TempDir other;
  answer_dialog({target.string()});
  const auto r = run({call("lexicon_bundle_import_preview"),
                      call("lexicon_bundle_import_apply", apply_args(test::read_file(target)))},
                     other.path());
  EXPECT_EQ(r[0]["ok"]["preview"]["insertGlossary"], 2);
  EXPECT_EQ(r[0]["ok"]["preview"]["insertRules"], 3);
  EXPECT_EQ(r[1]["ok"]["insertedRules"], 3);
  const fs::path other_db = other.path() / "studio.tarnowelde.velto" / "velto.sqlite3";
  const std::string terms = "SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY term";
  const std::string pairs =
      "SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory ORDER BY before_text";
  EXPECT_EQ(sqlite(other_db, terms), sqlite(terms));
  EXPECT_EQ(sqlite(other_db, pairs), sqlite(pairs));
  EXPECT_EQ(sqlite(other_db, "SELECT COUNT(*) FROM glossary_terms"), "2\n");
}

}  // namespace
}  // namespace velto

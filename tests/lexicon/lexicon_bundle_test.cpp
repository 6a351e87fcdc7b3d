// Lexicon bundles: the file reader's checks, the rule reduction, the alias
// merge, and export, preview and apply on a real database.
#include "lexicon/lexicon_bundle.h"
#include "lexicon/lexicon_bundle_export.h"
#include "lexicon/lexicon_bundle_import.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

namespace velto::lexicon {
namespace {

using Strings = std::vector<std::string>;

// Folds success and failure into one string, so a table row can expect either by plain comparison.
std::string parse_outcome(const std::string& text) {
  auto doc = parse_lexicon_bundle_json(text);
  return doc ? "<accepted>" : doc.error();
}

// Has no braces of its own: a case wraps it in "{" and "}" and may append further members, each
// starting with a comma.
const std::string kHead = R"("kind":"velto_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"a"})";

// Some inputs break two rules at once, and the expected message shows which check speaks first.
// With both password and api_key present the report names api_key, although password comes first
// in the text, so the order is the reader's own. A forbidden name matches without regard to case
// but is quoted as the input spells it, and a null or empty value is still refused.
TEST(LexiconBundleFile, ParseChecksInOrder) {
  const struct {
    std::string input;
    std::string outcome;
  } cases[] = {
      {"{" + kHead + "}", "<accepted>"},
      {"\xEF\xBB\xBF{" + kHead + "}", "词表包 JSON 无法解析：parse error at line 1, column 1: syntax error while "
                                     "parsing value - byte-order mark not allowed"},
      {"{" + kHead + "} {}", "词表包 JSON 无法解析："},
      // Nesting is bounded before any tree is built (35,000 levels crashed the reader).
      {"{" + kHead + R"(,"x":)" + std::string(35000, '[') + std::string(35000, ']') + "}",
       "词表包 JSON 无法解析：nesting deeper than 512 levels"},
      {"{" + kHead + R"(,"API_KEY":1})", "词表包禁止包含字段「API_KEY」（不得含语段或密钥）。"},
      {"{" + kHead + R"(,"Segments":null})", "词表包禁止包含字段「Segments」（不得含语段或密钥）。"},
      {"{" + kHead + R"(,"password":"","api_key":""})", "词表包禁止包含字段「api_key」（不得含语段或密钥）。"},
      // Forbidden names count only at the root; a repeated key keeps its last value.
      {"{" + kHead + R"(,"glossary_terms":[{"term":"t","segments":[1]}],"version":7,"version":1})", "<accepted>"},
      // Structure comes before kind.
      {R"({"kind":"other","version":1,"exported_at_ms":5})", "词表包结构无效：missing field `exported_by`"},
      {"{" + kHead + R"(,"correction_rules":[{"before_text":"a","after_text":"b","hit_count":2.0,"accepted_as_rule":true,"updated_at_ms":1}]})",
       "词表包结构无效：invalid type: floating point `2.0`, expected i32"},
      {R"({"kind":"Velto_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 kind（期望 velto_lexicon_bundle，实际 Velto_lexicon_bundle）"},
      {R"({"kind":" velto_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 kind（期望 velto_lexicon_bundle，实际  velto_lexicon_bundle）"},
      {R"({"kind":"velto_lexicon_bundle","version":2,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 version（期望 1，实际 2）"},
      {R"({"kind":"velto_lexicon_bundle","version":"1","exported_at_ms":5,"exported_by":{"app":"a"}})",
       "词表包结构无效：invalid type: string \"1\", expected i32"},
      // The array form of the records.
      {R"(["velto_lexicon_bundle",1,5,["a",null],[["t"]]])", "<accepted>"},
      {R"(["velto_lexicon_bundle",1,5,["a"]])",
       "词表包结构无效：invalid length 1, expected struct LexiconBundleExportedBy with 2 elements"},
      {"{" + kHead + R"(,"glossary_terms":[["t","","","",true,1]]})",
       "词表包结构无效：invalid length 6, expected fewer elements in array"},
      {"{" + kHead + R"(,"correction_rules":[["a","b",3000000000,true,1]]})",
       "词表包结构无效：invalid value: integer `3000000000`, expected i32"},
      {"{" + kHead + R"(,"correction_rules":[["a","b",3,true]]})",
       "词表包结构无效：invalid length 4, expected struct LexiconBundleCorrectionRule with 5 elements"},
  };
  for (const auto& c : cases) {
    const std::string got = parse_outcome(c.input);
    // This row holds just the prefix, leaving the detail after the colon open; the other rows must
    // match in full.
    if (c.outcome == "词表包 JSON 无法解析：") {
      EXPECT_TRUE(got.starts_with(c.outcome)) << c.input << " -> " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.input;
    }
  }

  // Records written as arrays are read by position. The inner ["t"] gives a term and nothing else,
  // so the flag takes its default, true, and the absent sixth element leaves the rules empty.
  // exported_by is stricter and must carry its null.
  const auto array_form = parse_lexicon_bundle_json(R"(["velto_lexicon_bundle",1,5,["a",null],[["t"]]])");
  ASSERT_TRUE(array_form);
  ASSERT_EQ(array_form->glossary_terms.size(), 1u);
  EXPECT_TRUE(array_form->glossary_terms[0].hotword_enabled);
  EXPECT_TRUE(array_form->correction_rules.empty());
}

// The writer is checked twice in each round: byte for byte against the indented dump of the JSON
// tree, and by parsing its output and writing that again.
TEST(LexiconBundleFile, WrittenDocumentReadsBackTheSame) {
  LexiconBundleDocument doc;
  doc.kind = kLexiconBundleKind;
  doc.version = kLexiconBundleVersion;
  doc.exported_at_ms = 1;
  doc.exported_by.app = kLexiconBundleApp;
  auto bytes = write_lexicon_bundle_json(doc);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, to_indented(to_json(doc)));
  EXPECT_TRUE(bytes->ends_with("\"correction_rules\": []\n}"));
  auto back = parse_lexicon_bundle_json(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_lexicon_bundle_json(*back), bytes);
  EXPECT_FALSE(back->exported_by.optional_label);

  // The straight writer lays out lists, escapes and the label as the tree does.
  doc.exported_at_ms = -9223372036854775807 - 1;
  doc.exported_by.optional_label = "标签 \"x\"";
  doc.glossary_terms = {{"a\tb", "c\\d", "\x01", "\u2028", false}, {"t", "", "", "", true}};
  // 2147483647 is the largest 32-bit count. The -5 shows that writing and reading leave a negative
  // count alone; raising it to zero is left to dedupe_correction_rules.
  doc.correction_rules = {{"甲", "乙\n", -5, true, 9}, {"x", "y", 2147483647, false, 0}};
  bytes = write_lexicon_bundle_json(doc);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, to_indented(to_json(doc)));
  back = parse_lexicon_bundle_json(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_lexicon_bundle_json(*back), bytes);
}

LexiconBundleCorrectionRule rule(const std::string& b, const std::string& a, int hits, bool accepted = false,
                                 std::int64_t updated = 1) {
  return {b, a, hits, accepted, updated};
}

// Prints two accepted hits as 甲>丙:2a@1; with the update time after the @. Rules come in vector
// order, so comparing the text checks the order too.
std::string describe(const std::vector<LexiconBundleCorrectionRule>& rules) {
  std::string out;
  for (const auto& r : rules) {
    out += r.before_text + ">" + r.after_text + ":" + std::to_string(r.hit_count) + (r.accepted_as_rule ? "a" : "") +
           "@" + std::to_string(r.updated_at_ms) + ";";
  }
  return out;
}

// Rows with the same trimmed before_text compete. More hits win; at equal hits the accepted rule
// wins; with hits and flags equal the later update time wins. The survivors are sorted by the
// bytes of their key: B (0x42), b (0x62), z (0x7A), é (0xC3 0xA9). That last row also shows a
// count of -3 raised to 0.
TEST(LexiconBundleRules, DedupeKeepsOneRulePerWrongForm) {
  const struct {
    std::vector<LexiconBundleCorrectionRule> in;
    std::string out;
  } cases[] = {
      {{rule("甲", "丙", 2), rule("甲", "乙", 5)}, "甲>乙:5@1;"},
      {{rule("甲", "乙", 2), rule("甲", "丙", 2, true)}, "甲>丙:2a@1;"},
      {{rule("甲", "乙", 2, false, 9), rule("甲", "丙", 2, false, 3)}, "甲>乙:2@9;"},
      {{rule("甲", "乙", 2, false, 3), rule("甲", "丙", 2, false, 9)}, "甲>丙:2@9;"},
      // A complete tie keeps the first row given.
      {{rule("甲", "乙", 2), rule("甲", "丙", 2)}, "甲>乙:2@1;"},
      // Trimmed keys merge; blank or equal pairs go; case stays apart.
      {{rule(" 甲\u3000", "乙 ", 1), rule("甲", "丙", 4), rule(" ", "x", 9), rule("a", " a", 9)}, "甲>丙:4@1;"},
      {{rule("b", "c", -3), rule("B", "c", 1), rule("é", "e", 1), rule("z", "y", 1)}, "B>c:1@1;b>c:0@1;z>y:1@1;é>e:1@1;"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(dedupe_correction_rules(c.in)), c.out) << describe(c.in);
}

// Local aliases come first in their own spelling, and a bundle alias joins if no earlier one
// equals it ignoring case, also outside ASCII. In the third row ;; yields nothing and X falls to
// the x already there. Neither the newline nor 、 splits, so the text from y to w stays one alias,
// while ； does split and leaves Ä on its own.
TEST(LexiconBundleRules, MergeAliases) {
  const struct {
    const char* local;
    const char* bundle;
    const char* merged;
  } cases[] = {
      {"A，B", "b; C", "A，B，C"},
      {"", "", ""},
      {" x ;;", "X,y\nz、w；Ä", "x，y\nz、w，Ä"},
      {"Äpfel", "äpfel，ÄPFEL", "Äpfel"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_glossary_aliases(c.local, c.bundle), c.merged) << c.local << " + " << c.bundle;
}

// Rows go in by plain SQL and come back as text, fields split by | and each row closed by ; so one
// string comparison covers content, number and order.
class LexiconBundleDb : public test::DataRootTest {
 protected:
  std::string terms() { return rows("SELECT term, aliases, domain, note, hotword_enabled FROM glossary_terms ORDER BY id"); }
  // Leaves out the time columns, since apply stamps rows with the current time and the expected
  // text must not depend on the clock.
  std::string pairs() {
    return rows("SELECT before_text, after_text, hit_count, accepted_as_rule FROM correction_memory ORDER BY id");
  }

  // Inserts past the glossary commands, so a test can store blank terms or terms with outer
  // spaces. Domain and note keep their column defaults, which read back as empty text.
  void term(const std::string& t, const std::string& aliases = "", int hot = 1) {
    db::execute(*conn(),
                "INSERT INTO glossary_terms (term, aliases, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
                "(?1, ?2, ?3, 1, 1)",
                t, aliases, hot);
  }
  void pair(const std::string& before, const std::string& after, int hits = 1, int accepted = 0,
            std::int64_t updated = 1) {
    db::execute(*conn(),
                "INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
                "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
                before, after, hits, accepted, updated);
  }

  static LexiconBundleDocument bundle(std::vector<LexiconBundleGlossaryTerm> t,
                                      std::vector<LexiconBundleCorrectionRule> r = {}) {
    LexiconBundleDocument d;
    d.kind = kLexiconBundleKind;
    d.version = kLexiconBundleVersion;
    d.exported_by.app = kLexiconBundleApp;
    d.glossary_terms = std::move(t);
    d.correction_rules = std::move(r);
    return d;
  }

  // A failure is recorded without stopping the test, and the caller gets a default preview. The
  // message is evaluated only when the check fails, which p.error() requires.
  LexiconBundleImportPreview preview(const LexiconBundleDocument& d) {
    auto p = preview_lexicon_import(*conn(), d);
    EXPECT_TRUE(p) << p.error();
    return p ? *p : LexiconBundleImportPreview{};
  }
  std::expected<LexiconBundleImportApplyResult, std::string> apply(
      const LexiconBundleDocument& d, const std::vector<LexiconBundleConflictResolution>& choices = {}) {
    return apply_lexicon_import(*conn(), d, choices);
  }
  static std::string counts(const LexiconBundleImportPreview& p) {
    return to_compact(to_json(p));
  }
  static std::string counts(const std::expected<LexiconBundleImportApplyResult, std::string>& r) {
    return r ? to_compact(to_json(*r)) : r.error();
  }
};

// Of the 18 stored pairs, same>same is dropped and the rest reduce to nine wrong forms: 甲, 乙, weak
// and six letters. Two pass the restricted export, 甲>乙 with 5 hits and the accepted 乙>戊. The
// excluded counts go over stored rows: 13 with one hit (twelve letter pairs and 乙>丁) and two with
// two hits (甲>丙 and weak). The samples stop at five of seven groups, sorted without regard to
// case.
TEST_F(LexiconBundleDb, ExportPreviewAndBuild) {
  term("zeta");
  term("Alpha", "a");
  term(" \u3000 ");
  term(" Beta ");
  pair("甲", "乙", 5, 0, 10);
  pair("甲", "丙", 2, 0, 20);
  pair(" 乙", "丁", 1, 0, 30);  // merged with 乙 by the trimmed key, a group of its own for the statement
  pair("乙", "戊", 2, 1, 40);
  pair("weak", "strong", 2);
  pair("same", "same", 9);
  for (const char* w : {"f", "E", "d", "C", "b", "A"}) {
    pair(w, "1");
    pair(w, "2");
  }
  {
    auto p = lexicon_bundle_export_preview(*conn(), true);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(to_compact(to_json(*p)),
              R"({"glossaryCount":3,"rulesExportCount":2,"rulesAllDedupedCount":9,"excludedHit1Unaccepted":13,)"
              R"("excludedLearningUnaccepted":2,"duplicateBeforeGroupCount":7,)"
              R"("duplicateBeforeSamples":["A","b","C","d","E"]})");
  }
  {
    auto p = lexicon_bundle_export_preview(*conn(), false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rules_export_count, 9u);
  }

  auto doc = build_lexicon_bundle(*conn(), true, std::string("  项目 "));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->exported_by.optional_label, "项目");
  Strings names;
  for (const auto& t : doc->glossary_terms) names.push_back(t.term);
  // Stored outer spaces are exported as they are, and the leading one sorts Beta first.
  EXPECT_EQ(names, (Strings{" Beta ", "Alpha", "zeta"}));
  EXPECT_EQ(describe(doc->correction_rules), "乙>戊:2a@40;甲>乙:5@10;");
  EXPECT_FALSE(build_lexicon_bundle(*conn(), true, std::string(" "))->exported_by.optional_label);
}

// Eight bundle terms, of which the blank one is not counted. The preview has one insert and six
// skips, because a conflict counts as skipped too: the three conflicts, the second abc, the equal
// same and the refused WRONG.
TEST_F(LexiconBundleDb, TermPreviewAndApply) {
  term("abc", "x");
  term("same", "a，b");
  term("Äpfel", "A，B");
  term("\u3000Pad\u3000", "p");
  pair("wrong", "right", 1);

  const auto doc = bundle({
      {"ABC", "y", "", "", true},            // conflict, named by its key, spelt as in the bundle
      {"Abc", "z", "", "", true},            // same key: no second conflict
      {" same ", " a，b ", "", " ", true},   // equal after trimming
      {"  ", "", "", "", true},              // blank: not counted
      {"WRONG", "", "", "", true},           // a stored wrong form
      {"new", "n", "d", "", false},
      {"äpfel", "b; C", "", "", true},
      {"pad", "q", "dom", "note", false},
  });
  const auto p = preview(doc);
  EXPECT_EQ(p.insert_glossary, 1u);
  EXPECT_EQ(p.skip_glossary, 6u);
  ASSERT_EQ(p.conflicts.size(), 3u);
  // The id carries the folded key, which a choice must quote, while term shows the bundle's
  // spelling. The rule members stay null.
  EXPECT_EQ(to_compact(to_json(p.conflicts[0])),
            R"({"id":"glossary:abc","kind":"glossary","beforeText":null,"localAfterText":null,"bundleAfterText":null,)"
            R"("term":"ABC","localAliases":"x","bundleAliases":"y","message":"术语「ABC」已存在，但别名/领域/备注或热词开关不一致。"})");
  EXPECT_EQ(p.conflicts[1].id, "glossary:äpfel");
  EXPECT_EQ(p.conflicts[2].id, "glossary:pad");

  const std::string before = terms();
  EXPECT_EQ(counts(apply(doc, {{"glossary:abc", "skip"}})), "尚有 2 项冲突未选择处理方式，请先完成预览确认。");
  EXPECT_EQ(counts(apply(doc, {{"glossary:abc", "skip"}, {"glossary:äpfel", "x"}, {"glossary:pad", "skip"}})),
            "未知的术语冲突选项：x");
  EXPECT_EQ(terms(), before);

  // Rows are found by their key even where SQLite's ASCII-only lower() and
  // trim() would miss them; a choice naming a refused term changes nothing.
  const auto r = apply(doc, {{"glossary:abc", "keep_local"},
                             {"glossary:äpfel", " Merge_Aliases "},
                             {"glossary:pad", "USE_BUNDLE"},
                             {"glossary:wrong", "bundle"},
                             {"glossary:nothing", "bogus-but-unused"}});
  // Inserted counts changed rows as well as new ones: Äpfel merged, Pad overwritten and new added
  // make 3. Skipped are ABC, Abc, same and WRONG, which completes the seven non-blank terms.
  EXPECT_EQ(counts(r),
            R"({"insertedGlossary":3,"skippedGlossary":4,"insertedRules":0,"mergedRules":0,"replacedRules":0})");
  // An overwritten term keeps its stored spelling and its place; aliases, domain, note and flag
  // come from the bundle.
  EXPECT_EQ(terms(), "abc|x|||1;same|a，b|||1;Äpfel|A，B，C|||1;\u3000Pad\u3000|q|dom|note|0;new|n|d||0;");
}

// A choice may name a term the table does not hold, as when the row went away after the preview.
// With nothing to overwrite, the bundle's term is inserted.
TEST_F(LexiconBundleDb, ApplyUseBundleOnAVanishedTermInsertsIt) {
  const auto doc = bundle({{"Gone", "g", "", "", true}});
  EXPECT_EQ(counts(apply(doc, {{"glossary:gone", "bundle"}})),
            R"({"insertedGlossary":1,"skippedGlossary":0,"insertedRules":0,"mergedRules":0,"replacedRules":0})");
  EXPECT_EQ(terms(), "Gone|g|||1;");
}

// Neither twin is stored, so the preview counts two inserts. In apply the second meets the unique
// constraint, which ignores ASCII case, and the failure leaves neither the first twin nor the rule
// behind.
TEST_F(LexiconBundleDb, AsciiCaseTwinsFailAtTheUniqueConstraint) {
  const auto doc = bundle({{"Twin", "", "", "", true}, {"TWIN", "", "", "", true}}, {rule("r", "s", 1)});
  EXPECT_EQ(preview(doc).insert_glossary, 2u);
  const auto r = apply(doc);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("UNIQUE"), std::string::npos) << r.error();
  EXPECT_EQ(terms(), "");
  EXPECT_EQ(pairs(), "");
}

// Nine bundle rules reduce to eight wrong forms: 1 insert (fresh), 4 resolved for the bundle and 3
// skipped. auto wins by hits, 5 to 3; acc by its flag at equal hits; newer by its time at equal
// hits and flags; ws by 4 to 1. Skipped are keep, where the local rule has more hits, same, and
// tie, which is also the conflict because hits, flag and time are equal.
TEST_F(LexiconBundleDb, RulePreviewAndApply) {
  pair("auto", "old", 3, 0, 1);
  pair("keep", "mine", 5, 0, 1);
  pair("acc", "mine", 2, 0, 1);
  pair("newer", "mine", 2, 1, 1);
  pair("tie", "mine", 2, 1, 7);
  pair("same", "pair", 2, 1, 50);
  pair(" ws", "x", 1, 0, 1);  // compared trimmed, but not deleted by a replacement
  const auto doc = bundle({}, {
                                  rule("auto", "new", 5),
                                  rule("keep", "theirs", 3),
                                  rule("acc", "theirs", 2, true),
                                  rule("newer", "theirs", 2, true, 9),
                                  rule("tie", "theirs", 2, true, 7),
                                  rule("same", "pair", 5, false, 1),
                                  rule("fresh", "x", 0),
                                  rule("ws", "y", 4),
                                  rule("auto", "weaker", 1),  // loses to its twin in the bundle
                              });
  const auto p = preview(doc);
  EXPECT_EQ(counts(p),
            R"({"insertGlossary":0,"skipGlossary":0,"insertRules":1,"skipRules":3,"autoResolvedRules":4,"conflicts":[)"
            R"({"id":"rule:tie","kind":"rule","beforeText":"tie","localAfterText":"mine","bundleAfterText":"theirs",)"
            R"("term":null,"localAliases":null,"bundleAliases":null,)"
            R"("message":"纠错规则「tie」本地为「mine」，包内为「theirs」，命中次数相同，需选择保留哪一侧。"}]})");

  const std::string before = pairs();
  EXPECT_EQ(counts(apply(doc)), "尚有 1 项冲突未选择处理方式，请先完成预览确认。");
  EXPECT_EQ(counts(apply(doc, {{"rule:tie", "merge_aliases"}})), "未知的规则冲突选项：merge_aliases");
  EXPECT_EQ(pairs(), before);

  const auto r = apply(doc, {{"rule:tie", " Bundle"}});
  // Replaced are the four resolved rules and tie. keep shows in none of the counts, so they add up
  // to seven of the eight.
  EXPECT_EQ(counts(r), R"({"insertedGlossary":0,"skippedGlossary":0,"insertedRules":1,"mergedRules":1,"replacedRules":5})");
  // A replaced pair is a new row, so it moves behind the untouched ones, in key order. same takes
  // the higher count, 5, not the sum 7, and keeps its accepted flag. fresh comes with 0 hits and
  // is stored with 1.
  EXPECT_EQ(pairs(), "keep|mine|5|0;same|pair|5|1; ws|x|1|0;acc|theirs|2|1;auto|new|5|0;fresh|x|1|0;"
                     "newer|theirs|2|1;tie|theirs|2|1;ws|y|4|0;");
  // The merged pair keeps the later of its stored time and the apply instant.
  EXPECT_GT(std::stoll(rows("SELECT updated_at_ms FROM correction_memory WHERE before_text = 'same'")), 50);

  // Applying again: every rule exists as the same pair now.
  EXPECT_EQ(preview(doc).skip_rules, 8u);
}

// The term's choice is valid and the rule's is not. Terms and rules stand or fall together, so the
// term must still have its alias a.
TEST_F(LexiconBundleDb, TermChoicesRollBackWithAFailingRuleChoice) {
  term("t", "a");
  pair("甲", "乙", 2, 0, 1);
  const auto doc = bundle({{"T", "b", "", "", true}}, {rule("甲", "丙", 2, false, 1)});
  EXPECT_EQ(counts(apply(doc, {{"glossary:t", "bundle"}, {"rule:甲", "merge_aliases"}})),
            "未知的规则冲突选项：merge_aliases");
  EXPECT_EQ(terms(), "t|a|||1;");
  EXPECT_EQ(pairs(), "甲|乙|2|0;");
}

TEST_F(LexiconBundleDb, EmptyBundleAndSkipEverything) {
  EXPECT_EQ(counts(preview(bundle({}))),
            R"({"insertGlossary":0,"skipGlossary":0,"insertRules":0,"skipRules":0,"autoResolvedRules":0,"conflicts":[]})");
  EXPECT_EQ(counts(apply(bundle({}))),
            R"({"insertedGlossary":0,"skippedGlossary":0,"insertedRules":0,"mergedRules":0,"replacedRules":0})");

  term("k", "1");
  pair("甲", "乙", 2, 0, 1);
  const auto doc = bundle({{"K", "2", "", "", true}, {"n", "", "", "", true}},
                          {rule("甲", "丙", 2, false, 1), rule("乙", "丁", 1)});
  const auto p = preview(doc);
  // skip_all_conflicts turns the preview into a skip for each conflict, here glossary:k and
  // rule:甲; n and 乙 have none and still go in. A skipped rule, unlike a skipped term, shows in
  // none of the counts.
  EXPECT_EQ(counts(apply(doc, skip_all_conflicts(p))),
            R"({"insertedGlossary":1,"skippedGlossary":1,"insertedRules":1,"mergedRules":0,"replacedRules":0})");
  EXPECT_EQ(terms(), "k|1|||1;n||||1;");
  EXPECT_EQ(pairs(), "甲|乙|2|0;乙|丁|1|0;");

  auto wrong_kind = doc;
  // Apply checks the header itself, so a document that never went through the parser is refused as
  // well.
  wrong_kind.version = 2;
  EXPECT_EQ(counts(apply(wrong_kind)), "不支持的 version（期望 1，实际 2）");
}

}  // namespace
}  // namespace velto::lexicon

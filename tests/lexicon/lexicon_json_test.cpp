/*
 * Pins the JSON form of the lexicon types in both directions. Reading is checked through tables of
 * inputs paired with the exact error text, where "<accepted>" marks a read that succeeds. Writing
 * is checked by comparing the entire output string, so key spelling, key order and the choice
 * between null, empty and absent are all part of the contract. Request and result types spell
 * their keys in camelCase, the bundle document in snake_case apart from optionalLabel. The last
 * test joins both directions by writing a document, reading it and writing it again.
 */
#include "lexicon/correction_requests.h"
#include "lexicon/correction_rows.h"
#include "lexicon/glossary_payloads.h"
#include "lexicon/lexicon_bundle.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::lexicon {
namespace {

using test::read_error;
using test::ReadCase;

TEST(LexiconRequests, ReadRules) {
  // A struct may come as an object or as an array of its fields in order, so ["a","b"] passes.
  // Unknown keys such as `extra` are ignored, but both texts are required, and null does not stand
  // for an empty struct.
  const ReadCase pairs[] = {
      {R"([{"beforeText":"a"}])", "missing field `afterText`"},
      {R"([null])", "invalid type: null, expected struct CorrectionExplicitPairDto"},
      {R"([["a","b"]])", "<accepted>"},
      {R"([{"beforeText":"a","afterText":"b","extra":1}])", "<accepted>"},
  };
  for (const auto& c : pairs) EXPECT_EQ(read_error<std::vector<CorrectionExplicitPairDto>>(c.input), c.error) << c.input;
  // The table shows only that the array form is accepted. This read shows where the elements go:
  // position 0 to before_text and position 1 to after_text.
  const auto pair = core::jr::read<std::vector<CorrectionExplicitPairDto>>(Json::parse(R"([["a","b"]])"));
  EXPECT_EQ(pair.at(0).before_text, "a");
  EXPECT_EQ(pair.at(0).after_text, "b");

  EXPECT_EQ(read_error<std::vector<CorrectionLearnBaselineTextDto>>(R"([{"uid":"u"}])"), "missing field `text`");
  // `id` is valid here, so the error must come from `choice`: a number is refused, not turned into
  // the string "1".
  EXPECT_EQ(read_error<std::vector<LexiconBundleConflictResolution>>(R"([{"id":"x","choice":1}])"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_error<std::vector<LexiconBundleConflictResolution>>(R"([5])"),
            "invalid type: integer `5`, expected struct LexiconBundleConflictResolution");

  // acceptedAsRule has no default and the string "true" does not count as a boolean. replaceWrong
  // and replaceRight may be absent or null in an object, yet the array form wants all five
  // positions, so three elements are refused even though they cover the required fields.
  const ReadCase saves[] = {
      {R"({"wrong":"a","right":"b","acceptedAsRule":true,"unknown":[1,2]})", "<accepted>"},
      {R"({"wrong":"a","right":"b"})", "missing field `acceptedAsRule`"},
      {R"({"wrong":"a","right":"b","acceptedAsRule":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"wrong":"a","right":"b","acceptedAsRule":false,"replaceWrong":null,"replaceRight":"c"})", "<accepted>"},
      {R"(["a","b",true])", "invalid length 3, expected struct CorrectionMemorySavePayload with 5 elements"},
  };
  for (const auto& c : saves) EXPECT_EQ(read_error<CorrectionMemorySavePayload>(c.input), c.error) << c.input;
}

TEST(LexiconPayloads, RowsAndGlossaryGolden) {
  EXPECT_EQ(to_compact(to_json(CorrectionRuleRow{"公式", "攻势", 3, true})),
            R"JSON({"wrong":"公式","right":"攻势","hitCount":3,"acceptedAsRule":true})JSON");
  // 1700000000123 does not fit in 32 bits, so this also fails if the timestamp is narrowed on its
  // way to JSON.
  EXPECT_EQ(
      to_compact(to_json(CorrectionMemoryEntryRow{"a", "b", 2, false, 1700000000123, false})),
      R"JSON({"wrong":"a","right":"b","hitCount":2,"acceptedAsRule":false,"updatedAtMs":1700000000123,"isStable":false})JSON");
  EXPECT_EQ(to_compact(to_json(GlossaryLearnPromptRow{"智控", 4, "指控"})),
            R"JSON({"afterText":"智控","hitCount":4,"sampleBefore":"指控"})JSON");
  // Empty strings are written as "", neither as null nor left out.
  EXPECT_EQ(
      to_compact(to_json(GlossaryTermDto{7, "智控", "", "", "", 1, 2, true})),
      R"JSON({"id":7,"term":"智控","aliases":"","domain":"","note":"","createdAtMs":1,"updatedAtMs":2,"hotwordEnabled":true})JSON");
  EXPECT_EQ(to_compact(to_json(GlossaryBatchResult{3, 2})), R"JSON({"requested":3,"affected":2})JSON");
  // The sample counts add up: 3 added, 1 duplicate and 1 wrong form make the 5 parsed.
  EXPECT_EQ(to_compact(to_json(GlossaryImportResult{5, 3, 1, 1})),
            R"JSON({"parsed":5,"added":3,"skippedDup":1,"skippedWrongForm":1})JSON");
  // The preview holds a real line feed, while the raw string below holds a backslash and an n, so
  // the writer has to escape it. The curly quotes are ordinary UTF-8 characters and stay as they
  // are.
  GlossaryHotwordsPreview hp{2, 3, 3, 0, 9, 9, 12000, false, "智控 公式\n“引号”"};
  EXPECT_EQ(
      to_compact(to_json(hp)),
      R"JSON({"enabledEntryCount":2,"termCount":3,"includedTermCount":3,"droppedTermCount":0,"joinedCharCount":9,"submittedCharCount":9,"maxChars":12000,"truncated":false,"preview":"智控 公式\n“引号”"})JSON");
}

TEST(LexiconPayloads, BundleImportAndExportGolden) {
  // One conflict of each kind. The members given as {} belong to the other kind and must appear as
  // explicit nulls in the output, unlike optionalLabel in the bundle document, which disappears
  // when it is empty.
  LexiconBundleConflict term{"glossary:abc", "glossary", {}, {}, {}, "ABC", "a", "b",
                             "术语「ABC」已存在，但别名/领域/备注或热词开关不一致。"};
  LexiconBundleConflict rule{"rule:公式",
                             "rule",
                             "公式",
                             "攻势",
                             "工事",
                             {},
                             {},
                             {},
                             "纠错规则「公式」本地为「攻势」，包内为「工事」，命中次数相同，需选择保留哪一侧。"};
  // bundleJson carries JSON text as a string, so its inner quotes come out escaped instead of
  // forming a nested object.
  LexiconBundleImportPreviewResult r{{1, 1, 0, 1, 0, {term, rule}}, R"({"kind":"velto_lexicon_bundle"})"};
  EXPECT_EQ(
      to_compact(to_json(r)),
      R"JSON({"preview":{"insertGlossary":1,"skipGlossary":1,"insertRules":0,"skipRules":1,"autoResolvedRules":0,"conflicts":[{"id":"glossary:abc","kind":"glossary","beforeText":null,"localAfterText":null,"bundleAfterText":null,"term":"ABC","localAliases":"a","bundleAliases":"b","message":"术语「ABC」已存在，但别名/领域/备注或热词开关不一致。"},{"id":"rule:公式","kind":"rule","beforeText":"公式","localAfterText":"攻势","bundleAfterText":"工事","term":null,"localAliases":null,"bundleAliases":null,"message":"纠错规则「公式」本地为「攻势」，包内为「工事」，命中次数相同，需选择保留哪一侧。"}]},"bundleJson":"{\"kind\":\"velto_lexicon_bundle\"}"})JSON");
  // An empty sample list is written as [], not as null.
  EXPECT_EQ(
      to_compact(to_json(LexiconBundleExportPreview{2, 1, 3, 1, 0, 0, {}})),
      R"JSON({"glossaryCount":2,"rulesExportCount":1,"rulesAllDedupedCount":3,"excludedHit1Unaccepted":1,"excludedLearningUnaccepted":0,"duplicateBeforeGroupCount":0,"duplicateBeforeSamples":[]})JSON");
  EXPECT_EQ(to_compact(to_json(LexiconBundleImportApplyResult{1, 0, 2, 1, 0})),
            R"JSON({"insertedGlossary":1,"skippedGlossary":0,"insertedRules":2,"mergedRules":1,"replacedRules":0})JSON");
}

TEST(LexiconBundleDocumentJson, ReadsWithDefaultsAndRefusals) {
  // Both lists are left out of the input and come back empty. read_document takes the text itself,
  // whereas read takes a value already parsed.
  const auto doc = core::jr::read_document<LexiconBundleDocument>(
      R"({"kind":"velto_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"velto-desktop"}})");
  EXPECT_TRUE(doc.glossary_terms.empty());
  EXPECT_TRUE(doc.correction_rules.empty());
  EXPECT_FALSE(doc.exported_by.optional_label.has_value());

  // Left-out texts become empty strings, but a left-out hotword_enabled becomes true. The unknown
  // `segments` key is skipped.
  const auto term = core::jr::read<LexiconBundleGlossaryTerm>(Json::parse(R"({"term":"t","segments":[]})"));
  EXPECT_EQ(term.aliases, "");
  EXPECT_EQ(term.domain, "");
  EXPECT_EQ(term.note, "");
  EXPECT_TRUE(term.hotword_enabled);

  // Defaults cover absent keys only: a null alias or a null list is an error, while optionalLabel
  // does accept null. Integers are strict, so 1.0 is refused for hit_count although it is whole.
  // An array is taken as the six fields in order, hence the length error for []. The accepted row
  // has kind "x", so reading does not check the kind.
  const ReadCase cases[] = {
      {R"({"kind":"x","version":1,"exported_at_ms":5})", "missing field `exported_by`"},
      {R"({"kind":"x","version":"1","exported_at_ms":5,"exported_by":{"app":"a"}})",
       "invalid type: string \"1\", expected i32"},
      {R"({"kind":"x","version":1,"exported_at_ms":5,"exported_by":{"app":"a","optionalLabel":null}})", "<accepted>"},
      {R"({"kind":"x","version":1,"exported_at_ms":5,"exported_by":{"app":"a"},"glossary_terms":[{"term":"t","aliases":null}]})",
       "invalid type: null, expected a string"},
      {R"({"kind":"x","version":1,"exported_at_ms":5,"exported_by":{"app":"a"},"correction_rules":[{"before_text":"a","after_text":"b","hit_count":1,"accepted_as_rule":true}]})",
       "missing field `updated_at_ms`"},
      {R"({"kind":"x","version":1,"exported_at_ms":5,"exported_by":{"app":"a"},"glossary_terms":null})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"x","version":1,"exported_at_ms":5,"exported_by":{"app":"a"},"correction_rules":[{"before_text":"a","after_text":"b","hit_count":1.0,"accepted_as_rule":true,"updated_at_ms":1}]})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"([])", "invalid length 0, expected struct LexiconBundleDocument with 6 elements"},
      {R"("bundle")", "invalid type: string \"bundle\", expected struct LexiconBundleDocument"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::document_error<LexiconBundleDocument>(c.input), c.error) << c.input;
}

TEST(LexiconBundleDocumentJson, WritesIndentedAndReadsBack) {
  LexiconBundleDocument doc;
  doc.kind = kLexiconBundleKind;
  doc.version = 1;
  doc.exported_at_ms = 1700000000000;
  doc.exported_by.app = "velto-desktop";
  doc.glossary_terms.push_back({"智控", "", "", "", true});
  const std::string text = to_indented(to_json(doc));
  // Members at their defaults are still written, the empty rule list stays on one line as [], and
  // the unset optional_label gives no key.
  EXPECT_EQ(text, R"JSON({
  "kind": "velto_lexicon_bundle",
  "version": 1,
  "exported_at_ms": 1700000000000,
  "exported_by": {
    "app": "velto-desktop"
  },
  "glossary_terms": [
    {
      "term": "智控",
      "aliases": "",
      "domain": "",
      "note": "",
      "hotword_enabled": true
    }
  ],
  "correction_rules": []
})JSON");
  // Comparing the second output with the first covers all written fields at once: a value lost or
  // changed by the reader shows up as a difference in text.
  const auto back = core::jr::read_document<LexiconBundleDocument>(text);
  EXPECT_EQ(to_indented(to_json(back)), text);
  doc.exported_by.optional_label = "project-bundle";
  EXPECT_EQ(to_compact(to_json(doc.exported_by)), R"({"app":"velto-desktop","optionalLabel":"project-bundle"})");
}

}  // namespace
}  // namespace velto::lexicon

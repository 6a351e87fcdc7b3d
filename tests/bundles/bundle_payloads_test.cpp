/*
 * Pins the exact JSON of the import preview, the import result and the library manifest, then
 * checks what the manifest reader takes. Preview and result values go through to_json and
 * to_compact and are compared as one-line text, whereas the manifest has its own serializer with
 * indented output. Reading is tested by a round trip, by defaults for absent members and by a
 * table of full error messages. Because whole strings are compared, a change in key order or
 * spacing fails these tests.
 */
#include "bundles/bundle_payloads.h"
#include "support/read_error.h"

#include <gtest/gtest.h>

namespace velto::bundles {
namespace {

using test::document_error;
using test::ReadCase;

TEST(BundlePayloadsJson, ImportPreviewAndResultGolden) {
  BundleFileNameConflict c{"c1", "a.wav", "a (2).wav", {}, {}, {}, "P", "files/0"};
  EXPECT_EQ(
      to_compact(to_json(c)),
      R"JSON({"id":"c1","incomingName":"a.wav","suggestedName":"a (2).wav","sourceProjectLabel":"P","sourceKey":"files/0"})JSON");
  // Once set, the three `existing` keys appear between `suggestedName` and `sourceProjectLabel`;
  // while empty they were left out, not written as null.
  c.existing_file_id = "f9";
  c.existing_project_id = "p9";
  c.existing_project_name = "旧项目";
  EXPECT_EQ(
      to_compact(to_json(c)),
      R"JSON({"id":"c1","incomingName":"a.wav","suggestedName":"a (2).wav","existingFileId":"f9","existingProjectId":"p9","existingProjectName":"旧项目","sourceProjectLabel":"P","sourceKey":"files/0"})JSON");
  EXPECT_EQ(to_compact(to_json(ExchangeBundleImportPreview{"/b.zip", kLibraryBundleKind, {}})),
            R"JSON({"zipPath":"/b.zip","kind":"velto_library_bundle","conflicts":[]})JSON");

  // Counts and labels that are not set are still written, as 0 and an empty list, but
  // `lexiconWarning` appears only when there is a warning, as in w below.
  ImportExchangeBundleResult r;
  r.project = OJson{{"id", "p1"}, {"name", "n"}};
  r.imported_count = 1;
  EXPECT_EQ(to_compact(to_json(r)),
            R"JSON({"project":{"id":"p1","name":"n"},"importedCount":1,"failedCount":0,"failedLabels":[]})JSON");
  ImportExchangeBundleResult w{OJson{{"id", "p1"}}, 2, 1, {"坏项目（p3）"}, "词表未合并"};
  EXPECT_EQ(
      to_compact(to_json(w)),
      R"JSON({"project":{"id":"p1"},"importedCount":2,"failedCount":1,"failedLabels":["坏项目（p3）"],"lexiconWarning":"词表未合并"})JSON");
}

TEST(LibraryBundleManifestJson, IndentedGolden) {
  LibraryBundleManifest m{kLibraryBundleKind, 1, 1700000000000, {{"p1", "项目 \"一\"", "projects/p1.zip"}}, true, {}};
  // The raw string's line breaks and leading spaces are part of the expected text, so indenting it
  // to match the code would break the comparison.
  EXPECT_EQ(serialize_library_bundle_manifest(m), R"JSON({
  "kind": "velto_library_bundle",
  "version": 1,
  "exported_at_ms": 1700000000000,
  "projects": [
    {
      "original_id": "p1",
      "name": "项目 \"一\"",
      "entry": "projects/p1.zip"
    }
  ],
  "includes_lexicon": true
})JSON");
  // Empty lists follow two rules: `projects` is written as [], while `skipped_project_ids` is
  // dropped when empty, as with m above.
  LibraryBundleManifest skipped{kLibraryBundleKind, 1, 5, {}, true, {"无音频（p2）", "b（p3）"}};
  EXPECT_EQ(serialize_library_bundle_manifest(skipped), R"JSON({
  "kind": "velto_library_bundle",
  "version": 1,
  "exported_at_ms": 5,
  "projects": [],
  "includes_lexicon": true,
  "skipped_project_ids": [
    "无音频（p2）",
    "b（p3）"
  ]
})JSON");
  const auto back = core::jr::read_document<LibraryBundleManifest>(serialize_library_bundle_manifest(m));
  EXPECT_EQ(serialize_library_bundle_manifest(back), serialize_library_bundle_manifest(m));
}

TEST(LibraryBundleManifestJson, Reading) {
  const auto m = core::jr::read_document<LibraryBundleManifest>(
      R"({"kind":"velto_library_bundle","version":1,"exported_at_ms":-3,"projects":[],"other":{"x":1}})");
  EXPECT_FALSE(m.includes_lexicon);
  EXPECT_TRUE(m.skipped_project_ids.empty());
  EXPECT_EQ(m.exported_at_ms, -3);

  // Errors must match in full here. The big numbers sit just past the limits: 4294967296 is 2^32,
  // one above the u32 maximum, and 9223372036854775808 is 2^63, one above the i64 maximum. A
  // manifest may also be an array in field order: four elements suffice because the last two
  // fields have defaults, but three leave out `projects` and fail.
  const ReadCase cases[] = {
      {R"({"kind":"k","projects":[],"exported_at_ms":1,"version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"kind":"k","projects":[],"exported_at_ms":1,"version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"k","projects":[],"exported_at_ms":1,"version":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"k","projects":[],"version":1,"exported_at_ms":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind":"k","projects":[],"version":1,"exported_at_ms":1,"version":1})", "duplicate field `version`"},
      {R"({"kind":"k","projects":[],"version":1,"exported_at_ms":1,"includes_lexicon":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"k","projects":[{"original_id":"p","name":"n"}],"version":1,"exported_at_ms":1})",
       "missing field `entry`"},
      {R"(["k",1,1,[]])", "<accepted>"},
      {R"(["k",1,1])", "invalid length 3, expected struct LibraryBundleManifest with 6 elements"},
      {R"({"kind":"k","projects":[],"version":1})", "missing field `exported_at_ms`"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_error<LibraryBundleManifest>(c.input), c.error) << c.input;
  // The preview's peek passes over what the import needs beyond kind, version and projects.
  EXPECT_EQ(document_error<LibraryManifestPeek>(R"({"kind":"k","projects":[],"version":1})"), "<accepted>");
  // Text after the closing brace must be refused; the wording of that error is left open.
  EXPECT_NE(document_error<LibraryBundleManifest>(R"({"kind":"k","version":1,"exported_at_ms":1,"projects":[]} x)"),
            "<accepted>");
}

}  // namespace
}  // namespace velto::bundles

// manifest.json and project.json of a project bundle: what the strict
// readers accept and refuse, and the exact text the writers produce.
#include "bundles/bundle_support.h"
#include "bundles/project_document.h"
#include "bundles/project_manifest.h"

#include <gtest/gtest.h>

namespace velto::test {
namespace {

using bundles::ProjectBundleDocument;
using bundles::ProjectBundleManifest;

// Turns the outcome of a read into text, so one table can hold accepted and refused inputs.
// Success gives the marker `<accepted>`; only ReadError is caught, so any other exception escapes
// and fails the test.
template <class T>
std::string read_error(const std::string& text) {
  try {
    (void)core::jr::read_document_located<T>(text);
    return "<accepted>";
  } catch (const core::jr::ReadError& e) {
    return e.what();
  }
}

const std::string kProject = R"("project":{"original_id":"p","name":"N","created_at_ms":1,"updated_at_ms":2})";

// The members land straight after the project object, so they must be empty or begin with a comma:
// `,"files":null` gives `...},"files":null}`.
std::string manifest_with(const std::string& members) {
  return R"({"kind":"velto_project_bundle","version":2,"exported_at_ms":-5,)" + kProject + members + "}";
}

TEST(BundleManifest, ReaderIsStrictAboutTypesRepeatsAndTrailingText) {
  struct Case {
    std::string text;
    const char* error;  // a part of the error, or <accepted>
  } cases[] = {
      {manifest_with(""), "<accepted>"},
      {manifest_with(R"(,"extra":{"deep":[1,{"x":null}]},"audio_file":null)"), "<accepted>"},
      {manifest_with("") + " \n\t", "<accepted>"},
      {R"({"kind":"k","version":2.0,"exported_at_ms":1,)" + kProject + "}", "invalid type: floating point `2.0`"},
      {R"({"kind":"k","version":"2","exported_at_ms":1,)" + kProject + "}", "invalid type: string \"2\""},
      {R"({"kind":"k","version":-1,"exported_at_ms":1,)" + kProject + "}", "invalid value: integer `-1`"},
      {R"({"kind":"k","version":2,"version":2,"exported_at_ms":1,)" + kProject + "}", "duplicate field `version`"},
      {manifest_with(R"(,"files":null)"), "invalid type: null, expected a sequence"},
      {manifest_with(R"(,"includes_lexicon":null)"), "invalid type: null, expected a boolean"},
      {manifest_with(R"(,"files":[{"original_file_id":"f","name":"a","file_type":"paired","audio_entry":null}])"),
       "expected a string"},
      {R"({"kind":"k","version":2,"exported_at_ms":1})", "missing field `project`"},
      {manifest_with("") + " x", "parse error"},
      {"\xEF\xBB\xBF" + manifest_with(""), "byte-order mark"},
  };
  for (const auto& c : cases) {
    const std::string err = read_error<ProjectBundleManifest>(c.text);
    // A substring search, so a row can name just the telling part of a message. An empty expected
    // text would match every outcome.
    EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
  }
  const auto m = core::jr::read_document_located<ProjectBundleManifest>(manifest_with(""));
  EXPECT_TRUE(m.files.empty());
  EXPECT_FALSE(m.includes_lexicon);
  EXPECT_FALSE(m.audio_file);
  EXPECT_EQ(m.exported_at_ms, -5);
}

// The third row is wrong in both kind and version and must report the kind, which is what fixes
// the order. Kinds are compared exactly: a capital V or a trailing space is refused. Version 1
// passes as well as 2.
TEST(BundleManifest, KindAndVersionChecksComeInThatOrder) {
  struct Case {
    const char* kind;
    std::uint32_t version;
    const char* code;
    const char* message;
  } cases[] = {
      {"velto_project_bundle", 1, "", ""},
      {"velto_project_bundle", 2, "", ""},
      {"Velto_project_bundle", 3, "bundle_unsupported_kind", "无法导入：不是受支持的 Velto 项目包。"},
      {"velto_project_bundle ", 2, "bundle_unsupported_kind", "无法导入：不是受支持的 Velto 项目包。"},
      {"velto_project_bundle", 3, "bundle_unsupported_version", "无法导入：项目包版本 3 与当前支持版本 2 不匹配。"},
  };
  for (const auto& c : cases) {
    ProjectBundleManifest m;
    m.kind = c.kind;
    m.version = c.version;
    auto r = bundles::check_project_manifest(m);
    // Success is mapped to an empty code, so rows with empty strings demand that the check passes.
    EXPECT_EQ(r ? std::string() : std::string(r.error().code()), c.code) << c.kind << c.version;
    if (!r) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(BundleManifest, WrittenTextLeavesOutWhatIsAbsent) {
  ProjectBundleManifest m;
  m.kind = bundles::kProjectBundleKind;
  m.version = 2;
  m.exported_at_ms = 7;
  // Filled by position, so reordering the struct's fields would shift these values. The one
  // optional set here, `2020`, comes out as `recorded_at`; the nullopt ones must leave no key, not
  // a null.
  m.project = {"p1", " 名 ", 1, 2, std::nullopt, "2020", std::nullopt, std::nullopt, std::nullopt};
  m.files.push_back({"f1", "a\"b\\c\x01/d.wav", "paired", "audio/f1.wav", std::nullopt});
  m.includes_lexicon = true;
  // Comparing the whole text pins key order, the two-space indent and the absence of a final
  // newline.
  EXPECT_EQ(*bundles::serialize_project_bundle_manifest(m),
            "{\n"
            "  \"kind\": \"velto_project_bundle\",\n"
            "  \"version\": 2,\n"
            "  \"exported_at_ms\": 7,\n"
            "  \"project\": {\n"
            "    \"original_id\": \"p1\",\n"
            "    \"name\": \" 名 \",\n"
            "    \"created_at_ms\": 1,\n"
            "    \"updated_at_ms\": 2,\n"
            "    \"recorded_at\": \"2020\"\n"
            "  },\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"original_file_id\": \"f1\",\n"
            "      \"name\": \"a\\\"b\\\\c\\u0001/d.wav\",\n"
            "      \"file_type\": \"paired\",\n"
            "      \"audio_entry\": \"audio/f1.wav\"\n"
            "    }\n"
            "  ],\n"
            "  \"includes_lexicon\": true\n"
            "}");
  m.files.clear();
  EXPECT_EQ(bundles::serialize_project_bundle_manifest(m)->find("files"), std::string::npos);
}

// Left without its closing brace, so whoever uses it can append members and must close the object.
const std::string kDocHead = R"({"name":"N","created_at_ms":1,"updated_at_ms":2)";

std::string doc_with_segment(const std::string& segment) {
  return kDocHead + R"(,"files":[{"original_file_id":"f","name":"a","file_type":"x","segments":[)" + segment + "]}]}";
}

// Absent and null differ here: `text_stage` and `frozen` may be left out, yet null is refused. For
// idx, -1 is accepted but 2147483648, one above the largest signed 32-bit value, is not. Seconds
// may be whole numbers, while a millisecond time written as 1.0 is refused.
TEST(BundleDocument, ReaderDefaultsAndRefusals) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {kDocHead + "}", "<accepted>"},
      {doc_with_segment(R"({"idx":-1,"start_sec":3,"end_sec":4.5,"text":"t","other":{"a":[null]}})"), "<accepted>"},
      {R"({"created_at_ms":1,"updated_at_ms":2})", "missing field `name`"},
      {R"({"name":"N","created_at_ms":1.0,"updated_at_ms":2})", "invalid type: floating point `1.0`"},
      {kDocHead + R"(,"files":null})", "invalid type: null"},
      {kDocHead + R"(,"files":[{"original_file_id":"f","name":"a","file_type":"x"}]})", "missing field `segments`"},
      {doc_with_segment(R"({"idx":2147483648,"start_sec":0,"end_sec":0,"text":""})"), "invalid value"},
      {doc_with_segment(R"({"idx":0,"start_sec":null,"end_sec":0,"text":""})"), "invalid type: null"},
      {doc_with_segment(R"({"idx":0,"start_sec":0,"end_sec":0,"text":"","text_stage":null})"), "invalid type: null"},
      {doc_with_segment(R"({"idx":0,"start_sec":0,"end_sec":0,"text":"","frozen":null})"), "invalid type: null"},
      {doc_with_segment(R"({"idx":0,"start_sec":0,"end_sec":0,"text":"","text":"again"})"), "duplicate field `text`"},
      {kDocHead + R"(,"edit_log":[{"at_ms":1,"kind":"k","detail":{"a":1}}]})", "invalid type: map"},
  };
  for (const auto& c : cases) {
    const std::string err = read_error<ProjectBundleDocument>(c.text);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
  }
  const auto doc = core::jr::read_document_located<ProjectBundleDocument>(
      doc_with_segment(R"({"idx":-1,"start_sec":3,"end_sec":4.5,"text":"t"})"));
  // ASSERT ends the test on a wrong size, because files[0] below has no bounds check.
  ASSERT_EQ(doc.files.size(), 1u);
  const auto& s = doc.files[0].segments.at(0);
  // Only four members were given, so the rest are the reader's defaults: unset, false, or
  // `auto_transcribe` for one field. The extra parentheses keep the commas inside the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(s, (projects::SegmentDto{std::nullopt, -1, 3.0, 4.5, "t", std::nullopt, false, std::nullopt, std::nullopt,
                                     "auto_transcribe", std::nullopt, std::nullopt, false}));
}

TEST(BundleDocument, WrittenTextKeepsDoublesAndDetailAsText) {
  ProjectBundleDocument d;
  d.name = "N";
  d.created_at_ms = 1;
  d.updated_at_ms = 2;
  projects::SegmentDto s;
  s.idx = 0;
  s.start_sec = 3;
  s.end_sec = 4.25;
  s.text = "你好";
  d.files.push_back({"f", "a.wav", "paired", {s}});
  d.edit_log.push_back({5, "save_segments", R"({"a":1})"});
  const std::string text = *bundles::write_project_document_json(d);
  // The file's own list holds s, so this empty `segments` list is a different one, written even
  // with nothing in it.
  EXPECT_NE(text.find("\"segments\": [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"start_sec\": 3.0,"), std::string::npos);
  // Unset fields are not treated alike: `confidence` is written as null, while `finalize_via` gets
  // no key.
  EXPECT_NE(text.find("\"confidence\": null,"), std::string::npos);
  EXPECT_EQ(text.find("finalize_via"), std::string::npos);
  // The detail is a string that holds JSON, so its quotes are escaped; a nested object would be
  // refused on reading.
  EXPECT_NE(text.find(R"("detail": "{\"a\":1}")"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // And it reads back as written.
  const auto back = core::jr::read_document_located<ProjectBundleDocument>(text);
  EXPECT_EQ(back.files.at(0).segments.at(0), s);
  EXPECT_EQ(back.edit_log.at(0).detail, R"({"a":1})");
}

}  // namespace
}  // namespace velto::test

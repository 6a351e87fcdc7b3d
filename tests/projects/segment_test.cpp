/*
 * Pins down how a SegmentDto crosses its three borders: JSON in, JSON out and a database row in.
 * Failures take a different shape on each way in: the object reader throws ReadError, the list
 * parser returns an error value, and the row mapper throws SqlError. Output has two routes, a tree
 * from to_json and text from append_json, and the tests hold both to the same bytes. The tests
 * share no state; each builds its own segment, text or in-memory database.
 */
#include "projects/segment.h"

#include "core/text.h"
#include "core/uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velto;
using projects::SegmentDto;

namespace {

// Goes through a parsed Json tree, so the rules tested with it are those of the typed reader. A
// refusal leaves as a ReadError exception.
SegmentDto read_segment(const char* json) { return core::jr::read<SegmentDto>(Json::parse(json)); }

// Turns a refusal into its message so that a table can compare it. Input that is accepted gives
// the marker text, which then shows up as a mismatch against the expected error. Exceptions other
// than ReadError are not caught here.
std::string read_error(const char* json) {
  try {
    read_segment(json);
  } catch (const core::jr::ReadError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// The two keys left out are finalize_via and annotation. Other absent optionals, such as uid and
// detail, are still written as null.
TEST(SegmentReader, MinimalObjectTakesDefaultsAndWritesBackThirteenMinusTwoKeys) {
  const auto s = read_segment(R"({"idx":0,"start_sec":1,"end_sec":2.5,"text":""})");
  EXPECT_FALSE(s.uid);
  EXPECT_FALSE(s.confidence);
  EXPECT_FALSE(s.low_confidence);
  EXPECT_FALSE(s.detail);
  EXPECT_FALSE(s.kind);
  EXPECT_EQ(s.text_stage, "auto_transcribe");
  EXPECT_FALSE(s.finalize_via);
  EXPECT_FALSE(s.annotation);
  EXPECT_FALSE(s.frozen);
  EXPECT_EQ(s.start_sec, 1.0);
  // Key order is part of the expectation, because whole strings are compared. The input 1 comes
  // back as 1.0, since the times are doubles.
  const std::string expected =
      R"({"uid":null,"idx":0,"start_sec":1.0,"end_sec":2.5,"text":"","confidence":null,"low_confidence":false,)"
      R"("detail":null,"kind":null,"text_stage":"auto_transcribe","frozen":false})";
  EXPECT_EQ(to_compact(projects::to_json(s)), expected);
  // append_json adds to the string it is given, so the comparison with the full text needs an
  // empty one to start from.
  std::string direct;
  projects::append_json(direct, s);
  EXPECT_EQ(direct, expected);
}

TEST(SegmentReader, RefusesWhatTheRulesRefuse) {
  struct Case {
    const char* json;
    const char* error;
  };
  // An absent frozen or text_stage takes a default, but an explicit null for either is refused.
  // 2147483648 is one above the largest 32-bit signed value. Whole numbers pass as f64 (start_sec
  // 1), while the string "1" does not, and 1 is not taken as a boolean.
  const Case cases[] = {
      {R"({"idx":0,"start_sec":1,"end_sec":2})", "missing field `text`"},
      {R"({"start_sec":1,"end_sec":2,"text":""})", "missing field `idx`"},
      {R"({"idx":0,"start_sec":1,"end_sec":2,"text":"","frozen":null})", "invalid type: null, expected a boolean"},
      {R"({"idx":0,"start_sec":1,"end_sec":2,"text":null})", "invalid type: null, expected a string"},
      {R"({"idx":0,"start_sec":1,"end_sec":2,"text":"","text_stage":null})", "invalid type: null, expected a string"},
      {R"({"idx":2147483648,"start_sec":1,"end_sec":2,"text":""})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"idx":1.5,"start_sec":1,"end_sec":2,"text":""})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"idx":0,"start_sec":"1","end_sec":2,"text":""})", "invalid type: string \"1\", expected f64"},
      {R"({"idx":0,"start_sec":1,"end_sec":2,"text":"","low_confidence":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([1])", "invalid type: sequence, expected struct SegmentDto"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

TEST(SegmentReader, KeepsUnknownVocabularyAndSkipsUnknownKeys) {
  // The unknown key holds a uid of its own, which must not be mistaken for the segment's. For uid
  // and confidence an explicit null is accepted and means the same as absence.
  const auto s = read_segment(
      R"({"idx":-3,"start_sec":3,"end_sec":4,"text":"t","kind":"music","text_stage":"pending","extra":{"uid":1,"x":[1,2]},)"
      R"("uid":null,"confidence":null,"detail":"d","finalize_via":"mark_only","annotation":"note","frozen":true})");
  EXPECT_EQ(s.idx, -3);
  EXPECT_EQ(s.kind, "music");
  EXPECT_EQ(s.text_stage, "pending");
  EXPECT_EQ(s.detail, "d");
  EXPECT_EQ(s.finalize_via, "mark_only");
  EXPECT_EQ(s.annotation, "note");
  EXPECT_TRUE(s.frozen);
  // An empty stage stays empty when read from JSON (the default is only for an absent key).
  EXPECT_EQ(read_segment(R"({"idx":0,"start_sec":0,"end_sec":0,"text":"","text_stage":""})").text_stage, "");
}

// JSON has no NaN or infinity, so such values are written as null even where the field is not
// optional.
TEST(SegmentWriter, NonFiniteFloatsAreNullAndOptionalTailKeysAppearWhenPresent) {
  SegmentDto s;
  s.uid = std::string("u\"\\\n\x01");
  s.idx = 7;
  s.start_sec = std::numeric_limits<double>::quiet_NaN();
  s.end_sec = std::numeric_limits<double>::infinity();
  s.text = "中文 text";
  // The optional does hold a value here, yet the output is the same null as for an absent
  // confidence.
  s.confidence = std::numeric_limits<double>::infinity();
  s.finalize_via = "confirm_edit";
  // Present but empty differs from absent: the key is written with an empty string instead of
  // being left out.
  s.annotation = "";
  const std::string expected =
      R"({"uid":"u\"\\\n\u0001","idx":7,"start_sec":null,"end_sec":null,"text":"中文 text","confidence":null,)"
      R"("low_confidence":false,"detail":null,"kind":null,"text_stage":"auto_transcribe","finalize_via":"confirm_edit",)"
      R"("annotation":"","frozen":false})";
  std::string direct;
  projects::append_json(direct, s);
  EXPECT_EQ(direct, expected);
  EXPECT_EQ(to_compact(projects::to_json(s)), expected);
}

// Texts are passed over eight bytes at a time: every character that needs
// an escape is found wherever it falls in a word, and broken UTF-8 is
// written as the replacement character, as the JSON library writes them.
TEST(SegmentWriter, EscapesAreFoundAtEveryOffset) {
  // The NUL needs the counted constructor, because a string built from the literal "\0" would be
  // empty. The last entry is a byte that cannot occur in valid UTF-8.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "中", "\xff"};
  for (const auto& special : specials) {
    // Offsets 0 to 17 cover each position in two eight-byte words and the start of a third. The
    // tail of at % 9 letters varies what follows the special character: at 8 puts eight letters
    // after it, at 9 puts none.
    for (std::size_t at = 0; at < 18; ++at) {
      SegmentDto s;
      s.text = std::string(at, 'a') + special + std::string(at % 9, 'b');
      std::string direct;
      projects::append_json(direct, s);
      // The expected text comes from the JSON library after the same UTF-8 repair, quotes
      // included. Searching for it between the key and the next comma therefore checks the whole
      // value.
      const std::string want = to_compact(OJson(text::to_valid_utf8(s.text)));
      EXPECT_NE(direct.find(",\"text\":" + want + ","), std::string::npos) << at << ": " << direct;
    }
  }
}

TEST(SegmentWriter, DirectWriterRoundTripsNumbers) {
  // 1.0 / 3.0 needs its full digits to survive, and 5e-324 is the smallest positive double. The
  // comparison below is exact, so a writer that dropped a digit would fail.
  for (double v : {0.0, 0.1, 1.0 / 3.0, 123456789.125, 1e21, 5e-324, -2.5, 12.48}) {
    SegmentDto s;
    s.start_sec = v;
    const auto text = projects::segments_to_json_text({s});
    const auto back = projects::parse_segment_list_json(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->front().start_sec, v) << text;
  }
}

// A repeated known field is an error, since either value could be the one meant. Unknown keys may
// repeat, both beside the known ones and inside a nested object.
TEST(SegmentList, StoredTextRefusesRepeatedFieldsButNotRepeatedUnknownKeys) {
  auto dup = projects::parse_segment_list_json(R"([{"idx":0,"start_sec":0,"end_sec":1,"text":"a","text":"b"}])");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `text`");
  // The inner text keys belong to x, so they neither count as duplicates nor replace the outer
  // value "a".
  auto nested = projects::parse_segment_list_json(
      R"([{"idx":0,"start_sec":0,"end_sec":1,"text":"a","x":{"text":1,"text":2},"y":1,"y":2}])");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->front().text, "a");
  EXPECT_FALSE(projects::parse_segment_list_json("[{"));
  // An empty list is a success with no segments, distinct from the error value that the broken
  // text above gives.
  auto empty = projects::parse_segment_list_json("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(SegmentUid, TrimmedOrFresh) {
  // U+3000 is the ideographic space, which plain ASCII trimming would leave in place.
  EXPECT_EQ(projects::ensure_segment_uid(std::string(" \u3000abc ")), "abc");
  for (const auto& blank : {std::optional<std::string>(), std::optional<std::string>("  \u3000")}) {
    const auto a = projects::ensure_segment_uid(blank);
    const auto b = projects::ensure_segment_uid(blank);
    EXPECT_TRUE(is_uuid_text(a));
    // In the 8-4-4-4-12 layout the version digit sits at index 14: eight digits, a hyphen, four
    // digits and another hyphen come before it.
    EXPECT_EQ(a[14], '4');
    for (char c : a) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    // Blank input gives a new id on each call, so a caller must keep the first result rather than
    // ask again.
    EXPECT_NE(a, b);
  }
}

TEST(SegmentRow, MappingRules) {
  auto c = db::Connection::open(":memory:");
  // The first row holds blanks, the second padded values and the last two values that must be
  // refused. The flags 3 and 2 check that a nonzero integer other than 1 counts as true.
  c.exec(
      "CREATE TABLE s (uid TEXT, idx INTEGER, start_sec REAL, end_sec REAL, text TEXT, confidence REAL, "
      "low_confidence INTEGER, detail TEXT, kind TEXT, text_stage TEXT, finalize_via TEXT, annotation TEXT, frozen "
      "INTEGER);"
      "INSERT INTO s VALUES ('  ', 0, 1, 2, 't', NULL, 3, '', '  ', ' ', '\u3000', '  ', 0);"
      "INSERT INTO s VALUES (' u ', 1, 1.5, 2.5, ' t ', 0.5, 0, '   ', 'speech', ' first_proof ', 'mark_only', ' n ', "
      "2);"
      "INSERT INTO s VALUES (NULL, 2, 0, 0, '', NULL, 0, '', NULL, '', NULL, '', 0);"
      "INSERT INTO s VALUES ('x', 2147483648, 0, 0, '', NULL, 0, '', NULL, '', NULL, '', 0);");
  // Ordering by rowid makes each step below land on the row inserted in that position.
  auto st = c.prepare("SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
                      "text_stage, finalize_via, annotation, frozen FROM s ORDER BY rowid");
  ASSERT_TRUE(st.step());
  auto a = projects::segment_from_row(st);
  EXPECT_FALSE(a.uid);
  EXPECT_EQ(a.start_sec, 1.0);
  EXPECT_TRUE(a.low_confidence);
  EXPECT_FALSE(a.detail);
  // A blank kind becomes absent, and likewise a blank uid, finalize_via or annotation. A blank
  // text_stage falls back to its default instead, unlike the JSON reader, which keeps an empty
  // one.
  EXPECT_FALSE(a.kind);
  EXPECT_EQ(a.text_stage, "auto_transcribe");
  EXPECT_FALSE(a.finalize_via);
  EXPECT_FALSE(a.annotation);
  ASSERT_TRUE(st.step());
  auto b = projects::segment_from_row(st);
  // Trimming serves to detect blanks and does not alter a value that is kept, so the padding
  // survives.
  EXPECT_EQ(b.uid, " u ");
  EXPECT_EQ(b.text, " t ");
  EXPECT_EQ(b.confidence, 0.5);
  // For detail just the empty string counts as absent; three spaces are kept as they are.
  EXPECT_EQ(b.detail, "   ");
  EXPECT_EQ(b.text_stage, " first_proof ");
  EXPECT_EQ(b.annotation, " n ");
  EXPECT_TRUE(b.frozen);
  // A NULL uid is an error, whereas the blank uid of the first row was read as absent. The throw
  // does not end the statement, so the next step still reaches the fourth row.
  ASSERT_TRUE(st.step());
  EXPECT_THROW(projects::segment_from_row(st), db::SqlError);  // NULL uid
  ASSERT_TRUE(st.step());
  EXPECT_THROW(projects::segment_from_row(st), db::SqlError);  // idx outside 32 bits
}

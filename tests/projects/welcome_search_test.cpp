// The welcome search: snippets, LIKE patterns, and the content search (scan
// and index) against the ordered query it stands for.
#include "fixture.h"
#include "projects/welcome_search.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velto::projects {
namespace {

TEST(SearchSnippet, WindowEllipsesAndCodePointOffsets) {
  struct Case {
    std::string text, query, snippet;
    std::uint64_t start, end;
  } cases[] = {
      {"0123456789", "34", "0123456789", 3, 5},
      // 24 characters before the match: no leading ellipsis.
      {std::string(24, 'x') + "ab" + std::string(30, 'y'), "AB", std::string(24, 'x') + "ab" + std::string(24, 'y') + "…",
       24, 26},
      {std::string(25, 'x') + "ab", "ab", "…" + std::string(24, 'x') + "ab", 25, 27},
      // No match by lower-casing: the first 48 characters, nothing marked.
      {std::string(60, 'z'), "q", std::string(48, 'z'), 0, 0},
      // Letters whose full lower-case form is longer keep positions in step.
      {"\u0130\u0130\u212A abc", "abc", "\u0130\u0130\u212A abc", 4, 7},
      {"\u0130stanbul", "istanbul", "\u0130stanbul", 0, 8},
      // Malformed bytes are shown as U+FFFD and count as one character each.
      {"ab\xff\xfe" + std::string(20, 'x') + "cd", "CD", "ab\uFFFD\uFFFD" + std::string(20, 'x') + "cd", 24, 26},
      {"\xe4\xb8" "abc", "b", "\uFFFDabc", 2, 3},
  };
  for (const auto& c : cases) {
    const auto s = search_snippet(c.text, c.query);
    EXPECT_EQ(s.text, c.snippet) << c.text;
    EXPECT_EQ(s.char_start, c.start) << c.text;
    EXPECT_EQ(s.char_end, c.end) << c.text;
  }
}

// The reply's direct writer gives the text the tree would.
TEST(WelcomeContentSearchHit, DirectWriterMatchesTheTree) {
  const std::vector<WelcomeContentSearchHit> hits = {
      {"p\"1", "项目\n名", "f\\1", "a\u0001b", -3, 0.0, 12.48, "…村口的\"老槐树\"…", 25, 28},
      {"p", "P", "f", "F", 2147483647, std::nan(""), 1e21, "", 0, 0},
  };
  EXPECT_EQ(to_json_text(hits), to_compact(to_json(hits)));
  EXPECT_EQ(to_json_text({}), "[]");
}

TEST(LikePattern, EscapesItsOwnCharacters) {
  EXPECT_EQ(like_pattern("50%"), "%50\\%%");
  EXPECT_EQ(like_pattern("a_b\\c"), "%a\\_b\\\\c%");
}

// Today's search is the single ordered LIKE query (with the row order as
// the last tie-break). Two-character queries answer it by a ranked scan in
// parallel parts, longer ones through the trigram index; both must give its
// rows exactly, in its order, on a library large enough to be scanned in
// parts, files sharing modification times, and texts made to trip the
// index: letters LIKE does not fold, LIKE's and FTS5's own syntax.
TEST(WelcomeContentSearch, IndexAndScanAnswerAsTheOrderedQueryDoes) {
  velto::testing::DataRoot root;
  root.exec("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', '项目', 1, 1), ('q', 'Q', 1, 1)");
  root.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
      "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
      "SELECT 'f' || i, CASE WHEN i % 2 = 0 THEN 'p' ELSE 'q' END, 'n' || i, 'text', 1, 100 + i % 7 FROM n");
  // Rows of each file stored apart from each other, idx values repeating across files.
  root.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 239999) "
      "INSERT INTO segments (file_id, uid, idx, text) SELECT 'f' || (i % 60), 'u' || i, i / 60, "
      "CASE WHEN i % 7919 = 0 THEN '老槐树下' || i WHEN i % 3 = 0 THEN 'Abc 我们 ' || i ELSE '日子' || i END FROM n");
  const char* odd[] = {"ÄBC straße", "äbc STRASSE", "50% done", "500 done", "a_b_c", "axbxc", "C:\\path\\x",
                       "say \"hi\" now", "x* AND y", "NEAR(a b)", "-^col:", "\u212Aelvin", "kelvin", "ǅemal dždž"};
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    for (int copy = 0; copy < 3; ++copy) {
      root.run("INSERT INTO segments (file_id, uid, idx, text) VALUES (?1, ?2, ?3, ?4)", "f" + std::to_string(copy * 7),
               "odd" + std::to_string(i) + "-" + std::to_string(copy), static_cast<std::int64_t>(5000 + i), odd[i]);
    }
  }
  // Rows edited and removed after they were indexed.
  root.exec("UPDATE segments SET text = '老槐花' WHERE uid = 'u0'");
  root.exec("DELETE FROM segments WHERE uid = 'u7919'");

  const std::string reference =
      "SELECT f.id, s.idx FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id "
      "WHERE s.text LIKE ?1 ESCAPE '\\' COLLATE NOCASE ORDER BY f.updated_at_ms DESC, s.idx ASC, s.rowid ASC LIMIT ?2";
  struct Case {
    std::string query;
    std::uint32_t limit;
  } cases[] = {
      // scanned
      {"槐树", 40}, {"我们", 40}, {"aB", 1}, {"日子", 500}, {"%", 40}, {"_", 40},
      // through the index: rare, frequent, none, limits
      {"老槐树", 40}, {"老槐花", 40}, {"aBC", 1}, {"abc 我们", 500}, {"日子1", 40}, {"无此词", 40}, {"日子2", 0},
      // LIKE folds ASCII letters only; the index folds more and must not add rows
      {"äbc", 40}, {"ÄBC", 40}, {"STRASSE", 40}, {"kelvin", 40}, {"Ǆemal", 40}, {"DŽDŽ", 40},
      // LIKE's characters taken literally
      {"50%", 40}, {"0% d", 40}, {"a_b", 40}, {"_b_", 40}, {":\\pa", 40}, {"\\x", 40},
      // FTS5 query syntax taken literally
      {"\"hi\"", 40}, {"say \"", 40}, {"x* AND", 40}, {"NEAR(", 40}, {"-^col:", 40}, {"AND", 40}, {"\"\"\"", 40},
  };
  for (const auto& c : cases) {
    auto hits = welcome_search_content(root.state(), c.query, c.limit);
    ASSERT_TRUE(hits) << c.query << ": " << hits.error();
    std::vector<std::string> got, want;
    for (const auto& h : *hits) got.push_back(h.file_id + "#" + std::to_string(h.segment_idx));
    auto conn = root.connect();
    auto st = conn.prepare(reference);
    st.bind_all(like_pattern(c.query), static_cast<std::int64_t>(c.limit));
    while (st.step()) want.push_back(st.text(0) + "#" + std::to_string(st.integer(1)));
    EXPECT_EQ(got, want) << c.query;
  }
}

}  // namespace
}  // namespace velto::projects

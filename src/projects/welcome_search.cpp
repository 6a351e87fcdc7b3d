#include "projects/welcome_search.h"

#include "core/text.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <future>
#include <thread>
#include <unordered_map>

namespace velto::projects {

namespace {

constexpr std::size_t kContext = 24;
constexpr std::size_t kHeadWithoutMatch = 48;
constexpr std::string_view kEllipsis = "\u2026";

const std::string kFileSql =
    "SELECT p.id, p.name, f.id, f.name, f.updated_at_ms, CASE WHEN f.name LIKE ?1 ESCAPE '\\' COLLATE NOCASE THEN "
    "'file_name' WHEN p.name LIKE ?1 ESCAPE '\\' COLLATE NOCASE THEN 'project_name' WHEN IFNULL(p.narrator, '') LIKE "
    "?1 ESCAPE '\\' COLLATE NOCASE THEN 'narrator' WHEN IFNULL(p.recorded_at, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE "
    "THEN 'recorded_at' WHEN IFNULL(p.location, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE THEN 'location' WHEN "
    "IFNULL(p.subject, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE THEN 'subject' WHEN IFNULL(p.transcriber, '') LIKE ?1 "
    "ESCAPE '\\' COLLATE NOCASE THEN 'transcriber' ELSE 'file_name' END AS matched_field FROM files f INNER JOIN "
    "projects p ON p.id = f.project_id WHERE f.name LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR p.name LIKE ?1 ESCAPE '\\' "
    "COLLATE NOCASE OR IFNULL(p.narrator, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR IFNULL(p.recorded_at, '') LIKE ?1 "
    "ESCAPE '\\' COLLATE NOCASE OR IFNULL(p.location, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR IFNULL(p.subject, '') "
    "LIKE ?1 ESCAPE '\\' COLLATE NOCASE OR IFNULL(p.transcriber, '') LIKE ?1 ESCAPE '\\' COLLATE NOCASE ORDER BY "
    "f.updated_at_ms DESC LIMIT ?2";

// The content search answers what the single query
//   SELECT … FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p
//   ON p.id = f.project_id WHERE s.text LIKE ?1 ESCAPE '\' COLLATE NOCASE
//   ORDER BY f.updated_at_ms DESC, s.idx ASC LIMIT ?2
// answers (the row order breaking the last ties).
//
// Queries of three characters or more are looked up in the trigram index.
// It finds every row whose text holds the query under Unicode case folding,
// more than LIKE's ASCII folding matches, so LIKE still decides each row.
const std::string kIndexedSql =
    "SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments_fts CROSS JOIN segments "
    "s ON s.id = segments_fts.rowid JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id WHERE "
    "segments_fts MATCH ?3 AND s.text LIKE ?1 ESCAPE '\\' COLLATE NOCASE ORDER BY f.updated_at_ms DESC, s.idx ASC, "
    "s.id ASC LIMIT ?2";
constexpr std::size_t kIndexedQueryChars = 3;
// A frequent term is quicker to scan for (in parallel, row after row) than to
// look up row by row through the index: past one row in this many the
// index's candidates are only counted, up to that budget, and the rows
// scanned instead. Counting costs a few percent of the scan it leads to.
constexpr std::int64_t kIndexedShare = 16;
const std::string kIndexedCountSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM segments_fts WHERE segments_fts MATCH ?1 LIMIT ?2)";
// Shorter queries and frequent terms are found in two steps: the matching
// segment rows alone are ranked, keeping the best, then only those rows are
// read whole. Joining and sorting every match of a frequent term cost more
// than the scan itself.
const std::string kRankedFilesSql =
    "SELECT f.id, f.updated_at_ms FROM files f JOIN projects p ON p.id = f.project_id";
// The scan is split into rowid ranges scanned in parallel on a large
// library. The span's two subqueries are each answered
// from one end of the table; one MIN and one MAX in one query would scan it.
const std::string kRowidSpanSql = "SELECT (SELECT MIN(rowid) FROM segments), (SELECT MAX(rowid) FROM segments)";
const std::string kScanSql =
    "SELECT s.rowid, s.file_id, s.idx FROM segments s WHERE s.rowid BETWEEN ?2 AND ?3 AND s.text LIKE ?1 ESCAPE "
    "'\\' COLLATE NOCASE";
const std::string kHitSql =
    "SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments s JOIN files f ON f.id = "
    "s.file_id JOIN projects p ON p.id = f.project_id WHERE s.rowid = ?1";

// Below this many rows one scan is quicker than starting threads.
constexpr std::int64_t kParallelScanRows = 200'000;
constexpr unsigned kMaxScanParts = 4;

// Simple (one-to-one) lower-casing keeps every position of the lowered text
// equal to the position in the original, whatever letters it holds.
std::vector<char32_t> lowered(std::string_view s) {
  std::vector<char32_t> chars = text::decode_utf8(s);
  for (char32_t& c : chars) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return chars;
}

// A column's bytes as stored, valid until the statement steps again.
std::string_view bytes_at(const db::Statement& st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st.handle(), i));
  return p != nullptr ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), i)))
                      : std::string_view();
}

// Texts as stored; a malformed one is shown with U+FFFD instead of failing the search.
std::string text_at(const db::Statement& st, int i) { return text::to_valid_utf8(bytes_at(st, i)); }

// A matching row's place in the answer: newer file first, then lower idx,
// then the row stored first.
struct Candidate {
  std::int64_t updated_at_ms = 0;
  std::int64_t idx = 0;
  std::int64_t rowid = 0;
};

bool ranks_before(const Candidate& a, const Candidate& b) {
  if (a.updated_at_ms != b.updated_at_ms) return a.updated_at_ms > b.updated_at_ms;
  if (a.idx != b.idx) return a.idx < b.idx;
  return a.rowid < b.rowid;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// File id to its modification time, for files whose project exists.
using FileRanks = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

// The best `want` of the rows (rowid, file id, idx) a statement answers,
// best first.
std::vector<Candidate> keep_best(db::Statement& st, const FileRanks& files, std::size_t want) {
  std::vector<Candidate> kept;  // a heap whose front is the worst row kept
  sqlite3_stmt* h = st.handle();
  while (st.step()) {
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(h, 1));
    if (id == nullptr) continue;
    const auto file = files.find(std::string_view(id, static_cast<std::size_t>(sqlite3_column_bytes(h, 1))));
    if (file == files.end()) continue;
    const Candidate cand{file->second, sqlite3_column_int64(h, 2), sqlite3_column_int64(h, 0)};
    if (kept.size() < want) {
      kept.push_back(cand);
      std::push_heap(kept.begin(), kept.end(), ranks_before);
    } else if (ranks_before(cand, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), ranks_before);
      kept.back() = cand;
      std::push_heap(kept.begin(), kept.end(), ranks_before);
    }
  }
  std::sort_heap(kept.begin(), kept.end(), ranks_before);
  return kept;
}

// The best `want` matches among the rows [from, to], best first.
std::vector<Candidate> scan_part(db::Connection& c, const std::string& pattern, std::int64_t from, std::int64_t to,
                                 const FileRanks& files, std::size_t want) {
  auto st = c.cached(kScanSql);
  st.bind_all(pattern, from, to);
  return keep_best(st, files, want);
}

struct RowidSpan {
  std::int64_t lo = 0, hi = 0;
  std::int64_t rows() const { return hi - lo + 1; }
};

std::optional<RowidSpan> rowid_span(db::Connection& c) {
  auto st = c.cached(kRowidSpanSql);
  if (!st.step() || st.is_null(0)) return std::nullopt;
  return RowidSpan{st.integer(0), st.integer(1)};
}

// The best `want` matches of the whole table, found by scanning it.
std::vector<Candidate> scan_all(const core::AppState& state, db::Connection& c, const std::string& pattern,
                                const RowidSpan& span, const FileRanks& files, std::size_t want) {
  const auto [lo, hi] = span;
  const std::int64_t rows = span.rows();
  const unsigned parts =
      rows < kParallelScanRows ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScanParts);
  const std::int64_t step = (rows + parts - 1) / parts;
  std::vector<std::future<std::vector<Candidate>>> others;
  for (unsigned k = 1; k < parts; ++k) {
    const std::int64_t from = lo + step * k;
    const std::int64_t to = std::min(hi, from + step - 1);
    others.push_back(std::async(std::launch::async, [&state, &pattern, &files, from, to, want] {
      auto reader = db::Connection::open(state.db_path);
      reader.busy_timeout_ms(5000);
      reader.exec("PRAGMA query_only = ON");
      return scan_part(reader, pattern, from, to, files, want);
    }));
  }
  std::vector<Candidate> best = scan_part(c, pattern, lo, std::min(hi, lo + step - 1), files, want);
  for (auto& part : others) {
    auto more = part.get();
    best.insert(best.end(), more.begin(), more.end());
  }
  std::sort(best.begin(), best.end(), ranks_before);
  if (best.size() > want) best.resize(want);
  return best;
}

// The index holds trigrams: it can answer a query of at least three
// characters. A NUL would end the query text early for LIKE, so such a
// query keeps LIKE's own reading of it.
bool index_answers(std::string_view query) {
  if (query.find('\0') != std::string_view::npos) return false;
  std::size_t chars = 0;
  for (const char c : query) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars >= kIndexedQueryChars;
}

// Whether the index holds no more than `budget` candidate rows for the phrase.
bool few_index_candidates(db::Connection& c, const std::string& phrase, std::int64_t budget) {
  auto st = c.cached(kIndexedCountSql);
  st.bind_all(phrase, budget + 1);
  st.step();
  return st.integer(0) <= budget;
}

// The query as one FTS5 string: a phrase of its trigrams, nothing in it read
// as query syntax.
std::string fts_phrase(std::string_view query) {
  std::string out = "\"";
  for (const char c : query) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

template <typename Fn>
auto run_query(const core::AppState& state, const std::string& sql, std::string_view query,
               std::optional<std::uint32_t> limit, std::uint32_t default_limit, Fn&& row)
    -> std::expected<std::vector<std::invoke_result_t<Fn, const db::Statement&, std::string_view>>, std::string> {
  using Hit = std::invoke_result_t<Fn, const db::Statement&, std::string_view>;
  std::vector<Hit> hits;
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return hits;
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  try {
    auto st = (*conn)->cached(sql);
    st.bind_all(like_pattern(trimmed), static_cast<std::int64_t>(limit.value_or(default_limit)));
    while (st.step()) hits.push_back(row(st, trimmed));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return hits;
}

}  // namespace

std::string like_pattern(std::string_view query) {
  std::string out = "%";
  out.reserve(query.size() + 4);
  for (const char c : query) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

SearchSnippet search_snippet(std::string_view raw, std::string_view query) {
  // Malformed text is shown with U+FFFD; the snippet is then cut from that.
  std::string repaired;
  std::string_view text = raw;
  if (!text::is_valid_utf8(raw)) {
    repaired = text::to_valid_utf8(raw);
    text = repaired;
  }
  // The lowered characters and where each starts, so the snippet is cut
  // from the text itself.
  std::vector<char32_t> hay;
  std::vector<std::size_t> at;
  hay.reserve(text.size());
  at.reserve(text.size() + 1);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < len;) {
    at.push_back(static_cast<std::size_t>(i));
    UChar32 c = 0;
    U8_NEXT(p, i, len, c);
    hay.push_back(static_cast<char32_t>(u_tolower(c)));
  }
  at.push_back(text.size());
  const auto cut = [&](std::size_t from, std::size_t to) { return text.substr(at[from], at[to] - at[from]); };

  const std::vector<char32_t> needle = lowered(query);
  const auto it = needle.empty() ? hay.end() : std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  SearchSnippet s;
  const std::size_t n = hay.size();
  if (it == hay.end()) {
    s.text = cut(0, std::min(n, kHeadWithoutMatch));
    return s;
  }
  const std::size_t r = static_cast<std::size_t>(it - hay.begin());
  const std::size_t q = needle.size();
  const std::size_t from = r > kContext ? r - kContext : 0;
  const std::size_t to = std::min(n, r + q + kContext);
  if (r > kContext) s.text += kEllipsis;
  s.text += cut(from, to);
  if (r + q + kContext < n) s.text += kEllipsis;
  s.char_start = r <= kContext ? r : kContext + 1;
  s.char_end = s.char_start + q;
  return s;
}

std::expected<std::vector<WelcomeFileSearchHit>, std::string> welcome_search_files(
    const core::AppState& state, std::string_view query, std::optional<std::uint32_t> limit) {
  return run_query(state, kFileSql, query, limit, kDefaultFileHits, [](const db::Statement& st, std::string_view) {
    return WelcomeFileSearchHit{text_at(st, 0), text_at(st, 1), text_at(st, 2),
                                text_at(st, 3), st.integer(4),  text_at(st, 5)};
  });
}

std::expected<std::vector<WelcomeContentSearchHit>, std::string> welcome_search_content(
    const core::AppState& state, std::string_view query, std::optional<std::uint32_t> limit) {
  std::vector<WelcomeContentSearchHit> hits;
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return hits;
  const std::size_t want = limit.value_or(kDefaultContentHits);
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  try {
    // One snapshot for the ranking and the reads of this connection; read
    // only, so it is simply rolled back.
    db::Transaction snapshot(c, false);
    if (want == 0) return hits;
    const auto span = rowid_span(c);
    if (!span) return hits;
    const std::string pattern = like_pattern(trimmed);
    const auto add_hit = [&](const db::Statement& st) {
      auto snippet = search_snippet(bytes_at(st, 7), trimmed);
      hits.push_back(WelcomeContentSearchHit{text_at(st, 0), text_at(st, 1), text_at(st, 2), text_at(st, 3),
                                             static_cast<std::int32_t>(st.integer(4)), st.real(5), st.real(6),
                                             std::move(snippet.text), snippet.char_start, snippet.char_end});
    };
    if (index_answers(trimmed) && few_index_candidates(c, fts_phrase(trimmed), span->rows() / kIndexedShare)) {
      auto st = c.cached(kIndexedSql);
      st.bind_all(pattern, static_cast<std::int64_t>(want), fts_phrase(trimmed));
      while (st.step()) add_hit(st);
      return hits;
    }
    FileRanks files;
    {
      auto st = c.cached(kRankedFilesSql);
      while (st.step()) files.emplace(st.raw_bytes(0), st.integer(1));
    }
    auto st = c.cached(kHitSql);
    for (const auto& cand : scan_all(state, c, pattern, *span, files, want)) {
      st.reset();
      st.bind_all(cand.rowid);
      if (st.step()) add_hit(st);  // else gone since another reader's scan
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return hits;
}

}  // namespace velto::projects

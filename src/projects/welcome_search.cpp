#include "projects/welcome_search.h"

#include "core/text.h"

#include <unicode/uchar.h>

#include <algorithm>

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

const std::string kContentSql =
    "SELECT p.id, p.name, f.id, f.name, s.idx, s.start_sec, s.end_sec, s.text FROM segments s JOIN files f ON f.id = "
    "s.file_id JOIN projects p ON p.id = f.project_id WHERE s.text LIKE ?1 ESCAPE '\\' COLLATE NOCASE ORDER BY "
    "f.updated_at_ms DESC, s.idx ASC LIMIT ?2";

// Simple (one-to-one) lower-casing keeps every position of the lowered text
// equal to the position in the original, whatever letters it holds.
std::vector<char32_t> lowered(std::string_view s) {
  std::vector<char32_t> chars = text::decode_utf8(s);
  for (char32_t& c : chars) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return chars;
}

// Texts as stored; a malformed one is shown with U+FFFD instead of failing the search.
std::string text_at(const db::Statement& st, int i) { return text::to_valid_utf8(st.raw_bytes(i)); }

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

SearchSnippet search_snippet(std::string_view text, std::string_view query) {
  const std::vector<char32_t> chars = text::decode_utf8(text);
  const std::vector<char32_t> hay = lowered(text);
  const std::vector<char32_t> needle = lowered(query);
  const auto it = needle.empty() ? hay.end() : std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  SearchSnippet s;
  if (it == hay.end()) {
    const std::size_t n = std::min(chars.size(), kHeadWithoutMatch);
    s.text = text::encode_utf8(std::span(chars).first(n));
    return s;
  }
  const std::size_t n = chars.size();
  const std::size_t r = static_cast<std::size_t>(it - hay.begin());
  const std::size_t q = needle.size();
  const std::size_t from = r > kContext ? r - kContext : 0;
  const std::size_t to = std::min(n, r + q + kContext);
  if (r > kContext) s.text += kEllipsis;
  s.text += text::encode_utf8(std::span(chars).subspan(from, to - from));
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
  return run_query(state, kContentSql, query, limit, kDefaultContentHits,
                   [](const db::Statement& st, std::string_view q) {
                     auto snippet = search_snippet(text_at(st, 7), q);
                     return WelcomeContentSearchHit{text_at(st, 0),
                                                    text_at(st, 1),
                                                    text_at(st, 2),
                                                    text_at(st, 3),
                                                    static_cast<std::int32_t>(st.integer(4)),
                                                    st.real(5),
                                                    st.real(6),
                                                    std::move(snippet.text),
                                                    snippet.char_start,
                                                    snippet.char_end};
                   });
}

}  // namespace velto::projects

/*
 * Turns saved or restored segment lists into the readable detail of a history entry, and lists and
 * appends entries of the log table. Stored texts are loaded by uid, set against the new list,
 * clipped to short excerpts and then reduced to a one-line summary. Saves and restores share that
 * path: a save adds its explicit correction pairs, a restore a pointer to its source entry. The
 * builders write nothing themselves, and the stored texts must be read before new segments
 * overwrite them.
 */
#include "projects/edit_log.h"

#include "core/text.h"
#include "core/time.h"
#include "projects/db_util.h"

#include <fmt/format.h>

#include <algorithm>

namespace velto::projects {

namespace {

const std::string kStoredTextsSql = "SELECT uid, idx, text FROM segments WHERE file_id = ?1";
const std::string kSourceDetailSql = "SELECT detail FROM edit_log WHERE id = ?1";
// The left join keeps entries that have no snapshot; for them the flag column is 0.
const std::string kListSql =
    "SELECT e.id, e.project_id, e.at_ms, e.kind, e.detail, CASE WHEN s.edit_log_id IS NOT NULL THEN 1 ELSE 0 END AS "
    "has_snapshot FROM edit_log e LEFT JOIN edit_log_snapshots s ON s.edit_log_id = e.id WHERE e.project_id = ?1 "
    "ORDER BY e.id DESC LIMIT ?2";
const std::string kInsertSql = "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)";

// Characters of a change that must show, and of the text before it.
constexpr std::size_t kEditLogChangeShown = 12;
constexpr std::size_t kEditLogChangeLead = 24;

// The list must not be empty, because front() is read; both callers test for that. Positions are
// shown one higher than stored, so a segment_idx of 4 reads 语段 5. Widening first keeps the
// addition from overflowing at the largest 32-bit index.
std::string change_summary(const std::vector<EditLogTextChange>& changes) {
  const auto& first = changes.front();
  std::string s = fmt::format("语段 {}：「{}」→「{}」", static_cast<std::int64_t>(first.segment_idx) + 1, first.before,
                              first.after);
  if (changes.size() >= 2) s += fmt::format(" 等 {} 处正文", changes.size());
  return s;
}

// The trimmed `summary` string of a stored detail, when there is one.
std::optional<std::string> source_summary_of(db::Connection& c, std::int64_t id) {
  // Each failure in here ends as "no summary", so an unreadable source detail does not stop the
  // restore detail from being built.
  try {
    auto st = c.cached(kSourceDetailSql);
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    // The last argument turns parse exceptions off: malformed JSON gives a discarded value, which
    // then fails the object test.
    const Json doc = Json::parse(st.raw_bytes(0), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find("summary");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    const auto trimmed = text::trim(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::expected<StoredSegmentTexts, std::string> load_stored_segment_texts(db::Connection& c, std::string_view file_id) {
  return db_call([&] {
    StoredSegmentTexts out;
    auto st = c.cached(kStoredTextsSql);
    st.bind_all(file_id);
    while (st.step()) {
      const std::int64_t idx = st.integer(1);
      // Should a uid occur on several rows, the row read last wins.
      out.insert_or_assign(st.text(0), StoredSegmentText{static_cast<std::int32_t>(idx), st.text(2)});
    }
    return out;
  });
}

std::string clip_edit_log_text(std::string_view text) {
  std::string flat = text::flatten_line_breaks(text);
  // Length is counted in characters after flattening, not in bytes, so Chinese text gets the same
  // 72 as Latin text.
  if (text::char_count(flat) <= kEditLogClipChars) return flat;
  std::string out = text::take_chars(flat, kEditLogClipChars);
  out += "…";
  return out;
}

std::pair<std::string, std::string> clip_edit_log_change(std::string_view before, std::string_view after) {
  const std::string b = text::flatten_line_breaks(before);
  const std::string a = text::flatten_line_breaks(after);
  const auto bc = text::decode_utf8(b);
  const auto ac = text::decode_utf8(a);
  // Working on decoded characters keeps a cut from splitting a UTF-8 sequence. The mismatch stops
  // at the end of the shorter side, so prefix is the number of equal leading characters and never
  // exceeds either length.
  const auto prefix = static_cast<std::size_t>(std::mismatch(bc.begin(), bc.end(), ac.begin(), ac.end()).first - bc.begin());
  // Shown from the start while the change and a few characters of it fit.
  if (prefix + kEditLogChangeShown <= kEditLogClipChars) return {clip_edit_log_text(b), clip_edit_log_text(a)};
  // Cannot wrap below zero: prefix is at least 61 here, since 60 + 12 still fits into 72 and
  // returned above. A prefix of 61 gives a start of 37.
  const std::size_t from = prefix - kEditLogChangeLead;
  const auto cut = [&](const std::vector<char32_t>& chars) {
    std::string out = "…";
    // With a prefix of 80 the window starts at 56. A side of 100 characters then shows its last 44
    // without a closing mark, one of 200 shows 72 and gets the mark, and one that ends at 80 shows
    // just the 24 shared characters.
    const std::size_t n = std::min(kEditLogClipChars, chars.size() - std::min(from, chars.size()));
    if (n > 0) out += text::encode_utf8(std::span(chars).subspan(from, n));
    if (from + n < chars.size()) out += "…";
    return out;
  };
  return {cut(bc), cut(ac)};
}

std::vector<EditLogTextChange> edit_log_text_changes(const std::vector<std::optional<StoredBefore>>& before,
                                                     const std::vector<SegmentDto>& list) {
  std::vector<EditLogTextChange> out;
  static const std::string kEmpty;
  // The scan stops at the cap, so the later sort orders only the first 24 changes found, not the
  // 24 lowest positions.
  for (std::size_t i = 0; i < list.size() && out.size() < kEditLogTextChangeCap; ++i) {
    const auto& seg = list[i];
    if (!seg.uid || text::trim(*seg.uid).empty()) continue;
    // Without a stored counterpart the segment counts as new: its old text is empty and its own
    // idx gives the position. The pointer avoids copying texts and needs kEmpty to outlive the
    // loop body.
    const std::string* prior = &kEmpty;
    std::int32_t position = seg.idx;
    if (i < before.size() && before[i]) {
      if (!before[i]->text) continue;  // unchanged
      prior = &*before[i]->text;
      position = before[i]->idx;
    }
    // Compared in full, before clipping and flattening. A new segment with empty text is no
    // change.
    if (*prior == seg.text) continue;
    auto [b, a] = clip_edit_log_change(*prior, seg.text);
    out.push_back({position, *seg.uid, std::move(b), std::move(a)});
  }
  // Stable, so changes at the same position keep their list order.
  std::stable_sort(out.begin(), out.end(),
                   [](const EditLogTextChange& a, const EditLogTextChange& b) { return a.segment_idx < b.segment_idx; });
  return out;
}

std::vector<EditLogTextChange> edit_log_text_changes(const StoredSegmentTexts& stored,
                                                     const std::vector<SegmentDto>& list) {
  // Stays parallel to the list: slot i belongs to list[i], and a slot left empty marks a segment
  // with no uid or no stored row.
  std::vector<std::optional<StoredBefore>> before(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].uid) continue;
    if (auto it = stored.find(*list[i].uid); it != stored.end()) {
      // The text is filled in even when it equals the new one; the overload called below compares
      // and drops such entries.
      before[i] = StoredBefore{it->second.idx, it->second.text};
    }
  }
  return edit_log_text_changes(before, list);
}

std::optional<std::string> edit_log_summary(const std::vector<EditLogTextChange>& changes,
                                            const std::vector<EditLogCorrectionPair>& pairs) {
  // Correction pairs take precedence: when a save has both, the text changes stay in the detail
  // but do not reach the summary.
  if (!pairs.empty()) {
    std::string s = fmt::format("纠错记忆：「{}」→「{}」", pairs.front().before, pairs.front().after);
    if (pairs.size() >= 2) s += fmt::format(" 等 {} 条", pairs.size());
    return s;
  }
  if (!changes.empty()) return change_summary(changes);
  return std::nullopt;
}

EditLogDetail build_save_edit_log_detail(std::string_view file_id, const StoredSegmentTexts& stored,
                                         const std::vector<SegmentDto>& saved, std::int64_t now,
                                         const std::vector<CorrectionPair>& explicit_pairs) {
  return build_save_edit_log_detail(file_id, edit_log_text_changes(stored, saved), saved.size(), now, explicit_pairs);
}

EditLogDetail build_save_edit_log_detail(std::string_view file_id, std::vector<EditLogTextChange> text_changes,
                                         std::size_t count, std::int64_t now,
                                         const std::vector<CorrectionPair>& explicit_pairs) {
  EditLogDetail d;
  d.file_id = std::string(file_id);
  d.count = count;
  d.at_ms = now;
  d.text_changes = std::move(text_changes);
  EditLogDetail::Save save;
  for (const auto& [before, after] : explicit_pairs) {
    auto [b, a] = clip_edit_log_change(before, after);
    save.correction_pairs.push_back({std::move(b), std::move(a)});
  }
  // Must run before the next line, which moves the correction pairs out of `save`.
  d.summary = edit_log_summary(d.text_changes, save.correction_pairs);
  d.form = std::move(save);
  return d;
}

std::expected<EditLogDetail, std::string> build_restore_edit_log_detail(db::Connection& c, std::string_view file_id,
                                                                        std::int64_t source_edit_log_id,
                                                                        const std::vector<SegmentDto>& snapshot,
                                                                        std::int64_t now) {
  // Reads the texts as they are now, so the caller has to build this detail before writing the
  // snapshot back; afterwards the two would match and no changes would be listed.
  auto stored = load_stored_segment_texts(c, file_id);
  if (!stored) return std::unexpected(stored.error());
  EditLogDetail d;
  d.file_id = std::string(file_id);
  d.count = snapshot.size();
  d.at_ms = now;
  d.text_changes = edit_log_text_changes(*stored, snapshot);
  EditLogDetail::Restore restore;
  restore.source_edit_log_id = source_edit_log_id;
  restore.source_summary = source_summary_of(c, source_edit_log_id);
  // The summary falls back in three steps: the first changed text, then the source entry's own
  // summary, then its bare id. The last two cover a restore that alters no text.
  if (!d.text_changes.empty()) {
    d.summary = "恢复：" + change_summary(d.text_changes);
  } else if (restore.source_summary) {
    d.summary = "恢复到：" + *restore.source_summary;
  } else {
    d.summary = fmt::format("恢复到历史记录 #{}", source_edit_log_id);
  }
  d.form = std::move(restore);
  return d;
}

std::expected<std::vector<EditLogEntryDto>, std::string> project_list_edit_log(const core::AppState& state,
                                                                               std::string_view project_id,
                                                                               std::optional<std::int64_t> limit) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  std::int64_t n = 40;
  // The lower clamp also matters to SQLite, which takes a negative LIMIT as no limit at all.
  if (limit) n = *limit < 2 ? 1 : std::min<std::int64_t>(*limit, 200);
  return db_call([&] {
    std::vector<EditLogEntryDto> out;
    auto st = (*conn)->cached(kListSql);
    st.bind_all(project_id, n);
    while (st.step()) {
      out.push_back({st.integer(0), st.text(1), st.integer(2), st.text(3), st.text(4), st.integer(5) != 0});
    }
    return out;
  });
}

std::expected<void, std::string> project_record_edit_log(const core::AppState& state, std::string_view project_id,
                                                         std::string_view kind, std::string_view detail) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  // Kind and detail are stored as given. Detail that is not a JSON object is acceptable to the
  // reader above, which then finds no summary in it.
  const std::int64_t at = now_ms();
  return db_call([&] { db::execute(**conn, kInsertSql, project_id, at, kind, detail); });
}

}  // namespace velto::projects

#include "projects/save_segments.h"

#include "core/desktop_log.h"
#include "core/text.h"
#include "core/time.h"
#include "lexicon/correction_learn.h"
#include "media/media_base.h"
#include "projects/correction_hook.h"
#include "projects/db_util.h"
#include "projects/segment_timing.h"
#include "projects/snapshots.h"
#include "media/duration_probe.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace velto::projects {

namespace {

const std::string kAudioPathSql = "SELECT audio_path FROM files WHERE id = ?1";
const std::string kProjectIdSql = "SELECT project_id FROM files WHERE id = ?1";
const std::string kStoredUidsSql = "SELECT uid FROM segments WHERE file_id = ?1";
const std::string kStoredRowsSql =
    "SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
    "annotation, frozen FROM segments WHERE file_id = ?1";
const std::string kMoveSql = "UPDATE segments SET idx = ?1 WHERE file_id = ?2 AND uid = ?3";
const std::string kUpdateSql =
    "UPDATE segments SET idx = ?1, start_sec = ?2, end_sec = ?3, text = ?4, confidence = ?5, low_confidence = ?6, "
    "detail = ?7, kind = ?8, text_stage = ?9, finalize_via = ?10, annotation = ?11, frozen = ?12 WHERE file_id = ?13 "
    "AND uid = ?14";
const std::string kInsertSql =
    "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
    "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14)";
const std::string kDeleteAllSql = "DELETE FROM segments WHERE file_id = ?1";
const std::string kDeleteOneSql = "DELETE FROM segments WHERE file_id = ?1 AND uid = ?2";
const std::string kTouchFileSql = "UPDATE files SET updated_at_ms = ?1 WHERE id = ?2";
const std::string kTouchProjectSql = "UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2";
const std::string kInsertEditLogSql =
    "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)";

std::optional<std::string_view> non_blank(const std::optional<std::string>& v) {
  if (v && !text::trim(*v).empty()) return std::string_view(*v);
  return std::nullopt;
}

// The values a segment's row holds, by the save's column rules; texts are
// views into the segment (or into the save's store of new uids).
struct RowValues {
  std::string_view uid;
  std::int32_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string_view text;
  std::optional<double> confidence;
  std::int64_t low_confidence = 0;
  std::string_view detail;
  std::optional<std::string_view> kind;
  std::string_view text_stage;
  std::optional<std::string_view> finalize_via;
  std::string_view annotation;
  std::int64_t frozen = 0;
};

RowValues row_values(const SegmentDto& s, std::string_view uid) {
  RowValues v;
  v.uid = uid;
  v.idx = s.idx;
  v.start_sec = s.start_sec;
  v.end_sec = s.end_sec;
  v.text = s.text;
  // SQLite stores a NaN as NULL.
  if (s.confidence && !std::isnan(*s.confidence)) v.confidence = s.confidence;
  v.low_confidence = s.low_confidence ? 1 : 0;
  if (s.detail) v.detail = *s.detail;
  v.kind = non_blank(s.kind);
  v.text_stage = text::trim(s.text_stage).empty() ? kDefaultTextStage : std::string_view(s.text_stage);
  v.finalize_via = non_blank(s.finalize_via);
  if (s.annotation) v.annotation = text::trim(*s.annotation);
  v.frozen = s.frozen ? 1 : 0;
  return v;
}

void run_update(db::Connection& c, std::string_view file_id, const RowValues& v) {
  auto st = c.cached(kUpdateSql);
  st.bind_all(v.idx, v.start_sec, v.end_sec, v.text, v.confidence, v.low_confidence, v.detail, v.kind, v.text_stage,
              v.finalize_via, v.annotation, v.frozen, file_id, v.uid);
  st.execute();
}

void run_insert(db::Connection& c, std::string_view file_id, const RowValues& v) {
  auto st = c.cached(kInsertSql);
  st.bind_all(file_id, v.uid, v.idx, v.start_sec, v.end_sec, v.text, v.confidence, v.low_confidence, v.detail, v.kind,
              v.text_stage, v.finalize_via, v.annotation, v.frozen);
  st.execute();
}

// New rows go in as multi-row INSERTs: the search index's full-text table
// writes out what it has gathered at every statement of a transaction, so
// ten thousand one-row statements cost it ten thousand writes.
constexpr std::size_t kInsertColumns = 14;
constexpr std::size_t kInsertBatch = 64;

std::string multi_insert_sql(std::size_t rows) {
  std::string sql = kInsertSql.substr(0, kInsertSql.find(" VALUES ") + 8);
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (std::size_t k = 1; k <= kInsertColumns; ++k) {
      if (k > 1) sql += ", ";
      sql += "?" + std::to_string(r * kInsertColumns + k);
    }
    sql += ')';
  }
  return sql;
}

void bind_insert_row(db::Statement& st, int base, std::string_view file_id, const RowValues& v) {
  st.bind(base + 1, file_id).bind(base + 2, v.uid).bind(base + 3, v.idx).bind(base + 4, v.start_sec);
  st.bind(base + 5, v.end_sec).bind(base + 6, v.text).bind(base + 7, v.confidence).bind(base + 8, v.low_confidence);
  st.bind(base + 9, v.detail).bind(base + 10, v.kind).bind(base + 11, v.text_stage).bind(base + 12, v.finalize_via);
  st.bind(base + 13, v.annotation).bind(base + 14, v.frozen);
}

void run_inserts(db::Connection& c, std::string_view file_id, const std::vector<const RowValues*>& rows) {
  static const std::string full_batch = multi_insert_sql(kInsertBatch);
  std::size_t i = 0;
  while (i < rows.size()) {
    const std::size_t n = std::min(kInsertBatch, rows.size() - i);
    auto st = n == kInsertBatch ? c.cached(full_batch) : c.prepare(multi_insert_sql(n));
    for (std::size_t r = 0; r < n; ++r) bind_insert_row(st, static_cast<int>(r * kInsertColumns), file_id, *rows[i + r]);
    st.execute();
    i += n;
  }
}

// Column bytes without copying; valid until the statement steps again.
// (The blob accessor returns a text's bytes as stored; the text accessor
// would first copy them to add a terminating NUL.)
std::string_view column_view(const db::Statement& st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st.handle(), i));
  return p != nullptr ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), i)))
                      : std::string_view();
}

bool same_double(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Would writing `v` leave the current row of `st` (the stored-rows query)
// as it is, its position aside? Any column of an unexpected type counts as
// a change.
bool content_unchanged(const db::Statement& st, const RowValues& v) {
  auto type = [&](int i) { return sqlite3_column_type(st.handle(), i); };
  auto same_text = [&](int i, std::string_view want) { return type(i) == SQLITE_TEXT && column_view(st, i) == want; };
  auto same_opt_text = [&](int i, const std::optional<std::string_view>& want) {
    return want ? same_text(i, *want) : type(i) == SQLITE_NULL;
  };
  auto same_real = [&](int i, double want) {
    return type(i) == SQLITE_FLOAT && same_double(sqlite3_column_double(st.handle(), i), want);
  };
  auto same_int = [&](int i, std::int64_t want) {
    return type(i) == SQLITE_INTEGER && sqlite3_column_int64(st.handle(), i) == want;
  };
  return same_real(2, v.start_sec) && same_real(3, v.end_sec) && same_text(4, v.text) &&
         (v.confidence ? same_real(5, *v.confidence) : type(5) == SQLITE_NULL) && same_int(6, v.low_confidence) &&
         same_text(7, v.detail) && same_opt_text(8, v.kind) && same_text(9, v.text_stage) &&
         same_opt_text(10, v.finalize_via) && same_text(11, v.annotation) && same_int(12, v.frozen);
}

// What the transaction found stored for the file, compared with the list
// while the rows were read.
struct StoredScan {
  // Per row of the list, at the last occurrence of its uid: stored position
  // and whether its values already match.
  struct Match {
    std::int64_t idx = 0;
    bool unchanged = false;
    bool content_unchanged = false;  // only the position may differ
  };
  std::vector<std::optional<Match>> match;
  std::vector<std::string> vanished;  // stored uids the list no longer holds
  // Per segment of the list, under its uid as given: for the edit log.
  std::vector<std::optional<StoredBefore>> before;
};

// Would writing the list one row at a time, as the rows of the saved list
// are written in order, hit the unique position index? Each segment takes
// its position; another uid already written there is a conflict.
bool positions_conflict(const std::vector<RowValues>& rows, bool uids_distinct) {
  // Distinct uids in rising positions (what the editor sends) never meet.
  if (uids_distinct &&
      std::adjacent_find(rows.begin(), rows.end(), [](const RowValues& a, const RowValues& b) {
        return a.idx >= b.idx;
      }) == rows.end()) {
    return false;
  }
  std::unordered_map<std::int32_t, const std::string_view*> at;
  std::unordered_map<std::string_view, std::int32_t> where;
  at.reserve(rows.size());
  where.reserve(rows.size());
  for (const auto& r : rows) {
    if (auto it = at.find(r.idx); it != at.end() && *it->second != r.uid) return true;
    if (auto w = where.find(r.uid); w != where.end()) at.erase(w->second);
    at[r.idx] = &r.uid;
    where[r.uid] = r.idx;
  }
  return false;
}

// Writes the rows statement by statement in list order: every stored row
// first moved to a temporary position, then each segment updated or
// inserted, then what the list no longer holds deleted.
void write_rows_in_order(db::Connection& c, std::string_view file_id, const std::vector<RowValues>& rows) {
  std::vector<std::string> stored;
  {
    auto st = c.cached(kStoredUidsSql);
    st.bind_all(file_id);
    while (st.step()) stored.push_back(st.text(0));
  }
  // Below every 32-bit position, so no temporary position meets a real one.
  constexpr std::int64_t kTempBase = std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1;
  for (std::size_t k = 0; k < stored.size(); ++k) {
    db::execute(c, kMoveSql, kTempBase - static_cast<std::int64_t>(k), file_id, stored[k]);
  }
  std::unordered_set<std::string_view> written;
  for (const auto& r : rows) {
    written.insert(r.uid);
    run_update(c, file_id, r);
    if (c.changes() == 0) run_insert(c, file_id, r);
  }
  if (written.empty()) {
    db::execute(c, kDeleteAllSql, file_id);
    return;
  }
  for (const auto& uid : stored) {
    if (!written.contains(uid)) db::execute(c, kDeleteOneSql, file_id, uid);
  }
}

// Index of the list by written uid: the position in `rows` of its last
// occurrence, which decides the row's values.
using LastByUid = std::unordered_map<std::string_view, std::size_t>;

struct ListUids {
  LastByUid last;
  bool distinct = true;  // no uid written twice
};

ListUids last_occurrences(const std::vector<RowValues>& rows) {
  ListUids out;
  out.last.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto [it, inserted] = out.last.try_emplace(rows[i].uid, i);
    if (!inserted) {
      it->second = i;
      out.distinct = false;
    }
  }
  return out;
}

// Whether each segment's uid as given is the uid its row gets: then the
// segments stored before can be found through the written uids.
bool uids_given_as_written(const std::vector<SegmentDto>& saved, const std::vector<RowValues>& rows) {
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].uid && *saved[i].uid != rows[i].uid) return false;
  }
  return true;
}

StoredScan scan_stored_rows(db::Connection& c, std::string_view file_id, const std::vector<SegmentDto>& saved,
                            const std::vector<RowValues>& rows, const ListUids& uids) {
  StoredScan scan;
  scan.match.resize(rows.size());
  scan.before.resize(saved.size());
  // Segments by uid exactly as given. Usually each uid occurs once and is
  // the one written, so the index of written uids answers; otherwise a
  // table of the given uids is built.
  const bool by_written = uids.distinct && uids_given_as_written(saved, rows);
  std::unordered_multimap<std::string_view, std::size_t> given;
  if (!by_written) {
    given.reserve(saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i].uid) given.emplace(*saved[i].uid, i);
    }
  }
  const auto note_before = [&](std::size_t i, std::int64_t idx, std::string_view stored_text) {
    StoredBefore b{static_cast<std::int32_t>(idx), std::nullopt};
    if (stored_text != saved[i].text) b.text = std::string(stored_text);
    scan.before[i] = std::move(b);
  };
  // Rows come back in the order they were stored, which is mostly the
  // list's: each is first looked for just after the previous one.
  std::size_t next = 0;
  const auto position_of = [&](std::string_view uid) -> std::optional<std::size_t> {
    if (uids.distinct && next < rows.size() && rows[next].uid == uid) return next;
    const auto it = uids.last.find(uid);
    if (it == uids.last.end()) return std::nullopt;
    return it->second;
  };
  auto st = c.cached(kStoredRowsSql);
  st.bind_all(file_id);
  while (st.step()) {
    // Strict like every row read: a NULL or non-text uid fails the save.
    if (sqlite3_column_type(st.handle(), 0) != SQLITE_TEXT) (void)st.text(0);
    const std::string_view uid = column_view(st, 0);
    const std::int64_t idx = st.integer(1);
    const auto at = position_of(uid);
    if (at) {
      const bool same_content = content_unchanged(st, rows[*at]);
      scan.match[*at] = StoredScan::Match{idx, same_content && idx == rows[*at].idx, same_content};
      next = *at + 1;
    } else {
      scan.vanished.emplace_back(uid);
    }
    if (by_written) {
      if (at && saved[*at].uid) note_before(*at, idx, column_view(st, 4));
      continue;
    }
    auto [from, to] = given.equal_range(uid);
    if (from == to) continue;
    const std::string_view stored_text = column_view(st, 4);
    for (auto g = from; g != to; ++g) note_before(g->second, idx, stored_text);
  }
  return scan;
}

// Same end state as the in-order write, touching only what differs. Used
// when the in-order write could not fail: no position conflict and no time
// that the table would refuse.
void write_changed_rows(db::Connection& c, std::string_view file_id, const std::vector<RowValues>& rows,
                        const ListUids& uids, const StoredScan& scan) {
  const LastByUid& last = uids.last;
  if (rows.empty()) {
    db::execute(c, kDeleteAllSql, file_id);
    return;
  }
  // A list that keeps none of the stored rows replaces them in one statement.
  const bool keeps_any = std::any_of(scan.match.begin(), scan.match.end(), [](const auto& m) { return m.has_value(); });
  if (!keeps_any && !scan.vanished.empty()) {
    db::execute(c, kDeleteAllSql, file_id);
  } else {
    for (const auto& uid : scan.vanished) db::execute(c, kDeleteOneSql, file_id, uid);
  }
  // Rows that change position step aside first, so no write meets a
  // position still held by a row about to move.
  constexpr std::int64_t kTempBase = std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1;
  std::int64_t moved = 0;
  for (const auto& [uid, i] : last) {
    const auto& m = scan.match[i];
    if (m && m->idx != rows[i].idx) db::execute(c, kMoveSql, kTempBase - moved++, file_id, uid);
  }
  // No write here can meet another's position, so the new rows may follow
  // the updates together.
  std::vector<const RowValues*> inserts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (last.at(rows[i].uid) != i) continue;
    const auto& m = scan.match[i];
    if (!m) {
      inserts.push_back(&rows[i]);
    } else if (!m->unchanged) {
      run_update(c, file_id, rows[i]);
    }
  }
  run_inserts(c, file_id, inserts);
}

// The uids whose stored row the write adds, removes or changes (position aside).
std::vector<std::string> changed_row_uids(const std::vector<RowValues>& rows, const ListUids& uids,
                                          const StoredScan& scan) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (uids.last.at(rows[i].uid) != i) continue;
    const auto& m = scan.match[i];
    if (!m || !m->content_unchanged) out.emplace_back(rows[i].uid);
  }
  out.insert(out.end(), scan.vanished.begin(), scan.vanished.end());
  return out;
}

std::optional<double> duration_of_file_audio(const core::AppState& state, const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto resolved = media::resolve_stored_audio_path(state, *stored);
  if (!resolved) return std::nullopt;
  return media::probe_media_duration_sec(*resolved);
}

}  // namespace

SaveSegmentsEdit edit_save_from_arguments(std::optional<bool> count_hits,
                                          const std::vector<CorrectionExplicitPairDto>& explicit_pairs,
                                          const std::vector<CorrectionLearnBaselineTextDto>& baseline_texts) {
  SaveSegmentsEdit edit;
  edit.count_hits = count_hits.value_or(true);
  for (const auto& p : explicit_pairs) edit.explicit_pairs.emplace_back(p.before_text, p.after_text);
  for (const auto& b : baseline_texts) {
    const auto uid = text::trim(b.uid);
    if (!uid.empty()) edit.learn_baseline_texts.emplace_back(std::string(uid), b.text);
  }
  return edit;
}

std::expected<void, std::string> save_segments(const core::AppState& state, std::string_view file_id,
                                               std::vector<SegmentDto> segments, const SaveSegmentsMode& mode,
                                               std::vector<std::string>* changed_uids) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;

  auto audio_path = db_call([&] {
    auto st = c.cached(kAudioPathSql);
    st.bind_all(file_id);
    step_one_row(st);
    return st.opt_text(0);
  });
  if (!audio_path) return std::unexpected(audio_path.error());
  const auto duration = duration_of_file_audio(state, *audio_path);

  auto filtered = filter_dominant_spans(std::move(segments), duration, true);
  std::vector<SegmentDto> saved = std::move(filtered.kept);
  if (filtered.removed > 0) {
    core::append_desktop_log(state.app_data_root, fmt::format("INFO save_segments filtered dominant spans removed={} file_id={}",
                                                              filtered.removed, file_id));
  }
  const std::int64_t now = now_ms();

  // Uids made for segments that came without one; the rows view them.
  std::deque<std::string> new_uids;
  std::vector<RowValues> rows;
  rows.reserve(saved.size());
  bool times_storable = true;
  for (const auto& s : saved) {
    std::string_view uid = s.uid ? text::trim(*s.uid) : std::string_view();
    if (uid.empty()) uid = new_uids.emplace_back(ensure_segment_uid(std::nullopt));
    rows.push_back(row_values(s, uid));
    times_storable = times_storable && !std::isnan(s.start_sec) && !std::isnan(s.end_sec);
  }
  const ListUids uids = last_occurrences(rows);

  // The snapshot's text depends on the list alone: it is written while the
  // transaction reads and writes the rows, and stored in the same transaction.
  // (Written here instead when no thread can be started.)
  auto snapshot_json =
      std::async(std::launch::async | std::launch::deferred, [&saved] { return segments_to_json_text(saved); });

  // The history records only the explicit pairs the correction memory keeps,
  // in the form it keeps them.
  std::vector<CorrectionPair> kept_pairs;
  if (const auto* edit = std::get_if<SaveSegmentsEdit>(&mode)) kept_pairs = lexicon::learnable_explicit_pairs(edit->explicit_pairs);

  StoredScan scan;
  auto committed = db_call([&] {
    // Immediate: the write lock is waited for (busy timeout) up front, so a
    // concurrent writer cannot make the save fail half way.
    db::Transaction tx(c, true);
    std::string project_id;
    {
      auto st = c.cached(kProjectIdSql);
      st.bind_all(file_id);
      step_one_row(st);
      project_id = st.text(0);
    }
    scan = scan_stored_rows(c, file_id, saved, rows, uids);
    if (times_storable && !positions_conflict(rows, uids.distinct)) {
      write_changed_rows(c, file_id, rows, uids, scan);
    } else {
      // The in-order write fails where the table refuses, with its own text.
      write_rows_in_order(c, file_id, rows);
    }

    db::execute(c, kTouchFileSql, now, file_id);
    db::execute(c, kTouchProjectSql, now, project_id);

    std::string kind;
    std::string detail;
    if (const auto* custom = std::get_if<SaveSegmentsCustomEntry>(&mode)) {
      kind = custom->kind;
      detail = custom->detail;
    } else {
      kind = "save_segments";
      detail = to_compact(to_json(build_save_edit_log_detail(file_id, edit_log_text_changes(scan.before, saved),
                                                             saved.size(), now, kept_pairs)));
    }
    db::execute(c, kInsertEditLogSql, project_id, now, kind, detail);
    store_edit_log_snapshot_text(c, c.last_insert_rowid(), file_id, snapshot_json.get(), saved.size());
    tx.commit();
  });
  if (!committed) return std::unexpected(committed.error());
  if (changed_uids != nullptr) *changed_uids = changed_row_uids(rows, uids, scan);

  if (const auto* edit = std::get_if<SaveSegmentsEdit>(&mode)) {
    const auto hooks = correction_hooks();
    if (!kept_pairs.empty()) {
      if (auto r = hooks.learn_from_explicit_pairs(c, kept_pairs, now); !r) {
        core::append_desktop_log(state.app_data_root, "WARN correction_memory_explicit_failed " + r.error());
      }
    }
    if (edit->count_hits) {
      std::unordered_map<std::string, std::string> baseline;
      for (const auto& [uid, text] : edit->learn_baseline_texts) baseline.insert_or_assign(uid, text);
      if (baseline.empty()) {
        // Stored texts that differ from the saved ones; the rule counting
        // looks at no other entry.
        for (std::size_t i = 0; i < saved.size(); ++i) {
          if (saved[i].uid && scan.before[i] && scan.before[i]->text) {
            baseline.insert_or_assign(*saved[i].uid, *scan.before[i]->text);
          }
        }
      }
      if (auto r = hooks.count_rule_hits_in_edits(c, baseline, saved, kept_pairs, now); !r) {
        core::append_desktop_log(state.app_data_root, "WARN correction_memory_inferred_failed " + r.error());
      }
    }
  }
  return {};
}

std::expected<void, std::string> file_restore_segments_from_edit_log(const core::AppState& state,
                                                                     std::string_view file_id,
                                                                     std::int64_t edit_log_id,
                                                                     std::vector<std::string>* changed_uids) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;

  auto file_project = db_call([&] {
    auto st = c.cached(kProjectIdSql);
    st.bind_all(file_id);
    step_one_row(st);
    return st.text(0);
  });
  if (!file_project) return std::unexpected(file_project.error());
  auto entry_project = db_call([&] {
    auto st = c.cached("SELECT project_id FROM edit_log WHERE id = ?1");
    st.bind_all(edit_log_id);
    step_one_row(st);
    return st.text(0);
  });
  if (!entry_project) return std::unexpected(std::string("编辑历史记录不存在"));
  if (*entry_project != *file_project) return std::unexpected(std::string("编辑历史与当前文件不属于同一项目"));

  auto snapshot = load_edit_log_snapshot(c, edit_log_id, file_id);
  if (!snapshot) return std::unexpected(snapshot.error());
  const std::int64_t now = now_ms();
  auto detail = build_restore_edit_log_detail(c, file_id, edit_log_id, *snapshot, now);
  if (!detail) return std::unexpected(detail.error());
  SaveSegmentsCustomEntry entry{"restore_from_edit_log", to_compact(to_json(*detail))};
  return save_segments(state, file_id, std::move(*snapshot), entry, changed_uids);
}

}  // namespace velto::projects

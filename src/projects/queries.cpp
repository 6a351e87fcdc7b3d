/*
 * Reads projects, files and segments into the payload types, and stores what it learns from the
 * recordings, their size and duration. Public calls given an AppState reference borrow a pooled
 * connection, while those given a db::Connection read on the caller's. An optional state pointer
 * decides whether summaries look at the disk; with null they answer from the row alone. load_file
 * and load_file_json_text share load_file_head, which finishes its probe and any write before the
 * segments are read.
 */
#include "projects/queries.h"

#include "core/text.h"
#include "core/time.h"
#include "core/uuid.h"
#include "media/media_base.h"
#include "projects/db_util.h"
#include "media/duration_probe.h"

#include <sqlite3.h>

#include <cmath>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

// The LEFT JOIN keeps projects without files, and COUNT(f.id) skips the null it yields for them,
// so such a project reports 0 where COUNT(*) would say 1.
const std::string kProjectListSql =
    "SELECT p.id, p.name, p.updated_at_ms, COUNT(f.id) as file_count FROM projects p LEFT JOIN files f ON p.id = "
    "f.project_id GROUP BY p.id ORDER BY p.updated_at_ms DESC";
const std::string kProjectRowSql =
    "SELECT name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, transcriber FROM projects "
    "WHERE id = ?1";
// The three sums share one test for a segment that counts: not a placeholder, not the whole-track
// fallback, and text left after trimming. A change to it has to be made in all three, or the draft
// count derived from them is off. A file without segments yields one joined row of nulls, whose
// empty text makes each sum 0.
const std::string kFileSummariesSql =
    "SELECT f.id, f.name, f.file_type, f.updated_at_ms, f.duration_sec, f.audio_path, f.import_source_size, "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' AND COALESCE(s.detail, '') != "
    "'funasr_whole_track_fallback' AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' AND COALESCE(s.detail, '') != "
    "'funasr_whole_track_fallback' AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 AND "
    "COALESCE(NULLIF(TRIM(s.text_stage), ''), 'auto_transcribe') = 'first_proof' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN COALESCE(s.kind, '') != 'placeholder' AND COALESCE(s.detail, '') != "
    "'funasr_whole_track_fallback' AND LENGTH(TRIM(COALESCE(s.text, ''))) > 0 AND s.text_stage = 'finalized' THEN 1 "
    "ELSE 0 END), 0) FROM files f LEFT JOIN segments s ON s.file_id = f.id WHERE f.project_id = ?1 GROUP BY f.id "
    "ORDER BY f.created_at_ms ASC";
// The WHERE repeats the missing-size test, so a size stored since the row was read is not
// overwritten.
const std::string kImportSizeBackfillSql =
    "UPDATE files SET import_source_size = ?1 WHERE id = ?2 AND (import_source_size IS NULL OR import_source_size <= "
    "0)";
const std::string kFileRowSql =
    "SELECT project_id, name, file_type, audio_path, duration_sec, created_at_ms, updated_at_ms FROM files WHERE id = "
    "?1";
// segment_from_row and segment_view_from_row both read this statement's row, so a change to the
// columns or their order concerns both.
const std::string kSegmentsSql =
    "SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
    "annotation, frozen FROM segments WHERE file_id = ?1 ORDER BY idx ASC";
const std::string kDurationStoreSql = "UPDATE files SET duration_sec = ?1 WHERE id = ?2";
const std::string kInsertProjectSql =
    "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4)";

// Zero, negative and non-finite durations become none, so callers see a positive number of seconds
// or nothing.
std::optional<double> usable(std::optional<double> d) {
  if (d && std::isfinite(*d) && *d > 0.0) return d;
  return std::nullopt;
}

// A text file has no media to miss, and an absent or blank path is missing at once. Without a
// state the path cannot be resolved, so a stored one is reported as present without a look at the
// disk.
bool media_missing(const std::string& file_type, const std::optional<std::string>& audio_path,
                   const core::AppState* state) {
  if (file_type == "text") return false;
  if (!audio_path) return true;
  const auto trimmed = text::trim(*audio_path);
  if (trimmed.empty()) return true;
  if (state == nullptr) return false;
  return !media::resolve_stored_audio_path(*state, trimmed).has_value();
}

// The stored size when positive; otherwise, with a state, the size of the
// resolved recording, back-filled into the row on a connection of its own.
std::optional<std::int64_t> import_source_size(const std::string& file_id, std::optional<std::int64_t> stored,
                                               const std::optional<std::string>& audio_path,
                                               const core::AppState* state) {
  if (stored && *stored > 0) return stored;
  if (state == nullptr || !audio_path) return std::nullopt;
  const auto trimmed = text::trim(*audio_path);
  if (trimmed.empty()) return std::nullopt;
  auto resolved = media::resolve_stored_audio_path(*state, trimmed);
  if (!resolved) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(*resolved, ec);
  // ec has to be tested as well as the zero: on failure this overload does not throw but returns
  // the largest uintmax_t.
  if (ec || size == 0) return std::nullopt;
  const auto value = static_cast<std::int64_t>(size);
  // Storing the size is best effort. Without a connection, or when the update fails, the measured
  // size is still answered and a later listing can measure it again.
  if (auto conn = core::get_pooled_connection(*state)) {
    (void)db_call([&] { db::execute(**conn, kImportSizeBackfillSql, value, file_id); });
  }
  return value;
}

}  // namespace

// For queries that must find a row. An empty result is thrown as a db::SqlError, which makes an
// unknown id the error of the surrounding db_call, so call it only under one.
void step_one_row(db::Statement& st) {
  if (!st.step()) throw db::SqlError(SQLITE_DONE, std::string(kNoRowsText));
}

// A project without files gives an empty list, and so does an unknown id; load_project_detail
// catches the latter earlier, through the project's own row.
std::expected<std::vector<FileSummary>, std::string> list_file_summaries(db::Connection& c, std::string_view project_id,
                                                                         const core::AppState* state) {
  return db_call([&] {
    std::vector<FileSummary> out;
    auto st = c.cached(kFileSummariesSql);
    st.bind_all(project_id);
    while (st.step()) {
      FileSummary f;
      f.id = st.text(0);
      f.name = st.text(1);
      f.file_type = st.text(2);
      f.updated_at_ms = st.integer(3);
      f.duration_sec = usable(st.opt_real(4));
      const auto audio_path = st.opt_text(5);
      const auto stored_size = st.opt_integer(6);
      f.segment_count = st.integer(7);
      f.first_proof_count = st.integer(8);
      f.finalized_count = st.integer(9);
      // What counts but is neither in first proof nor finalized is a draft: 10 segments with 3 and
      // 2 leave 5. The result is held at 0 or above.
      const std::int64_t drafts = f.segment_count - f.first_proof_count - f.finalized_count;
      f.draft_count = drafts < 1 ? 0 : drafts;
      f.media_missing = media_missing(f.file_type, audio_path, state);
      f.import_source_size = import_source_size(f.id, stored_size, audio_path, state);
      out.push_back(std::move(f));
    }
    return out;
  });
}

std::expected<RawProjectDetail, std::string> load_project_detail(db::Connection& c, std::string_view project_id,
                                                                 const core::AppState* state) {
  auto head = db_call([&] {
    RawProjectDetail d;
    auto st = c.cached(kProjectRowSql);
    st.bind_all(project_id);
    step_one_row(st);
    d.id = std::string(project_id);
    d.name = st.text(0);
    d.created_at_ms = st.integer(1);
    d.updated_at_ms = st.integer(2);
    d.narrator = st.opt_text(3);
    d.recorded_at = st.opt_text(4);
    d.location = st.opt_text(5);
    d.subject = st.opt_text(6);
    d.transcriber = st.opt_text(7);
    return d;
  });
  if (!head) return head;
  auto files = list_file_summaries(c, project_id, state);
  if (!files) return std::unexpected(files.error());
  head->files = std::move(*files);
  return head;
}

namespace {

// The file's row; its segments are left to the caller.
FileDetail read_file_head(db::Connection& c, std::string_view file_id) {
  // An unknown id throws from step_one_row, so callers wrap this in db_call.
  FileDetail d;
  auto st = c.cached(kFileRowSql);
  st.bind_all(file_id);
  step_one_row(st);
  d.id = std::string(file_id);
  d.project_id = st.text(0);
  d.name = st.text(1);
  d.file_type = st.text(2);
  d.audio_path = st.opt_text(3);
  d.duration_sec = usable(st.opt_real(4));
  d.created_at_ms = st.integer(5);
  d.updated_at_ms = st.integer(6);
  return d;
}

// Each stored segment of the file in position order, as a view of its row.
template <typename Fn>
void for_each_segment_row(db::Connection& c, std::string_view file_id, Fn&& fn) {
  // The callback gets the live statement, so it must use or copy the column data before it
  // returns; the next step() replaces it.
  auto st = c.cached(kSegmentsSql);
  st.bind_all(file_id);
  while (st.step()) fn(st);
}

}  // namespace

std::expected<FileDetail, std::string> load_file_detail(db::Connection& c, std::string_view file_id) {
  return db_call([&] {
    FileDetail d = read_file_head(c, file_id);
    for_each_segment_row(c, file_id, [&d](const db::Statement& st) { d.segments.push_back(segment_from_row(st)); });
    return d;
  });
}

std::expected<void, std::string> update_file_duration(db::Connection& c, std::string_view file_id, double seconds) {
  // Negating the whole test refuses NaN along with infinities, zero and negatives. A refused value
  // counts as success and leaves the stored duration alone.
  if (!(std::isfinite(seconds) && seconds > 0.0)) return {};
  return db_call([&] { db::execute(c, kDurationStoreSql, seconds, file_id); });
}

void refresh_file_duration(const core::AppState& state, std::string_view file_id, const fs::path& resolved_audio) {
  // The probe runs before a connection is taken, so a slow file does not keep one from the pool. A
  // failure here or below is not reported.
  const auto d = media::probe_media_duration_sec(resolved_audio);
  if (!d) return;
  auto conn = core::get_pooled_connection(state);
  if (!conn) return;
  (void)update_file_duration(**conn, file_id, *d);
}

std::expected<std::vector<ProjectSummary>, std::string> project_list(const core::AppState& state) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return db_call([&] {
    std::vector<ProjectSummary> out;
    // The select gives updated_at_ms before file_count, while ProjectSummary is filled with the
    // count first, hence column 3 ahead of column 2.
    auto st = (*conn)->cached(kProjectListSql);
    while (st.step()) out.push_back({st.text(0), st.text(1), st.integer(3), st.integer(2)});
    return out;
  });
}

std::expected<RawProjectDetail, std::string> project_load(const core::AppState& state, std::string_view project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return load_project_detail(**conn, project_id, &state);
}

std::expected<std::vector<FileSummary>, std::string> list_files(const core::AppState& state,
                                                                std::string_view project_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return list_file_summaries(**conn, project_id, &state);
}

namespace {

// The page reads the recording by its absolute address: a stored relative
// path becomes the file it resolves to, or its place under the media base
// folder when the file is gone (the page then meets a plain 404).
std::expected<void, std::string> answer_absolute_audio(const core::AppState& state, FileDetail& d,
                                                       const std::expected<fs::path, std::string>& resolved) {
  if (!d.audio_path) return {};
  const std::string stored = core::display_path_string(text::trim(*d.audio_path));
  if (stored.empty()) {
    d.audio_path.reset();
    return {};
  }
  if (resolved) {
    d.audio_path = core::display_path_string(resolved->string());
    return {};
  }
  if (media::is_absolute_stored_path(stored)) return {};
  auto base = media::media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  // relative_path() drops a root, since joining a rooted path would discard the base folder, and
  // lexically_normal() folds dots without touching the disk. With base /m, the stored
  // projects/p/./a.wav becomes /m/projects/p/a.wav.
  d.audio_path = core::display_path_string((*base / fs::path(stored).relative_path()).lexically_normal().string());
  return {};
}

}  // namespace

namespace {

// The file's row as load_file answers it: the duration refreshed from the
// recording when it resolves, the recording's path made absolute.
std::expected<FileDetail, std::string> load_file_head(const core::AppState& state, std::string_view file_id) {
  // Starts as an error only because the row is read inside the block below, which ends the
  // connection's use; no path returns this first value.
  std::expected<FileDetail, std::string> head = std::unexpected(std::string());
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    head = db_call([&] { return read_file_head(**conn, file_id); });
    if (!head) return head;
  }
  // No connection is held while the probe runs.
  if (!head->audio_path) return head;
  // Resolved once and handed on to answer_absolute_audio. A failure does not fail the load: it
  // skips the probe and changes which path is answered.
  const auto resolved = media::resolve_stored_audio_path(state, *head->audio_path);
  std::optional<double> probed;
  if (resolved) probed = media::probe_media_duration_sec(*resolved);
  // Nothing new to store: the first read is already the answer.
  if (probed && !(head->duration_sec && *head->duration_sec == *probed)) {
    {
      // A failed write does not fail the load. This block ends before the next connection is
      // taken, so the load does not hold two at once.
      auto conn = core::get_pooled_connection(state);
      if (conn) (void)update_file_duration(**conn, file_id, *probed);
    }
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    head = db_call([&] { return read_file_head(**conn, file_id); });
    if (!head) return head;
  }
  // This has to follow the second read, which would put the stored path back. The absolute form
  // goes into the answer and is not written to the row.
  if (auto made = answer_absolute_audio(state, *head, resolved); !made) return std::unexpected(made.error());
  return head;
}

}  // namespace

std::expected<FileDetail, std::string> load_file(const core::AppState& state, std::string_view file_id) {
  auto head = load_file_head(state, file_id);
  if (!head) return head;
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto read = db_call([&] {
    for_each_segment_row(**conn, file_id,
                         [&head](const db::Statement& st) { head->segments.push_back(segment_from_row(st)); });
  });
  if (!read) return std::unexpected(read.error());
  return head;
}

std::expected<std::string, std::string> load_file_json_text(const core::AppState& state, std::string_view file_id) {
  auto head = load_file_head(state, file_id);
  if (!head) return std::unexpected(head.error());
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  // Each row goes straight into the reply: a large file holds no list of
  // records beside its text.
  return db_call([&] {
    // An exception while rows are written reaches db_call and turns the whole reply into an error,
    // so no partial JSON is answered.
    return file_detail_json_text(*head, [&](std::string& out) {
      out.push_back('[');
      // Puts a comma before every row but the first: no rows give [], two give [a,b].
      bool first = true;
      for_each_segment_row(**conn, file_id, [&](const db::Statement& st) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, segment_view_from_row(st));
      });
      out.push_back(']');
    });
  });
}

std::expected<RawProjectDetail, std::string> create_empty_project(const core::AppState& state, std::string_view name) {
  const std::string id = new_uuid_v4();
  // One clock reading serves both timestamps, so a new project starts with created and updated
  // equal.
  const std::int64_t now = now_ms();
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  auto inserted = db_call([&] { db::execute(**conn, kInsertProjectSql, id, name, now, now); });
  if (!inserted) return std::unexpected(inserted.error());
  // Read back on the same connection, so the answer is the stored row. A null state is enough, as
  // the new project has no files to look up on disk.
  return load_project_detail(**conn, id, nullptr);
}

}  // namespace velto::projects

/*
 * Writes a parsed transcript into a project, replacing the segments of an existing file or
 * creating a new text file. `import_transcript_resolve_target` picks the destination and hands
 * each attachment to `import_transcript_into_file`. That function reads and parses the source
 * first, then does all its writes in one transaction, and reads the summary only after the commit.
 * The old segments are logged and snapshotted before they are deleted, so that order has to stay.
 */
#include "projects/transcript_import.h"

#include "core/time.h"
#include "projects/db_util.h"
#include "projects/edit_log.h"
#include "projects/import_provenance.h"
#include "projects/project_intake.h"
#include "projects/queries.h"
#include "projects/segment.h"
#include "projects/snapshots.h"

#include <fmt/format.h>

#include <stdexcept>

namespace velto::projects {

namespace {

// A failure inside the transaction with its own text; it rolls back and
// reaches the caller as that text.
struct ImportFailure : std::runtime_error {
  // It does not derive from `db::SqlError`, so the catch around the file lookup lets it pass with
  // its own text.
  explicit ImportFailure(const std::string& m) : std::runtime_error(m) {}
};

// The segments an attach is about to replace, kept as a restorable save
// entry (kind "save_segments", with a snapshot) in the same transaction.
void record_replaced_segments(db::Connection& c, const std::string& project_id, const std::string& file_id,
                              std::int64_t now) {
  std::vector<SegmentDto> old;
  auto st = c.cached(
      "SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
      "annotation, frozen FROM segments WHERE file_id = ?1 ORDER BY idx ASC");
  st.bind_all(file_id);
  while (st.step()) old.push_back(segment_from_row(st));
  // A file with no segments gets no log entry, as there would be nothing to restore.
  if (old.empty()) return;
  EditLogDetail detail;
  detail.file_id = file_id;
  detail.count = old.size();
  detail.at_ms = now;
  detail.summary = fmt::format("导入转录稿前的语段（{}）", old.size());
  detail.form = EditLogDetail::Save{};
  db::execute(c, "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)", project_id, now,
              std::string_view("save_segments"), to_compact(to_json(detail)));
  // The row id must be read before any other insert on this connection: it ties the snapshot to
  // the `edit_log` row just written.
  store_edit_log_snapshot(c, c.last_insert_rowid(), file_id, old);
}

}  // namespace

std::expected<FileSummary, std::string> import_transcript_into_file(const core::AppState& state,
                                                                   const std::string& file_id,
                                                                   const std::string& source,
                                                                   const std::string& project_id) {
  // Parsing comes before a connection is taken, so an unreadable or empty transcript fails without
  // touching the database.
  auto segments = text_intake(source);
  if (!segments) return std::unexpected(segments.error());
  if (segments->empty()) return std::unexpected(std::string(kNoSegmentsParsed));
  const std::int64_t now = now_ms();
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;

  auto written = db_call([&] {
    db::Transaction tx(c);
    std::string row_project;
    std::optional<std::string> audio_path;
    // Both a missing row and a database error during this lookup reach the caller as the same
    // "file does not exist" text.
    try {
      auto st = c.cached("SELECT project_id, audio_path FROM files WHERE id = ?1");
      st.bind_all(file_id);
      if (!st.step()) throw ImportFailure("文件不存在: " + file_id);
      row_project = st.text(0);
      audio_path = st.opt_text(1);
    } catch (const db::SqlError&) {
      throw ImportFailure("文件不存在: " + file_id);
    }
    // Without this check a file id from another project would have its segments replaced, while
    // `project_id` received the log entry and the new timestamp.
    if (row_project != project_id) throw ImportFailure("文件不属于当前项目: " + file_id);
    // An empty stored path counts as no recording, the same as NULL.
    const bool paired = audio_path && !audio_path->empty();

    // Has to run before the DELETE, because it reads the rows that statement removes.
    record_replaced_segments(c, project_id, file_id, now);
    db::execute(c, "DELETE FROM segments WHERE file_id = ?1", file_id);
    insert_imported_segments(c, file_id, *segments);
    if (paired) {
      // The provenance keeps describing the recording.
      db::execute(c, "UPDATE files SET file_type = ?1, updated_at_ms = ?2 WHERE id = ?3",
                  std::string_view("paired"), now, file_id);
    } else {
      auto prov = import_provenance_of(source);
      // The segments have been replaced by this point; throwing leaves the transaction
      // uncommitted, so the old ones come back.
      if (!prov) throw ImportFailure(prov.error());
      db::execute(c,
                  "UPDATE files SET file_type = ?1, import_source_path = ?2, import_content_sha256 = ?3, "
                  "import_source_size = ?4, import_source_modified_ms = ?5, updated_at_ms = ?6 WHERE id = ?7",
                  std::string_view("text"), prov->source_path, prov->content_sha256, prov->size, prov->modified_ms,
                  now, file_id);
    }
    db::execute(c, "UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", now, project_id);
    tx.commit();
  });
  if (!written) return std::unexpected(written.error());

  // The import is committed here, so an error from this point on reports a failed read and does
  // not mean that the segments were left unchanged.
  auto files = list_file_summaries(c, project_id, &state);
  if (!files) return std::unexpected(files.error());
  for (auto& f : *files) {
    if (f.id == file_id) return std::move(f);
  }
  return std::unexpected("文件不存在: " + file_id);
}

std::expected<TranscriptImportOutcome, std::string> import_transcript_resolve_target(
    const core::AppState& state, const std::string& project_id, const std::string& source,
    const std::optional<std::string>& target_file_id) {
  // The detail is loaded after the import returns, so it already shows the new segments. The
  // connection used for it is a fresh one from the pool.
  auto attach = [&](const std::string& file_id) -> std::expected<TranscriptImportOutcome, std::string> {
    auto summary = import_transcript_into_file(state, file_id, source, project_id);
    if (!summary) return std::unexpected(summary.error());
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    auto detail = load_project_detail(**conn, project_id, &state);
    if (!detail) return std::unexpected(detail.error());
    return TranscriptImportOutcome{TranscriptImportOutcome::Attached{std::move(*detail), file_id}};
  };
  // A chosen target skips the name search, but its existence and its project are still checked
  // inside the import.
  if (target_file_id) return attach(*target_file_id);

  const std::string stem = name_from_source_path(source, SourceKind::kText);
  std::vector<FileSummary> candidates;
  {
    // The inner scope gives up this connection before `attach` or `import_text_as_new_file` runs,
    // so the function does not hold one while they ask the pool for theirs.
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(conn.error());
    auto rows = db_call([&] {
      std::vector<FileSummary> out;
      db::for_each_row(
          **conn,
          "SELECT id, name, file_type, updated_at_ms FROM files WHERE project_id = ?1 AND file_type IN ('paired', "
          "'audio_only') AND name = ?2 ORDER BY updated_at_ms DESC",
          [&](db::Statement& st) {
            // Just these four fields are filled, so code that shows the candidates cannot count on
            // the rest of the summary.
            FileSummary f;
            f.id = st.text(0);
            f.name = st.text(1);
            f.file_type = st.text(2);
            f.updated_at_ms = st.integer(3);
            out.push_back(std::move(f));
          },
          project_id, stem);
      return out;
    });
    if (!rows) return std::unexpected(rows.error());
    candidates = std::move(*rows);
  }
  if (candidates.empty()) {
    auto created = import_text_as_new_file(state, project_id, stem, source);
    if (!created) return std::unexpected(created.error());
    return TranscriptImportOutcome{
        TranscriptImportOutcome::CreatedText{std::move(created->first), std::move(created->second)}};
  }
  // The search also admits 'paired' files, so a single match may already have segments; the import
  // then replaces them and logs the old ones.
  if (candidates.size() == 1) return attach(candidates.front().id);
  return TranscriptImportOutcome{TranscriptImportOutcome::NeedTarget{std::move(candidates), stem}};
}

}  // namespace velto::projects

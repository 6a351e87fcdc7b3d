/*
 * Fills in the missing content hashes and sizes on rows of `files`. The start-up thread takes one
 * pooled connection and hands it to the pass, which collects the due rows and then tries each
 * row's sources in turn until one yields a hash. The result lands in the columns that
 * find_import_duplicates compares, so an old row can be matched by content without opening its
 * recording again. A database failure travels up as text, and the thread prints it.
 */
#include "projects/import_backfill.h"

#include "media/media_base.h"
#include "projects/import_duplicates.h"
#include "projects/import_provenance.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace velto::projects {

namespace fs = std::filesystem;

std::expected<void, std::string> backfill_import_provenance(const core::AppState& state, db::Connection& c) {
  struct DueRow {
    std::string id;
    std::string file_type;
    std::optional<std::string> source_path;
    std::optional<std::string> hash;
    std::optional<std::int64_t> stored_size;
    std::optional<std::string> audio_path;
  };
  try {
    // Rows are collected before any update: changing the table a statement
    // is still stepping through is undefined in SQLite.
    std::vector<DueRow> due;
    db::for_each_row(c,
                     "SELECT id, file_type, import_source_path, import_content_sha256, import_source_size, audio_path "
                     "FROM files WHERE import_content_sha256 IS NULL OR import_source_size IS NULL",
                     [&](db::Statement& st) {
                       due.push_back({st.text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.opt_integer(4),
                                      st.opt_text(5)});
                     });
    for (auto& row : due) {
      const std::string& id = row.id;
      const std::string& file_type = row.file_type;
      const auto& source_path = row.source_path;
      std::optional<std::string>& hash = row.hash;
      const auto& stored_size = row.stored_size;
      const auto& audio_path = row.audio_path;
      std::optional<SizeAndModified> measured;

      // The source is measured even when a hash is already stored, because such a row is due for
      // its size alone. A failed measurement or hash only leaves its value empty, and the later
      // sources are still tried.
      if (source_path && is_existing_file(*source_path)) {
        if (auto m = source_size_and_modified_ms(*source_path)) measured = *m;
        if (!hash) {
          if (auto h = content_sha256_hex(*source_path)) hash = *h;
        }
      }
      // The segment hash goes into the same column as a byte hash. hashes_match holds a stored
      // value against both candidate hashes, so either kind is recognised.
      if (!hash && file_type == "text") {
        try {
          hash = file_segments_sha256(c, id);
        } catch (const db::SqlError&) {
          // Unreadable segments leave the row as it is.
        }
      }
      if (!hash && audio_path) {
        if (auto resolved = media::resolve_stored_audio_path(state, *audio_path)) {
          // A measurement of the source file takes precedence; the recording is measured only when
          // the source gave none.
          if (!measured) {
            if (auto m = source_size_and_modified_ms(*resolved)) measured = *m;
          }
          if (auto h = content_sha256_hex(*resolved)) hash = *h;
        }
      }
      // Nothing is written without a hash, so the row keeps its null column and is due again in
      // the next pass.
      if (!hash) continue;
      const std::optional<std::int64_t> size = measured ? std::optional(measured->size) : stored_size;
      const std::optional<std::int64_t> modified = measured ? std::optional(measured->modified_ms) : std::nullopt;
      db::execute(c,
                  "UPDATE files SET import_content_sha256 = ?1, import_source_size = ?2, import_source_modified_ms = ?3 "
                  "WHERE id = ?4",
                  *hash, size, modified, id);
    }
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

bool import_provenance_backfill_due(db::Connection& c) {
  auto st = c.prepare(
      "SELECT EXISTS (SELECT 1 FROM files WHERE import_content_sha256 IS NULL OR import_source_size IS NULL)");
  // SELECT EXISTS yields exactly one row, 0 or 1, so the step needs no check for an empty result.
  st.step();
  return st.integer(0) != 0;
}

// Exceptions are caught here because one that leaves a thread's function ends the whole process.
void import_provenance_backfill_thread(const core::AppState& state) {
  try {
    auto conn = core::get_pooled_connection(state);
    if (!conn) {
      std::fprintf(stderr, "[db] backfill_files_import_provenance: pool get failed: %s\n", conn.error().c_str());
      return;
    }
    if (auto r = backfill_import_provenance(state, **conn); !r) {
      std::fprintf(stderr, "[db] backfill_files_import_provenance: %s\n", r.error().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[db] backfill_files_import_provenance: %s\n", e.what());
  }
}

}  // namespace velto::projects

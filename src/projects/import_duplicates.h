#pragma once
// Does a project already hold this source? Files are matched by the
// canonical path they were imported from, then by content: the SHA-256 of the
// source's bytes against the stored hash, a text file's current segments
// against the transcript's cues, or a recording's bytes against the source.
#include "core/app_state.h"
#include "core/sqlite.h"
#include "projects/payloads.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velto::projects {

struct ImportCandidateHashes {
  std::string content_sha256;
  std::optional<std::string> segments_sha256;  // only for srt, vtt and txt sources
};

// True when the stored hash equals either candidate hash, ASCII case ignored.
bool hashes_match(const ImportCandidateHashes& candidate, std::string_view stored);

// Hash of a file's stored segments in idx order; nothing when it has none.
// Throws db::SqlError.
std::optional<std::string> file_segments_sha256(db::Connection& c, const std::string& file_id);

// Segment hash of a .srt, .vtt or .txt source (cues for srt and vtt, text
// blocks for txt); nothing for other extensions; a read or parse failure is
// the error.
std::expected<std::optional<std::string>, std::string> candidate_text_sha256(const std::filesystem::path& source);

// Stored recordings are opened only through resolve_stored_audio_path and its
// read guard. Writes nothing.
std::expected<ImportDuplicateCheck, std::string> find_import_duplicates(
    const core::AppState& state, db::Connection& c, const std::string& project_id, const std::string& source_path,
    const std::optional<std::string>& replace_target_file_id);

// The command body: a pooled connection, then find_import_duplicates.
std::expected<ImportDuplicateCheck, std::string> check_project_import_duplicate(
    const core::AppState& state, const std::string& project_id, const std::string& source_path,
    const std::optional<std::string>& replace_target_file_id);

}  // namespace velto::projects

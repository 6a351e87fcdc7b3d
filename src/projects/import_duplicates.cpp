/*
 * Decides which files of a project match a source about to be imported. One query loads the
 * project's rows; they are compared by canonical path first, and the source is hashed only when no
 * path matched. The content pass goes from cheap to costly: the stored hash, then a text file's
 * segments, then the bytes of a recording, with results cached for the length of the call. A
 * failure on the source side is returned as an error, while one on a stored file merely means no
 * match.
 */
#include "projects/import_duplicates.h"

#include "core/text.h"
#include "media/media_base.h"
#include "projects/import_provenance.h"
#include "projects/transcript_parse.h"

#include <map>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

// Filled by position in find_import_duplicates, so the member order must follow the order of the
// values pushed there.
struct FileRow {
  std::string id;
  std::string name;
  std::string file_type;
  std::optional<std::string> import_source_path;
  std::optional<std::string> import_content_sha256;
  std::optional<std::int64_t> import_source_size;
  std::optional<std::string> audio_path;
};

}  // namespace

// The stored value may be a byte hash or, after the backfill of a text file, a segment hash, so it
// is tried against both. A candidate without a segment hash can match by bytes only.
bool hashes_match(const ImportCandidateHashes& candidate, std::string_view stored) {
  if (text::ascii_iequals(stored, candidate.content_sha256)) return true;
  return candidate.segments_sha256 && text::ascii_iequals(stored, *candidate.segments_sha256);
}

std::optional<std::string> file_segments_sha256(db::Connection& c, const std::string& file_id) {
  std::vector<ParsedSegment> segs;
  // The order is part of the hash: the same segments fed in another order give another digest.
  auto st = c.cached("SELECT idx, start_sec, end_sec, text FROM segments WHERE file_id = ?1 ORDER BY idx ASC");
  st.bind_all(file_id);
  while (st.step()) {
    segs.push_back({static_cast<std::int32_t>(st.integer(0)), st.real(1), st.real(2), st.text(3)});
  }
  // Without this, all files with no segments would share the digest of empty input and look like
  // copies of each other.
  if (segs.empty()) return std::nullopt;
  return segments_sha256_hex(segs);
}

std::expected<std::optional<std::string>, std::string> candidate_text_sha256(const fs::path& source) {
  const auto format = duplicate_check_transcript_format(source);
  // An empty value inside a successful result means the source is no transcript, which the caller
  // must keep apart from the error of a transcript that cannot be read or parsed.
  if (!format) return std::optional<std::string>{};
  auto body = read_transcript_text(source);
  if (!body) return std::unexpected(body.error());
  auto segs = parse_transcript(*format, *body);
  if (!segs) return std::unexpected(segs.error());
  return std::optional<std::string>(segments_sha256_hex(*segs));
}

std::expected<ImportDuplicateCheck, std::string> find_import_duplicates(
    const core::AppState& state, db::Connection& c, const std::string& project_id, const std::string& source_path,
    const std::optional<std::string>& replace_target_file_id) {
  const fs::path source{source_path};
  if (!is_existing_file(source)) return std::unexpected("源文件不存在: " + source_path);
  // Stored paths are compared as plain text, so the candidate has to go through the same canonical
  // form that import_provenance_of gives to a recorded path.
  const std::string candidate_path = canonical_source_path(source_path);

  std::vector<FileRow> rows;
  try {
    db::for_each_row(
        c,
        "SELECT id, name, file_type, import_source_path, import_content_sha256, import_source_size, "
        "import_source_modified_ms, audio_path FROM files WHERE project_id = ?1",
        [&](db::Statement& st) {
          // Column 6, the modification time, is selected but not kept, which is why audio_path is
          // read from column 7.
          rows.push_back({st.text(0), st.text(1), st.text(2), st.opt_text(3), st.opt_text(4), st.opt_integer(5),
                          st.opt_text(7)});
        },
        project_id);
  } catch (const db::SqlError& e) {
    return std::unexpected(std::string(e.what()));
  }

  ImportDuplicateCheck out;
  for (const auto& r : rows) {
    if (r.import_source_path && *r.import_source_path == candidate_path) out.by_source_path.push_back({r.id, r.name});
  }

  // A path match settles the question without reading the source, which may be a long recording.
  if (out.by_source_path.empty()) {
    auto measured = source_size_and_modified_ms(source);
    if (!measured) return std::unexpected(measured.error());
    auto content = content_sha256_hex(source);
    if (!content) return std::unexpected(content.error());
    auto segments = candidate_text_sha256(source);
    if (!segments) return std::unexpected(segments.error());
    const ImportCandidateHashes candidate{*content, *segments};

    std::map<std::string, std::optional<std::string>> segment_cache;  // file id
    std::map<fs::path, std::optional<std::string>> audio_cache;       // resolved recording
    for (const auto& r : rows) {
      const bool is_text = r.file_type == "text";
      // Different sizes rule out equal bytes, so the recording need not be opened: with 1000
      // stored and a source of 2000 bytes the row is skipped. Text rows are exempt, since equal
      // cues can come from files of different length, and a row with a stored hash is decided by
      // that hash.
      if (!is_text && !r.import_content_sha256 && r.import_source_size && *r.import_source_size != measured->size) {
        continue;
      }
      bool match = false;
      if (r.import_content_sha256 && hashes_match(candidate, *r.import_content_sha256)) {
        match = true;
      } else if (is_text) {
        // Reached also when a stored hash exists but differs: the current segments may equal the
        // source's cues although the bytes first imported did not.
        auto it = segment_cache.find(r.id);
        if (it == segment_cache.end()) {
          std::optional<std::string> hash;
          try {
            hash = file_segments_sha256(c, r.id);
          } catch (const db::SqlError&) {
            // A file whose segments cannot be read is just no match.
          }
          it = segment_cache.emplace(r.id, std::move(hash)).first;
        }
        match = it->second && hashes_match(candidate, *it->second);
      } else if (!r.import_content_sha256 && r.audio_path) {
        // Stored recordings are read only where the media read guard allows.
        if (auto resolved = media::resolve_stored_audio_path(state, *r.audio_path)) {
          auto it = audio_cache.find(*resolved);
          if (it == audio_cache.end()) {
            auto hash = content_sha256_hex(*resolved);
            // A failed read is cached as an empty value too, so several rows that share one
            // recording cost at most one attempt.
            it = audio_cache.emplace(*resolved, hash ? std::optional<std::string>(*hash) : std::nullopt).first;
          }
          match = it->second && hashes_match(candidate, *it->second);
        }
      }
      if (match) out.by_content_hash.push_back({r.id, r.name});
    }
  }

  // The file about to be replaced is no duplicate of its own replacement, so it is dropped from
  // both lists.
  if (replace_target_file_id) {
    std::erase_if(out.by_source_path, [&](const auto& m) { return m.file_id == *replace_target_file_id; });
    std::erase_if(out.by_content_hash, [&](const auto& m) { return m.file_id == *replace_target_file_id; });
  }
  return out;
}

std::expected<ImportDuplicateCheck, std::string> check_project_import_duplicate(
    const core::AppState& state, const std::string& project_id, const std::string& source_path,
    const std::optional<std::string>& replace_target_file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  return find_import_duplicates(state, **conn, project_id, source_path, replace_target_file_id);
}

}  // namespace velto::projects

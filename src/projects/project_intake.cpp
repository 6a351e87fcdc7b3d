/*
 * Brings text files and recordings into projects, and creates empty text files. Text is parsed
 * completely before a row is written; a recording is first placed in the media folder, checked and
 * measured, and then recorded. The rows of one import share one transaction, and the returned
 * detail is loaded from the database after the commit. A transaction cannot undo files on disk, so
 * StoredRecording carries what was created until the rows are committed, and a failure before then
 * discards it.
 */
#include "projects/project_intake.h"

#include "core/fs_util.h"
#include "core/staged_files.h"
#include "core/text.h"
#include "core/time.h"
#include "core/unique_name.h"
#include "core/uuid.h"
#include "media/media_base.h"
#include "playback/container_repair.h"
#include "projects/db_util.h"
#include "projects/import_provenance.h"
#include "projects/queries.h"
#include "projects/segment.h"
#include "media/duration_probe.h"

#include <algorithm>

namespace velto::projects {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsertFileWithProvenance =
    "INSERT INTO files (id, project_id, name, file_type, import_source_path, import_content_sha256, "
    "import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// audio_path sits at ?5 and shifts every later parameter by one against the statement above, so
// the two argument lists are not interchangeable.
constexpr const char* kInsertAudioFile =
    "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
    "import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kInsertProject =
    "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4)";
// The time comes first and the id second, the reverse of the insert statements.
constexpr const char* kTouchProject = "UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2";

// Creates `dir` with its missing parents and names the ones it made,
// outermost first, so a failed import can take exactly those away again.
std::expected<std::vector<fs::path>, std::string> create_dirs_tracked(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Climbs from dir to the nearest existing ancestor. If /m exists and dir is /m/projects/p1, the
  // list becomes p1, projects, and the reversal below puts projects first.
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
    // A root is its own parent, so without this test a root that does not exist would keep the
    // loop running forever.
    if (p == p.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  return missing;
}

void remove_created_dirs(const std::vector<fs::path>& created) {
  // Innermost first; a folder that meanwhile holds anything stays.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ec;
    // fs::remove deletes a folder only when it is empty, unlike remove_all. The error is dropped
    // because a folder that stays is an accepted outcome.
    fs::remove(*it, ec);
  }
}

// A project id becomes a folder name: one safe component, nothing more.
std::expected<void, std::string> check_project_id(const std::string& project_id) {
  if (!core::is_safe_path_component(project_id) || project_id.find(':') != std::string::npos) {
    return std::unexpected("项目 ID 无效: " + project_id);
  }
  return {};
}

}  // namespace

// Only the last extension is cut, and before trimming: "talk.v2.mp3" gives "talk.v2" and "talk
// .mp3" gives "talk". A name such as ".mp3", or one that is not UTF-8, ends up empty and takes the
// placeholder for its kind.
std::string name_from_source_path(std::string_view source, SourceKind kind) {
  std::string name = fs::path(std::string(source)).filename().string();
  if (!text::is_valid_utf8(name)) name.clear();
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  std::string trimmed(text::trim(name));
  if (trimmed.empty()) return kind == SourceKind::kText ? "未命名文本" : "未命名音频";
  return trimmed;
}

std::expected<std::vector<ParsedSegment>, std::string> text_intake(const std::string& source) {
  if (!is_existing_file(source)) return std::unexpected("源文件不存在: " + source);
  const TranscriptFormat format = import_transcript_format(source);
  auto body = read_transcript_text(source);
  if (!body) return std::unexpected(body.error());
  auto segments = parse_transcript(format, *body);
  // Plain text may be empty and then yields a file without segments; in any other format, zero
  // segments counts as a failed import. A parse error skips this test and leaves through the final
  // return.
  if (segments && segments->empty() && format != TranscriptFormat::kText) {
    return std::unexpected(std::string(kNoSegmentsParsed));
  }
  return segments;
}

// In multi-row statements of up to 64 rows: the search index's full-text
// table writes out what it has gathered at every statement of a transaction.
void insert_imported_segments(db::Connection& c, const std::string& file_id, const std::vector<ParsedSegment>& segments) {
  // Must agree with the column list and with the nine binds below; a full batch carries 64 * 9 =
  // 576 parameters. The caller owns the transaction, so an exception from here leaves its rows
  // uncommitted.
  constexpr std::size_t kColumns = 9;
  constexpr std::size_t kBatch = 64;
  // Numbers the parameters straight through: two rows give (?1 ... ?9), (?10 ... ?18).
  const auto sql = [](std::size_t rows) {
    std::string out = "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, "
                      "detail) VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
      out += r == 0 ? "(" : ", (";
      for (std::size_t k = 1; k <= kColumns; ++k) out += (k > 1 ? ", ?" : "?") + std::to_string(r * kColumns + k);
      out += ')';
    }
    return out;
  };
  static const std::string full_batch = sql(kBatch);
  for (std::size_t i = 0; i < segments.size();) {
    const std::size_t n = std::min(kBatch, segments.size() - i);
    // Only the full-size text recurs, so only that statement is cached; the remainder varies in
    // length and is prepared each time. 150 segments go out as 64, 64 and 22, and an empty list
    // runs no statement.
    auto st = n == kBatch ? c.cached(full_batch) : c.prepare(sql(n));
    for (std::size_t r = 0; r < n; ++r) {
      const auto& s = segments[i + r];
      // Parameters count from 1, so row 0 starts at base + 1 = 1 and row 1 at 10.
      const int base = static_cast<int>(r * kColumns);
      st.bind(base + 1, file_id).bind(base + 2, ensure_segment_uid(std::nullopt));
      st.bind(base + 3, static_cast<std::int64_t>(s.idx)).bind(base + 4, s.start_sec).bind(base + 5, s.end_sec);
      // Imported rows start with NULL confidence, a low_confidence of 0 and an empty detail.
      st.bind(base + 6, s.text).bind(base + 7, db::null).bind(base + 8, std::int64_t{0});
      st.bind(base + 9, std::string_view(""));
    }
    st.execute();
    i += n;
  }
}

// Checks come first, then the folder, the copy, the container check and the path to store. Each
// failure exit undoes what exists at that point. After success the duty passes to the caller, who
// must call discard_recording if the rows cannot be written.
std::expected<StoredRecording, std::string> audio_intake(const core::AppState& state, const std::string& project_id,
                                                         const std::string& file_id, const std::string& source) {
  if (auto ok = check_project_id(project_id); !ok) return std::unexpected(ok.error());
  if (!is_existing_file(source)) return std::unexpected("源文件不存在: " + source);
  // An empty file is no recording: refused before anything is copied or
  // handed to the container repair, whose error would not say so.
  {
    std::error_code ec;
    // The error code is tested too, so a size that could not be read is not mistaken for an empty
    // file.
    if (fs::file_size(source, ec) == 0 && !ec) return std::unexpected(std::string(kEmptyAudioText));
  }
  const std::string ext = source_extension(source).value_or("dat");
  auto base = media::media_base_dir(state);
  if (!base) return std::unexpected(base.error());
  const fs::path folder = *base / "projects" / project_id;
  auto created = create_dirs_tracked(folder);
  if (!created) return std::unexpected(created.error());

  StoredRecording rec;
  rec.created_dirs = std::move(*created);
  // The copy is named after the new file id, not the source, so two sources with the same name do
  // not meet in the folder. A source without an extension gets "dat".
  rec.copy = folder / (file_id + "." + ext);
  // An upload the served mode received and hashed is moved, not copied again.
  if (auto taken = core::take_staged_file(source, rec.copy)) {
    rec.source_sha256 = std::move(*taken);
  } else {
    auto copied = copy_source_file(source, rec.copy);
    if (!copied) {
      remove_created_dirs(rec.created_dirs);
      return std::unexpected(copied.error());
    }
    rec.source_sha256 = copied->sha256;
  }

  // The check may leave the recording under another path, so rec remembers both: copy is where
  // clean-up starts, kept is the file used from here on.
  auto normalized = playback::normalize_audio_container(rec.copy, state.app_data_root,
                                                        [](const fs::path& p) {
                                                          return media::probe_media_duration_sec(p);
                                                        });
  if (!normalized) {
    playback::remove_remux_leftovers(rec.copy);
    remove_created_dirs(rec.created_dirs);
    return std::unexpected(normalized.error());
  }
  rec.kept = normalized->path;
  rec.duration_sec = normalized->duration_sec;
  auto stored = media::normalize_media_path(*base, rec.kept);
  if (!stored) {
    // From here kept is set, so the general discard can take over from the separate clean-up calls
    // above.
    discard_recording(rec);
    return std::unexpected(stored.error());
  }
  rec.stored = std::move(*stored);
  return rec;
}

void discard_recording(const StoredRecording& rec) {
  // Files go before folders, since remove_created_dirs can take away only empty ones. A kept path
  // that was never set is passed as nothing, not as an empty path.
  playback::remove_remux_leftovers(rec.copy, rec.kept.empty() ? std::nullopt : std::optional<fs::path>(rec.kept));
  remove_created_dirs(rec.created_dirs);
}

std::expected<RawProjectDetail, std::string> create_empty_text_file(const core::AppState& state,
                                                                   const std::string& project_id,
                                                                   const std::string& name) {
  const std::string file_id = new_uuid_v4();
  const std::int64_t now = now_ms();
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  // The row stores this result, not the requested name.
  auto unique = core::unique_file_name(c, name, std::nullopt);
  if (!unique) return std::unexpected(unique.error());
  // The file row and the project's time stamp together, or neither.
  auto written = db_call([&] {
    db::Transaction tx(c);
    db::execute(c,
                "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                file_id, project_id, *unique, std::string_view("text"), now, now);
    db::execute(c, kTouchProject, now, project_id);
    tx.commit();
  });
  if (!written) return std::unexpected(written.error());
  return load_project_detail(c, project_id, &state);
}

std::expected<RawProjectDetail, std::string> create_project_from_text(const core::AppState& state,
                                                                     const std::string& name,
                                                                     const std::string& source) {
  // Parsing comes before any database work, so a source that cannot be read or yields no segments
  // leaves no empty project behind.
  auto segments = text_intake(source);
  if (!segments) return std::unexpected(segments.error());
  const std::string project_id = new_uuid_v4();
  const std::string file_id = new_uuid_v4();
  auto prov = import_provenance_of(source);
  if (!prov) return std::unexpected(prov.error());
  // The caller's name goes to the project; the file inside it is named after the source.
  const std::string desired = name_from_source_path(source, SourceKind::kText);
  const std::int64_t now = now_ms();
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  auto unique = core::unique_file_name(c, desired, std::nullopt);
  if (!unique) return std::unexpected(unique.error());
  auto written = db_call([&] {
    db::Transaction tx(c);
    // Parents first: the file row refers to the project and the segments refer to the file. If any
    // insert throws, tx is never committed and none of the three appears.
    db::execute(c, kInsertProject, project_id, name, now, now);
    db::execute(c, kInsertFileWithProvenance, file_id, project_id, *unique, std::string_view("text"),
                prov->source_path, prov->content_sha256, prov->size, prov->modified_ms, now, now);
    insert_imported_segments(c, file_id, *segments);
    tx.commit();
  });
  if (!written) return std::unexpected(written.error());
  return load_project_detail(c, project_id, &state);
}

namespace {

// The duration the container check read; for a container that states none,
// ffprobe's, asked once per distinct content (by the intake's hash) in this
// process.
void store_recording_duration(const core::AppState& state, const std::string& file_id, const StoredRecording& rec) {
  // Shared by all calls for the life of the process, so importing the same bytes into another
  // project can reuse the duration.
  static media::DurationsByContent by_hash;
  const auto ffprobe = [](const fs::path& p) { return media::probe_media_duration_sec(p); };
  std::optional<double> d = rec.duration_sec;
  // Without a hash there is no key to tell recordings apart, so the file is probed directly and
  // the shared table is left alone.
  if (!d) d = rec.source_sha256.empty() ? ffprobe(rec.kept) : by_hash.of(rec.source_sha256, rec.kept, ffprobe);
  if (!d) return;
  // Best effort: the file row is already committed, so a failed checkout or update leaves the
  // import successful, just without this duration.
  if (auto conn = core::get_pooled_connection(state)) (void)update_file_duration(**conn, file_id, *d);
}

// A recording copied into a project's folder and recorded as a new file; a
// new project row is written first in the same transaction when
// `new_project_name` is given. Any failure after the copy removes it again.
std::expected<std::pair<RawProjectDetail, fs::path>, std::string> add_recording(
    const core::AppState& state, const std::string& project_id, const std::optional<std::string>& new_project_name,
    const std::string& file_name, const std::string& source) {
  // Chosen before the intake because it names the copy on disk as well as the row.
  const std::string file_id = new_uuid_v4();
  // Measured before the intake, which may move the source away; the hash
  // comes from the intake's one read of the bytes.
  auto prov = import_provenance_of(source, std::string());
  if (!prov) return std::unexpected(prov.error());
  auto rec = audio_intake(state, project_id, file_id, source);
  if (!rec) return std::unexpected(rec.error());
  // For use between the intake and the commit only, while no row refers to the recording yet.
  auto fail = [&](std::string why) {
    discard_recording(*rec);
    return std::unexpected(std::move(why));
  };
  // Fills the hash that was passed as empty above; it must happen before the insert below binds
  // it.
  prov->content_sha256 = rec->source_sha256;
  const std::int64_t now = now_ms();
  {
    auto conn = core::get_pooled_connection(state);
    if (!conn) return fail(conn.error());
    db::Connection& c = **conn;
    auto unique = core::unique_file_name(c, file_name, std::nullopt);
    if (!unique) return fail(unique.error());
    auto written = db_call([&] {
      db::Transaction tx(c);
      if (new_project_name) db::execute(c, kInsertProject, project_id, *new_project_name, now, now);
      db::execute(c, kInsertAudioFile, file_id, project_id, *unique, std::string_view("paired"), rec->stored,
                  prov->source_path, prov->content_sha256, prov->size, prov->modified_ms, now, now);
      // A new project was just inserted with this same time, so only an existing one needs its
      // stamp moved.
      if (!new_project_name) db::execute(c, kTouchProject, now, project_id);
      tx.commit();
    });
    if (!written) return fail(written.error());
  }  // no connection is held during the probe
  store_recording_duration(state, file_id, *rec);
  auto conn = core::get_pooled_connection(state);
  // Past the commit, errors return without fail(): the row now points at the recording, and
  // discarding it would leave a file entry with no audio behind it.
  if (!conn) return std::unexpected(conn.error());
  auto detail = load_project_detail(**conn, project_id, &state);
  if (!detail) return std::unexpected(detail.error());
  return std::pair{std::move(*detail), rec->kept};
}

}  // namespace

std::expected<std::pair<RawProjectDetail, fs::path>, std::string> project_create_from_audio(
    const core::AppState& state, const std::string& name, const std::string& source) {
  // Passing name as new_project_name is what makes add_recording insert the project row for the
  // fresh id.
  return add_recording(state, new_uuid_v4(), name, name_from_source_path(source, SourceKind::kAudio), source);
}

std::expected<std::pair<RawProjectDetail, std::string>, std::string> import_text_as_new_file(
    const core::AppState& state, const std::string& project_id, const std::string& name, const std::string& source) {
  // Parsing and provenance are finished before a connection is taken from the pool, so slow file
  // reading does not hold one.
  auto segments = text_intake(source);
  if (!segments) return std::unexpected(segments.error());
  const std::string file_id = new_uuid_v4();
  auto prov = import_provenance_of(source);
  if (!prov) return std::unexpected(prov.error());
  const std::int64_t now = now_ms();
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(conn.error());
  db::Connection& c = **conn;
  auto unique = core::unique_file_name(c, name, std::nullopt);
  if (!unique) return std::unexpected(unique.error());
  auto written = db_call([&] {
    db::Transaction tx(c);
    db::execute(c, kInsertFileWithProvenance, file_id, project_id, *unique, std::string_view("text"),
                prov->source_path, prov->content_sha256, prov->size, prov->modified_ms, now, now);
    insert_imported_segments(c, file_id, *segments);
    db::execute(c, kTouchProject, now, project_id);
    tx.commit();
  });
  if (!written) return std::unexpected(written.error());
  auto detail = load_project_detail(c, project_id, &state);
  if (!detail) return std::unexpected(detail.error());
  // The new file's id travels beside the detail, so the caller can pick it out among the project's
  // files.
  return std::pair{std::move(*detail), file_id};
}

std::expected<std::pair<RawProjectDetail, fs::path>, std::string> import_audio_to_project(
    const core::AppState& state, const std::string& project_id, const std::string& name, const std::string& source) {
  // audio_intake checks the id again, but only after add_recording has examined the source;
  // checking here refuses a bad id before the source is touched.
  if (auto ok = check_project_id(project_id); !ok) return std::unexpected(ok.error());
  return add_recording(state, project_id, std::nullopt, name, source);
}

}  // namespace velto::projects

/*
 * Packs one project's rows, recordings, peaks and optional lexicon into a zip archive.
 * write_project_bundle reads the project, its file list and the edit log on one pooled connection,
 * gives that back, and then goes through the files, adding recordings and peaks while it fills the
 * manifest and the document side by side. Those two texts are written after the loop, because they
 * depend on which recordings could be read and which peaks were found. The writer moves the
 * archive to the target as the last step, so an earlier error returns without a bundle there.
 */
#include "bundles/project_export.h"

#include "bundles/bundle_lexicon.h"
#include "bundles/bundle_writer.h"
#include "bundles/project_document.h"
#include "bundles/project_manifest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"
#include "media/media_base.h"
#include "media/peaks_files.h"
#include "projects/db_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;
using projects::SegmentDto;

namespace {

const std::string kProjectSql =
    "SELECT name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, transcriber FROM projects "
    "WHERE id = ?1";
// Rows without a recording path never reach the bundle. The id breaks ties between equal creation
// times, which keeps the bundle order stable from one export to the next.
const std::string kFilesSql =
    "SELECT id, name, file_type, audio_path FROM files WHERE project_id = ?1 AND audio_path IS NOT NULL AND "
    "TRIM(audio_path) != '' ORDER BY created_at_ms ASC, id ASC";
// The rows are decoded by projects::segment_from_row, so this column list and that function have
// to agree.
const std::string kSegmentsSql =
    "SELECT uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
    "annotation, frozen FROM segments WHERE file_id = ?1 ORDER BY idx ASC";
const std::string kEditLogSql = "SELECT at_ms, kind, detail FROM edit_log WHERE project_id = ?1 ORDER BY id ASC";

struct ProjectRow {
  std::string name;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> narrator, recorded_at, location, subject, transcriber;
};

struct FileRow {
  std::string id;
  std::string name;
  std::string file_type;
  std::string audio_path;
};

// Trims the text and turns a blank one into null: " Tom " becomes "Tom", while "   " becomes
// nullopt.
std::optional<std::string> trim_to_option(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  const auto t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string errno_text(int err) { return core::io_error_text(std::error_code(err, std::system_category())); }

// Opens the file for reading and checks that it is a regular file; the
// system's text when it cannot be read.
std::expected<void, std::string> readable_regular_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat st{};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Saved before the close, which may set errno itself.
  const int err = errno;
  ::close(fd);
  if (!ok) return std::unexpected(errno_text(err == 0 ? EISDIR : err));
  return {};
}

// With an error_code the lookup does not throw: a path that is missing or cannot be examined
// simply counts as no regular file.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Adds the present peaks files of one file from one folder; true when any was added.
std::expected<bool, ProjectError> copy_peaks_into_bundle(BundleZipWriter& writer, const fs::path& folder,
                                                         std::string_view file_id, const std::string& prefix) {
  // Turns true with the first file added, whether a level or the meta file; the caller names the
  // peaks folder in the manifest on the strength of it.
  bool copied = false;
  std::vector<std::string> names;
  for (int n = 0; n < media::kPeaksLevelCount; ++n) names.push_back(media::peaks_level_file_name(file_id, n));
  names.push_back(media::peaks_meta_file_name(file_id));
  for (const auto& name : names) {
    const fs::path p = folder / name;
    if (!is_regular(p)) continue;
    // A peaks file that exists but cannot be read stops the export.
    if (auto ok = readable_regular_file(p); !ok) {
      return std::unexpected(ProjectError(ProjectErrorKind::BundleReadAudio, {ok.error()}));
    }
    if (auto added = writer.add_file(prefix + "/" + name, p); !added) return std::unexpected(added.error());
    copied = true;
  }
  return copied;
}

// Takes a pooled connection for the length of one call. The file loop that calls it holds none, so
// an export does not need two at once.
std::expected<std::vector<SegmentDto>, ProjectError> load_bundle_segments(const core::AppState& state,
                                                                          std::string_view file_id) {
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  db::Connection& c = **conn;
  auto r = projects::db_call([&] {
    std::vector<SegmentDto> out;
    auto st = c.cached(kSegmentsSql);
    st.bind_all(file_id);
    while (st.step()) out.push_back(projects::segment_from_row(st));
    return out;
  });
  if (!r) return std::unexpected(ProjectError::db(r.error()));
  return std::move(*r);
}

std::expected<std::vector<ProjectBundleEditLogEntry>, ProjectError> load_bundle_edit_log(db::Connection& c,
                                                                                         std::string_view project_id) {
  auto r = projects::db_call([&] {
    std::vector<ProjectBundleEditLogEntry> out;
    auto st = c.cached(kEditLogSql);
    st.bind_all(project_id);
    while (st.step()) out.push_back({st.integer(0), st.text(1), st.text(2)});
    return out;
  });
  if (!r) return std::unexpected(ProjectError::db(r.error()));
  return std::move(*r);
}

// lstat does not follow links, so a symbolic link counts as an existing target even when what it
// points to is gone.
bool target_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

// "Take.WAV" gives "wav" and "a.tar.gz" gives "gz". A name whose last dot is its first character,
// such as ".wav", counts as having no extension and gives "dat".
std::string bundle_audio_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "dat";
  const std::string_view ext = file_name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return "dat";
  return text::ascii_lower(ext);
}

std::expected<std::string, ProjectError> write_project_bundle(const core::AppState& state,
                                                              std::string_view project_id,
                                                              std::string_view override_file_id,
                                                              const fs::path& target,
                                                              std::vector<SegmentDto> override_segments,
                                                              bool include_lexicon) {
  if (target_exists(target)) return std::unexpected(ProjectError::target_file_exists());

  std::optional<ProjectRow> project;
  std::vector<FileRow> files;
  std::vector<ProjectBundleEditLogEntry> edit_log;
  {
    // Lives only to the end of this block, so the connection is back in the pool before the slow
    // copying of recordings starts.
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
    db::Connection& c = **conn;
    auto row = projects::db_call([&] {
      auto st = c.cached(kProjectSql);
      st.bind_all(project_id);
      projects::step_one_row(st);
      return ProjectRow{st.text(0),      st.integer(1),  st.integer(2),  st.opt_text(3),
                        st.opt_text(4),  st.opt_text(5), st.opt_text(6), st.opt_text(7)};
    });
    if (!row) return std::unexpected(ProjectError::db(row.error()));
    project = std::move(*row);
    auto listed = projects::db_call([&] {
      std::vector<FileRow> out;
      auto st = c.cached(kFilesSql);
      st.bind_all(project_id);
      while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
      return out;
    });
    if (!listed) return std::unexpected(ProjectError::db(listed.error()));
    files = std::move(*listed);
    // No row names a recording at all. The same error is returned after the loop when rows do name
    // recordings but none of them can be read.
    if (files.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));
    auto log = load_bundle_edit_log(c, project_id);
    if (!log) return std::unexpected(log.error());
    edit_log = std::move(*log);
  }

  // Built before the archive is created, so a lexicon that fails ends the export with no archive
  // begun.
  std::optional<std::string> lexicon_json;
  if (include_lexicon) {
    auto built = build_bundle_lexicon_json(state, "project-bundle");
    if (!built) return std::unexpected(ProjectError(ProjectErrorKind::ExportProjectBundle, {built.error()}));
    lexicon_json = std::move(*built);
  }

  auto writer = BundleZipWriter::create(target);
  if (!writer) return std::unexpected(writer.error());

  // The configured project folder when there is one, else the folder below the app data root.
  // Peaks are looked for here first and below the root second.
  const fs::path project_dir = [&] {
    if (auto d = media::project_dir_path(state, project_id)) return *d;
    return state.app_data_root / "projects" / std::string(project_id);
  }();
  const fs::path primary_peaks = project_dir / "peaks";
  const fs::path root_peaks = state.app_data_root / "projects" / std::string(project_id) / "peaks";

  ProjectBundleManifest manifest;
  ProjectBundleDocument document;
  std::uint64_t total_segments = 0;
  for (const auto& f : files) {
    // Tries the stored path as the media code resolves it, then the raw path. A recording found
    // neither way, or not readable as a regular file, skips the whole iteration, so the file
    // appears in neither the manifest nor the document.
    auto resolved = media::resolve_stored_audio_path(state, f.audio_path);
    if (!resolved) resolved = media::check_audio_file_readable(f.audio_path);
    if (!resolved || !readable_regular_file(*resolved)) continue;  // left out of the bundle

    const std::string ext = bundle_audio_extension(resolved->filename().string());
    const std::string audio_entry = "audio/" + f.id + "." + ext;
    if (auto added = writer->add_file(audio_entry, *resolved); !added) return std::unexpected(added.error());

    bool copied = false;
    const std::string prefix = "peaks/" + f.id;
    // The id becomes part of file names on disk here. An id that fails this check goes into the
    // bundle without peaks, its recording and segments still included.
    if (core::is_safe_path_component(f.id)) {
      auto primary = copy_peaks_into_bundle(*writer, primary_peaks, f.id, prefix);
      if (!primary) return std::unexpected(primary.error());
      copied = *primary;
      // The second folder is searched only when the first gave nothing, and not when both are the
      // same path; files from the two are never mixed for one recording.
      if (!copied && !(primary_peaks == root_peaks)) {
        auto fallback = copy_peaks_into_bundle(*writer, root_peaks, f.id, prefix);
        if (!fallback) return std::unexpected(fallback.error());
        copied = *fallback;
      }
    }

    std::vector<SegmentDto> segments;
    // An empty override id matches no file. For the matching file the given list wins even when it
    // is empty: the file is then exported without segments instead of with the stored ones.
    if (!override_file_id.empty() && override_file_id == f.id) {
      segments = override_segments;
    } else {
      auto loaded = load_bundle_segments(state, f.id);
      if (!loaded) return std::unexpected(loaded.error());
      segments = std::move(*loaded);
    }
    // Counts over all files, not per file: 60000 and 40000 segments just fit the limit of 100000,
    // and one more in a third file stops the export.
    total_segments += segments.size();
    if (total_segments > kBundleMaxSegments) {
      return std::unexpected(ProjectError::bundle_too_many_segments(kBundleMaxSegments));
    }

    // The manifest and the document get their records together and under the same id, by which the
    // import joins them again. The peaks folder is named only when something was put into it.
    manifest.files.push_back(
        {f.id, f.name, f.file_type, audio_entry, copied ? std::optional<std::string>(prefix) : std::nullopt});
    document.files.push_back({f.id, f.name, f.file_type, std::move(segments)});
  }
  if (manifest.files.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));

  manifest.kind = kProjectBundleKind;
  manifest.version = kProjectBundleVersion;
  manifest.exported_at_ms = now_ms();
  manifest.project = {std::string(project_id),
                      project->name,
                      project->created_at_ms,
                      project->updated_at_ms,
                      trim_to_option(project->narrator),
                      trim_to_option(project->recorded_at),
                      trim_to_option(project->location),
                      trim_to_option(project->subject),
                      trim_to_option(project->transcriber)};
  // A promise to the import, which accepts a bundle without lexicon.json only when this is false.
  manifest.includes_lexicon = lexicon_json.has_value();
  document.name = project->name;
  document.created_at_ms = project->created_at_ms;
  document.updated_at_ms = project->updated_at_ms;
  document.edit_log = std::move(edit_log);

  auto manifest_text = serialize_project_bundle_manifest(manifest);
  if (!manifest_text) return std::unexpected(manifest_text.error());
  if (auto added = writer->add_bytes("manifest.json", std::move(*manifest_text)); !added) {
    return std::unexpected(added.error());
  }
  auto document_text = write_project_document_json(document);
  if (!document_text) return std::unexpected(document_text.error());
  // Emptied once its text exists, so the segments are not held in memory twice while the entry is
  // added.
  document = {};
  if (auto added = writer->add_bytes("project.json", std::move(*document_text)); !added) {
    return std::unexpected(added.error());
  }
  if (lexicon_json) {
    if (auto added = writer->add_bytes("lexicon.json", std::move(*lexicon_json)); !added) {
      return std::unexpected(added.error());
    }
  }
  // The archive has to be complete before commit moves it to the target; the order of these two
  // calls cannot change.
  if (auto done = writer->finish(); !done) return std::unexpected(done.error());
  if (auto moved = writer->commit(); !moved) return std::unexpected(moved.error());
  return text::to_valid_utf8(target.string());
}

}  // namespace velto::bundles

/*
 * Brings a project bundle into the library as a new project with fresh ids. The manifest, document
 * and lexicon are first read and checked into a Prepared value, with nothing written. Then the
 * import is noted in a journal, the project folder is made, and one transaction covers the rows,
 * the deletion of overwritten files and the lexicon merge, while recordings and peaks are copied
 * into the folder. A failure inside that transaction rolls it back and removes the folder. Files
 * that lost their rows are deleted from disk only after the commit, and durations are probed last,
 * since they are not needed for a valid project.
 */
#include "bundles/project_import.h"

#include "bundles/bundle_lexicon.h"
#include "bundles/import_journal.h"
#include "bundles/project_document.h"
#include "bundles/project_export.h"
#include "bundles/project_manifest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "core/time.h"
#include "core/uuid.h"
#include "media/audio_ffmpeg.h"
#include "media/media_base.h"
#include "media/peaks_files.h"
#include "projects/db_util.h"
#include "projects/file_ops.h"
#include "projects/queries.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;
using projects::SegmentDto;

namespace {

const std::string kInsertProjectSql =
    "INSERT INTO projects (id, name, created_at_ms, updated_at_ms, narrator, recorded_at, location, subject, "
    "transcriber) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// Looks through the whole library, not one project; a single row is enough because file names are
// unique there.
const std::string kNameHolderSql = "SELECT id, project_id, audio_path FROM files WHERE name = ?1 LIMIT 1";
const std::string kInsertFileSql =
    "INSERT INTO files (id, project_id, name, file_type, audio_path, created_at_ms, updated_at_ms) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7)";
const std::string kInsertSegmentSql =
    "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
    "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14)";
const std::string kInsertEditLogSql = "INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)";
const std::string kDeleteFileSql = "DELETE FROM files WHERE id = ?1";
const std::string kTouchProjectSql = "UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2";

// Stands in for the file id that version 1 bundles do not have. Such a file gets no peaks folder,
// so the id is never used to look up entries.
constexpr const char* kLegacyFileId = "legacy";

ProjectError import_error(std::string text) {
  return ProjectError(ProjectErrorKind::ImportProjectBundle, {std::move(text)});
}

std::string errno_text(int err) { return core::io_error_text(std::error_code(err, std::system_category())); }

// One file to import, in bundle order; its recording stays in the archive
// until it is streamed into the project folder.
struct ImportFile {
  std::string original_file_id;
  std::string name;
  std::string file_type;
  std::string audio_file_name;
  std::string audio_entry;
  std::vector<SegmentDto> segments;
  std::optional<std::string> peaks_dir;
};

// Everything the import takes from the archive except recordings and peaks. It is complete before
// the first write, so faults in these parts are found while there is nothing to undo.
struct Prepared {
  ProjectBundleManifest manifest;
  std::string document_name;
  std::int64_t document_created_at_ms = 0;
  std::vector<ImportFile> files;
  std::vector<ProjectBundleEditLogEntry> edit_log;
  std::optional<lexicon::LexiconBundleDocument> lexicon;
};

// Version 1 holds one recording, with its segments directly in the document. The result is a
// single ImportFile, so insert_rows needs no case for the version; the edit log stays empty.
std::expected<void, ProjectError> prepare_v1(const BundleArchive& archive, Prepared& p) {
  const auto& m = p.manifest;
  if (!m.audio_file) return std::unexpected(bundle_error(ProjectErrorKind::BundleInvalidAudioName));
  const auto name = last_path_component(*m.audio_file);
  if (!name || !text::is_valid_utf8(*name)) return std::unexpected(bundle_error(ProjectErrorKind::BundleInvalidAudioName));
  // The manifest must give a bare file name: "sub/a.wav" has the last component "a.wav", differs
  // from it and is refused.
  if (*name != *m.audio_file) return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsafeAudioPath));
  auto doc = read_project_document(archive, "project.json");
  if (!doc) return std::unexpected(doc.error());
  if (doc->segments.size() > kBundleMaxSegments) {
    return std::unexpected(ProjectError::bundle_too_many_segments(kBundleMaxSegments));
  }
  const std::string entry = "audio/" + *m.audio_file;
  // Only the error matters here: a recording that cannot be found in the archive ends the import
  // before anything is written.
  if (auto size = bundle_entry_size(archive, entry); !size) return std::unexpected(size.error());
  // The file had no name of its own, so it takes the document's project name, then the manifest's,
  // then the original project id, whichever is first not blank.
  std::string file_name;
  if (const auto t = text::trim(doc->name); !t.empty()) {
    file_name = std::string(t);
  } else if (!text::trim(m.project.name).empty()) {
    file_name = m.project.name;
  } else {
    file_name = m.project.original_id;
  }
  p.document_name = doc->name;
  p.document_created_at_ms = doc->created_at_ms;
  p.files.push_back({kLegacyFileId, std::move(file_name), "paired", *name, entry, std::move(doc->segments), std::nullopt});
  return {};
}

// The manifest decides which files exist and in what order; the document only adds segments,
// joined by the original file id. A manifest file without a document record is imported with no
// segments.
std::expected<void, ProjectError> prepare_v2(const BundleArchive& archive, Prepared& p) {
  const auto& m = p.manifest;
  if (m.files.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));
  auto doc = read_project_document(archive, "project.json");
  if (!doc) return std::unexpected(doc.error());
  // A later record with the same id replaces an earlier one; each is taken once.
  std::unordered_map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < doc->files.size(); ++i) by_id[doc->files[i].original_file_id] = i;
  std::uint64_t total = 0;
  // Every file writes its entry anew, so an entry named by several files
  // counts once per use against the bundle's size cap.
  std::uint64_t written = 0;
  for (const auto& mf : m.files) {
    const auto name = last_path_component(mf.audio_entry);
    if (!name || !text::is_valid_utf8(*name)) {
      return std::unexpected(bundle_error(ProjectErrorKind::BundleInvalidAudioName));
    }
    // Two dots in a row are refused anywhere in the entry, not just as a path step, so
    // "audio/take..2.wav" fails as well.
    if (mf.audio_entry.size() < 6 || mf.audio_entry.find("..") != std::string::npos ||
        !mf.audio_entry.starts_with("audio/")) {
      return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsafeAudioPath));
    }
    auto size = bundle_entry_size(archive, mf.audio_entry);
    if (!size) return std::unexpected(size.error());
    written += *size;
    if (mf.peaks_dir) {
      for (int n = 0; n < media::kPeaksLevelCount; ++n) {
        const std::string level = *mf.peaks_dir + "/" + media::peaks_level_file_name(mf.original_file_id, n);
        if (!archive.has_entry(level)) continue;
        // A level whose size cannot be read adds nothing and does not stop the import, unlike the
        // recording above, whose size must be known.
        if (auto s = bundle_entry_size(archive, level)) written += *s;
      }
    }
    if (written > kBundleMaxUncompressedBytes) {
      return std::unexpected(ProjectError::bundle_uncompressed_too_large(kBundleMaxUncompressedBytes));
    }
    std::vector<SegmentDto> segments;
    if (auto it = by_id.find(mf.original_file_id); it != by_id.end()) {
      segments = std::move(doc->files[it->second].segments);
      // Taken out of the map because its segments were moved away. If the manifest lists the same
      // id twice, the first file gets the segments and the second gets none.
      by_id.erase(it);
    }
    // Counts only segments that reached a file; document records whose id the manifest does not
    // list are dropped and do not count.
    total += segments.size();
    if (total > kBundleMaxSegments) return std::unexpected(ProjectError::bundle_too_many_segments(kBundleMaxSegments));
    p.files.push_back({mf.original_file_id, mf.name, mf.file_type, *name, mf.audio_entry, std::move(segments),
                       mf.peaks_dir});
  }
  p.document_name = doc->name;
  p.document_created_at_ms = doc->created_at_ms;
  p.edit_log = std::move(doc->edit_log);
  return {};
}

// The lexicon is read and checked before anything is written, so a bundle
// whose lexicon cannot be merged never leaves a project behind.
std::expected<void, ProjectError> prepare_lexicon(const BundleArchive& archive, Prepared& p) {
  auto bytes = read_bundle_entry(archive, "lexicon.json");
  if (!bytes) {
    // A missing lexicon is fine only when the manifest does not announce one. The reverse is
    // accepted: a lexicon.json that the manifest does not mention is still read and merged.
    if (bytes.error().kind() == ProjectErrorKind::BundleMissingEntry && !p.manifest.includes_lexicon) return {};
    return std::unexpected(bytes.error());
  }
  auto doc = parse_bundle_lexicon(*bytes);
  if (!doc) return std::unexpected(doc.error());
  p.lexicon = std::move(*doc);
  return {};
}

// A type outside these three is stored as "paired" instead of failing the import.
std::string normalized_file_type(const std::string& t) {
  return t == "audio_only" || t == "paired" || t == "text" ? t : std::string("paired");
}

// Drops blank text but returns the rest exactly as it came, spaces included: " a " stays " a ", "
// " becomes nullopt.
std::optional<std::string> kept_unless_blank(const std::optional<std::string>& v) {
  if (!v || text::trim(*v).empty()) return std::nullopt;
  return v;
}

// What an import overwrote stays where it is until the import commits:
// a crash before the commit leaves every committed row with its file.
struct Overwritten {
  std::vector<PendingRemoval> removals;
  void add(const std::string& file_id, const fs::path& p) {
    std::error_code ec;
    // Paths with no regular file behind them are left off, so callers may offer every possible
    // peaks name without checking first.
    if (fs::is_regular_file(p, ec)) removals.push_back({file_id, p});
  }
};

// Deletes a library file that an incoming file overwrites, inside the
// import's transaction, as delete_file would: the row with its segments, the
// touch of its project, then its peaks and (when no other row shares it) its
// recording, here only listed for removal after the commit.
void delete_overwritten(db::Connection& c, const core::AppState& state, const std::string& file_id,
                        const std::string& project_id, const std::optional<std::string>& audio_path, std::int64_t now,
                        Overwritten& out) {
  db::execute(c, kDeleteFileSql, file_id);
  db::execute(c, kTouchProjectSql, now, project_id);
  const fs::path peaks = media::project_peaks_dir(state, project_id);
  for (int n = 0; n < media::kPeaksLevelCount; ++n) out.add(file_id, peaks / media::peaks_level_file_name(file_id, n));
  out.add(file_id, peaks / media::peaks_meta_file_name(file_id));
  out.add(file_id, peaks / media::peaks_lock_file_name(file_id));
  const std::string stored = audio_path ? std::string(text::trim(*audio_path)) : std::string();
  // Asked after the row is deleted and on the same connection, so the row being overwritten no
  // longer counts as a user of its own recording. Asked before the delete, it could make the
  // recording look shared and keep it on disk.
  if (stored.empty() || projects::stored_audio_shared(c, state, stored)) return;
  if (auto resolved = media::resolve_stored_audio_path(state, stored)) out.add(file_id, *resolved);
}

std::expected<void, ProjectError> write_new_file(const fs::path& p, std::string_view data) {
  // O_EXCL makes an existing file an error, so nothing is written over. After a failed write a
  // partial file may remain; it goes when the caller removes the new project's folder.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(ProjectError(ProjectErrorKind::BundleWriteAudio, {errno_text(errno)}));
  int err = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest until none is
    // left.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some write errors only show up at close, so its result counts too, but it does not replace an
  // earlier error.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(ProjectError(ProjectErrorKind::BundleWriteAudio, {errno_text(err)}));
  return {};
}

// Copies the peaks under the new file id, since their names contain the id. Needs peaks_dir to
// hold a value; insert_rows checks that before the call.
std::expected<void, ProjectError> restore_peaks(const BundleArchive& archive, const ImportFile& f,
                                                const std::string& file_id, const fs::path& project_dir) {
  const fs::path folder = project_dir / "peaks";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ProjectError(ProjectErrorKind::BundleCreateProjectDir, {core::io_error_text(ec)}));
  const std::string& dir = *f.peaks_dir;
  for (int n = 0; n < media::kPeaksLevelCount; ++n) {
    const std::string entry = dir + "/" + media::peaks_level_file_name(f.original_file_id, n);
    if (!archive.has_entry(entry)) continue;
    auto copied = copy_bundle_entry_to_file(archive, entry, folder / media::peaks_level_file_name(file_id, n));
    if (!copied) {
      // A level that cannot be opened is skipped like a missing one.
      if (!copied.error().writing && copied.error().error.kind() == ProjectErrorKind::BundleMissingEntry) continue;
      return std::unexpected(copied.error().error);
    }
  }
  const std::string meta_entry = dir + "/" + media::peaks_meta_file_name(f.original_file_id);
  // Without a meta entry the levels already copied stay as they are, and this is no error.
  if (!archive.has_entry(meta_entry)) return {};
  auto meta = read_bundle_entry(archive, meta_entry);
  if (!meta) return std::unexpected(meta.error());
  std::string meta_text = text::to_valid_utf8(*meta);
  // The meta text mentions the old id, so each occurrence is replaced by the new one. An empty id
  // has to be kept out: an empty search text is found at every position and the loop would never
  // advance.
  if (!f.original_file_id.empty()) {
    std::string replaced;
    std::size_t pos = 0;
    // Searches the original text and builds the result apart from it, so an inserted id is never
    // searched again. With the old id "f1" and the text "x f1 y", the hit is at 2, "x " and the
    // new id are appended, pos becomes 4, and the rest " y" follows after the loop.
    for (auto hit = meta_text.find(f.original_file_id); hit != std::string::npos;
         hit = meta_text.find(f.original_file_id, pos)) {
      replaced.append(meta_text, pos, hit - pos);
      replaced += file_id;
      pos = hit + f.original_file_id.size();
    }
    replaced.append(meta_text, pos);
    meta_text = std::move(replaced);
  }
  return write_new_file(folder / media::peaks_meta_file_name(file_id), meta_text);
}

// Renumbers the segments from 0 in the order of their idx. Values 5, 2, 2 are stored as 2, 2, 5
// with the positions 0, 1, 2, and the stable sort keeps the two equal ones in bundle order, so
// gaps and duplicates in the bundle do not reach the table.
void insert_segments(db::Connection& c, const std::string& file_id, std::vector<SegmentDto> segments) {
  std::stable_sort(segments.begin(), segments.end(),
                   [](const SegmentDto& a, const SegmentDto& b) { return a.idx < b.idx; });
  auto st = c.cached(kInsertSegmentSql);
  std::int32_t position = 0;
  for (const auto& s : segments) {
    // SQLite refuses new bindings on a statement that has been stepped, so it is reset before each
    // row.
    st.reset();
    // A blank stage gets the default. In the same way a missing annotation or detail is stored as
    // empty text, while a blank kind or finalize_via is stored as null.
    const auto stage = text::trim(s.text_stage).empty() ? std::string(projects::kDefaultTextStage) : s.text_stage;
    const std::string annotation = s.annotation ? std::string(text::trim(*s.annotation)) : std::string();
    st.bind_all(file_id, projects::ensure_segment_uid(s.uid), position++, s.start_sec, s.end_sec, s.text,
                s.confidence, s.low_confidence, s.detail.value_or(std::string()), kept_unless_blank(s.kind), stage,
                kept_unless_blank(s.finalize_via), annotation, s.frozen);
    st.execute();
  }
}

std::string source_zip_name(const fs::path& zip) {
  const std::string name = zip.filename().string();
  // The name goes into the JSON detail of the edit log, which has to be UTF-8; the folder part of
  // the path is never recorded.
  if (name.empty() || !text::is_valid_utf8(name)) return "unknown";
  return name;
}

// Holds references to locals of import_project_bundle_from_zip and must not outlive that call.
struct InsertContext {
  const core::AppState& state;
  const fs::path& zip;
  const Prepared& prepared;
  const BundleArchive& archive;
  const ProjectImportOptions& options;
  const std::string& source_key;
  const std::string& project_id;
  const fs::path& base;
  const fs::path& project_dir;
  std::int64_t now;
};

// A recording written by the import, whose duration is read once the rows are committed.
struct ImportedRecording {
  std::string file_id;
  fs::path audio;
  std::string sha256;  // of the bytes the copy wrote
};

// Rows and files of the new project, inside the open transaction.
std::expected<void, ProjectError> insert_rows(db::Connection& c, const InsertContext& x, Overwritten& overwritten,
                                              std::vector<ImportedRecording>& recordings) {
  const Prepared& p = x.prepared;
  const auto& meta = p.manifest.project;
  const auto trimmed_document_name = text::trim(p.document_name);
  // The document's name comes first and the manifest's is used when that is blank, both trimmed.
  const std::string project_name =
      !trimmed_document_name.empty() ? std::string(trimmed_document_name) : std::string(text::trim(meta.name));
  // A creation time of zero or less is replaced by the time of the import. The files below get
  // this value as well, not one of their own.
  const std::int64_t created = p.document_created_at_ms > 0 ? p.document_created_at_ms : x.now;
  // The caller has opened the transaction. This function returns at the first error without
  // rolling back, and the caller undoes rows and folder together.
  auto rows = projects::db_call([&] {
    db::execute(c, kInsertProjectSql, x.project_id, project_name, created, x.now, meta.narrator, meta.recorded_at,
                meta.location, meta.subject, meta.transcriber);
  });
  if (!rows) return std::unexpected(ProjectError::db(rows.error()));

  for (const auto& f : p.files) {
    // Names are mapped by bundle and incoming name, so the same name in two bundles can have
    // different answers. A name without an answer is kept.
    const auto mapped = x.options.final_names.find({x.source_key, f.name});
    const std::string final_name = mapped != x.options.final_names.end() ? mapped->second : f.name;
    struct Holder {
      std::string id, project_id;
      std::optional<std::string> audio_path;
    };
    // The lookup runs inside the transaction and so sees files this import has just added. If two
    // incoming files end up with the name "a.wav", the second finds the first, whose new id is in
    // no overwrite list, and the import stops.
    auto holder = projects::db_call([&]() -> std::optional<Holder> {
      auto st = c.cached(kNameHolderSql);
      st.bind_all(final_name);
      if (!st.step()) return std::nullopt;
      return Holder{st.text(0), st.text(1), st.opt_text(2)};
    });
    if (!holder) return std::unexpected(import_error(holder.error()));
    if (*holder) {
      // Permission is tied to the file id, not to the name: a different file that has taken the
      // name since the user answered is not deleted but ends the import.
      if (!x.options.overwrite_file_ids.contains((*holder)->id)) {
        return std::unexpected(import_error(fmt::format("文件名「{}」仍冲突，请先解决重名后再导入。", final_name)));
      }
      const Holder h = **holder;
      auto deleted = projects::db_call(
          [&] { delete_overwritten(c, x.state, h.id, h.project_id, h.audio_path, x.now, overwritten); });
      if (!deleted) return std::unexpected(ProjectError::db(deleted.error()));
    }

    // Ids are made anew, so importing the same bundle twice does not collide on ids or on file
    // names in the folder.
    const std::string file_id = new_uuid_v4();
    const fs::path audio = x.project_dir / (file_id + "." + bundle_audio_extension(f.audio_file_name));
    std::string sha256;
    // The bytes are on disk before the row that points to them is inserted, and the hash is taken
    // along for the duration probe later.
    if (auto copied = copy_bundle_entry_to_file(x.archive, f.audio_entry, audio, &sha256); !copied) {
      return std::unexpected(copied.error().error);
    }
    auto stored = media::normalize_media_path(x.base, audio);
    if (!stored) return std::unexpected(import_error(stored.error()));
    auto inserted = projects::db_call([&] {
      db::execute(c, kInsertFileSql, file_id, x.project_id, final_name, normalized_file_type(f.file_type), *stored,
                  created, x.now);
      insert_segments(c, file_id, f.segments);
    });
    if (!inserted) return std::unexpected(ProjectError::db(inserted.error()));
    recordings.push_back({file_id, audio, std::move(sha256)});
    if (f.peaks_dir) {
      if (auto restored = restore_peaks(x.archive, f, file_id, x.project_dir); !restored) {
        return std::unexpected(restored.error());
      }
    }
  }

  OJson detail;
  detail["at_ms"] = x.now;
  detail["bundle_version"] = p.manifest.version;
  detail["file_count"] = p.files.size();
  detail["op"] = "import_project_bundle";
  detail["source_project_id"] = meta.original_id;
  detail["source_updated_at_ms"] = meta.updated_at_ms;
  detail["source_zip"] = source_zip_name(x.zip);
  auto logged = projects::db_call([&] {
    // The bundle's entries go in first with their own times, then one for the import itself. The
    // export reads the log by id, which keeps this order.
    for (const auto& e : p.edit_log) db::execute(c, kInsertEditLogSql, x.project_id, e.at_ms, e.kind, e.detail);
    db::execute(c, kInsertEditLogSql, x.project_id, x.now, std::string("import_project_bundle"), to_compact(detail));
  });
  if (!logged) return std::unexpected(ProjectError::db(logged.error()));
  return {};
}

void rollback_quietly(db::Connection& c) {
  // In autocommit mode no transaction is open, because BEGIN failed or SQLite has already rolled
  // back, and a ROLLBACK would only be an error.
  if (c.autocommit()) return;
  try {
    c.exec("ROLLBACK");
  } catch (const std::exception&) {
  }
}

void remove_tree_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

std::expected<projects::RawProjectDetail, ProjectError> import_project_bundle_from_zip(
    const core::AppState& state, const fs::path& zip, const ProjectImportOptions& options) {
  auto archive = open_bundle_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  Prepared prepared;
  auto manifest = read_project_bundle_manifest(*archive);
  if (!manifest) return std::unexpected(manifest.error());
  prepared.manifest = std::move(*manifest);
  if (auto ok = check_project_manifest(prepared.manifest); !ok) return std::unexpected(ok.error());
  // First half of the key for final_names. The caller can set it, for instance to tell bundles
  // apart that carry the same original project id; otherwise that id is used.
  const std::string source_key = options.source_key.value_or(prepared.manifest.project.original_id);
  auto versioned = prepared.manifest.version == 1 ? prepare_v1(*archive, prepared) : prepare_v2(*archive, prepared);
  if (!versioned) return std::unexpected(versioned.error());
  if (auto lex = prepare_lexicon(*archive, prepared); !lex) return std::unexpected(lex.error());

  const std::string project_id = new_uuid_v4();
  auto base = media::media_base_dir(state);
  if (!base) return std::unexpected(import_error(base.error()));
  const fs::path project_dir = *base / "projects" / project_id;
  // Noted before the folder exists: a crash from here on is settled at the next start.
  auto journal = ImportJournal::begin(state, project_id);
  if (!journal) return std::unexpected(ProjectError(ProjectErrorKind::BundleCreateProjectDir, {journal.error()}));
  {
    std::error_code ec;
    fs::create_directories(project_dir, ec);
    if (ec) {
      return std::unexpected(ProjectError(ProjectErrorKind::BundleCreateProjectDir, {core::io_error_text(ec)}));
    }
  }
  const std::int64_t now = now_ms();
  Overwritten overwritten;
  std::vector<ImportedRecording> recordings;
  {
    // The connection is held only for the transaction. The block ends before old files are deleted
    // and recordings are probed, so neither keeps it from other users.
    auto conn = core::get_pooled_connection(state);
    if (!conn) {
      remove_tree_quietly(project_dir);
      return std::unexpected(ProjectError::db_pool(conn.error()));
    }
    db::Connection& c = **conn;
    const InsertContext x{state, zip, prepared, *archive, options, source_key, project_id, *base, project_dir, now};
    // A deferred transaction takes no lock yet; the first statement in insert_rows does.
    auto done = projects::db_call([&] { c.exec("BEGIN DEFERRED"); });
    std::expected<void, ProjectError> written =
        done ? insert_rows(c, x, overwritten, recordings) : std::unexpected(ProjectError::db(done.error()));
    // The lexicon merges inside the same transaction: when it fails, files
    // this import overwrote come back with everything else.
    if (written && prepared.lexicon) written = apply_bundle_lexicon(c, *prepared.lexicon);
    if (written) {
      // Must come before COMMIT. Between the commit and the removal below, the database no longer
      // knows these files, so after a crash the list in memory would be lost and only the journal
      // could name them.
      if (auto noted = journal->record_removals(overwritten.removals); !noted) {
        written = std::unexpected(import_error(noted.error()));
      }
    }
    if (written) {
      if (auto committed = projects::db_call([&] { c.exec("COMMIT"); }); !committed) {
        written = std::unexpected(ProjectError::db(committed.error()));
      }
    }
    // Covers a failure of BEGIN, the rows, the lexicon, the journal note and the commit.
    // Overwritten files were only listed so far, so after the rollback their rows and files are
    // both still in place.
    if (!written) {
      rollback_quietly(c);
      remove_tree_quietly(project_dir);
      return std::unexpected(written.error());
    }
  }
  // Runs only after a successful commit, when no row of the overwritten files is left.
  remove_pending_files(overwritten.removals);
  // A bundle carries no durations: each distinct recording (by the SHA-256
  // of its bytes) is probed once, in this process where its container states
  // one (no connection held meanwhile), so the library shows its length;
  // copies reuse the answer, and a recording without one is not asked again.
  const auto durations =
      options.durations ? options.durations : std::make_shared<media::DurationsByContent>(/*remember_misses=*/true);
  const auto probe = [](const fs::path& p) { return media::probe_recording_duration_sec(p); };
  for (const auto& r : recordings) {
    const auto d = durations->of(r.sha256, r.audio, probe);
    if (!d) continue;
    // The project is already committed, so a missing connection or a failed update only leaves
    // this file without a duration.
    if (auto conn = core::get_pooled_connection(state)) (void)projects::update_file_duration(**conn, r.file_id, *d);
  }

  // Read back after the durations are stored, so the returned detail can include them. An error
  // from here on does not undo the import.
  auto conn = core::get_pooled_connection(state);
  if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
  auto detail = projects::load_project_detail(**conn, project_id, &state);
  if (!detail) return std::unexpected(import_error(detail.error()));
  return std::move(*detail);
}

}  // namespace velto::bundles

/*
 * Packs the library's projects into one ZIP and reads such a ZIP back. The export stages one
 * project bundle per project, then adds those files, the manifest and the lexicon to a
 * BundleZipWriter; any early return discards the unfinished archive. The import checks the
 * manifest, copies out each distinct nested bundle once while adding up what the import could
 * write, and only then imports entry by entry. A fault in the checks refuses the whole bundle,
 * while a project that fails later only adds a label to the result, unless none succeeds.
 */
#include "bundles/library_bundle.h"

#include "bundles/bundle_lexicon.h"
#include "bundles/bundle_writer.h"
#include "bundles/project_export.h"
#include "bundles/staging.h"
#include "core/fs_util.h"
#include "core/json_struct.h"
#include "core/text.h"
#include "core/time.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace velto::bundles {

namespace fs = std::filesystem;
using projects::ProjectErrorKind;

namespace {

// The latest updated project comes first and the id breaks ties, which fixes the order of the
// manifest entries.
const std::string kProjectsSql = "SELECT id, name FROM projects ORDER BY updated_at_ms DESC, id ASC";

// The two public readers differ only in T, which decides what is taken from the same
// manifest.json. A ReadError becomes an error value here; an exception of another type passes
// through.
template <class T>
std::expected<T, ProjectError> read_manifest_as(const BundleArchive& archive) {
  auto text = read_bundle_entry(archive, "manifest.json");
  if (!text) return std::unexpected(text.error());
  try {
    return core::jr::read_document_located<T>(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(json_parse_error("manifest.json", e.what()));
  }
}

ProjectError export_error(std::string text) {
  return ProjectError(ProjectErrorKind::ExportProjectBundle, {std::move(text)});
}

// lstat does not follow links, so a symbolic link at the path counts as taken even when it points
// nowhere.
bool target_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::expected<LibraryBundleManifest, ProjectError> read_library_manifest(const BundleArchive& archive) {
  return read_manifest_as<LibraryBundleManifest>(archive);
}

std::expected<LibraryManifestPeek, ProjectError> read_library_manifest_peek(const BundleArchive& archive) {
  return read_manifest_as<LibraryManifestPeek>(archive);
}

// "projects/a.zip" with the id "a" passes. "lexicon.json" fails on the prefix, "projects/../a.zip"
// on the two dots, and the id "a:b" on the colon. Two dots are refused wherever they stand, so
// "projects/a..b.zip" fails too.
bool library_project_entry_is_safe(std::string_view entry, std::string_view original_id) {
  if (entry.size() < 9 || !entry.starts_with("projects/") || entry.find("..") != std::string_view::npos) return false;
  return core::is_safe_path_component(original_id) && original_id.find(':') == std::string_view::npos;
}

// Trimming serves the test only: " A " is returned with its spaces, and a name of spaces gives the
// id.
std::string bundle_project_label(const std::string& name, const std::string& original_id) {
  return text::trim(name).empty() ? original_id : name;
}

std::expected<std::string, ProjectError> write_library_bundle(const core::AppState& state, const fs::path& target,
                                                              const std::optional<std::string>& override_project_id,
                                                              const std::optional<std::string>& override_file_id,
                                                              std::vector<projects::SegmentDto> override_segments) {
  // An early refusal that saves the slow staging; commit() checks again, since a file may appear
  // while the projects are being written.
  if (target_exists(target)) return std::unexpected(ProjectError::target_file_exists());
  std::vector<std::pair<std::string, std::string>> projects;
  {
    // The rows are copied out inside this block, so the connection is not held through the long
    // staging that follows.
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
    try {
      db::for_each_row(**conn, kProjectsSql, [&](db::Statement& st) { projects.emplace_back(st.text(0), st.text(1)); });
    } catch (const std::exception& e) {
      return std::unexpected(ProjectError::db(e.what()));
    }
  }
  if (projects.empty()) return std::unexpected(export_error("内容库中没有可导出的项目。"));

  auto staging = StagingDir::create(state, "library-staging-");
  if (!staging) return std::unexpected(staging.error());
  LibraryBundleManifest manifest;
  // staged[i] and manifest.projects[i] belong together: both grow only when a bundle was written,
  // and the packing loop relies on equal indexes.
  std::vector<fs::path> staged;
  for (const auto& [id, name] : projects) {
    // Staged under a sequence number: a project id need not be a safe file name.
    const fs::path nested = staging->path() / (std::to_string(staged.size()) + ".zip");
    const bool is_override = override_project_id && *override_project_id == id;
    // The override file id and segments go only to the project they name; the others get an empty
    // file id and no segments.
    auto written = write_project_bundle(state, id, is_override ? override_file_id.value_or(std::string()) : "", nested,
                                        is_override ? override_segments : std::vector<projects::SegmentDto>{}, false);
    if (!written) {
      // Missing audio is the one error that lets the export go on, and the project is listed as
      // skipped. Any other error ends it, so no project is left out unnoticed.
      if (written.error().kind() == ProjectErrorKind::BundleNoExportableAudio) {
        manifest.skipped_project_ids.push_back(fmt::format("{}（{}）", name, id));
        continue;
      }
      return std::unexpected(
          export_error(fmt::format("导出项目「{}」失败，已中止整库导出：{}", name, written.error().message())));
    }
    manifest.projects.push_back({id, name, fmt::format("projects/{}.zip", id)});
    staged.push_back(nested);
  }
  // The library has projects but none could be staged. The writer does not exist yet, so nothing
  // has been created beside the target.
  if (manifest.projects.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));

  auto lexicon = build_bundle_lexicon_json(state, "library-bundle");
  if (!lexicon) return std::unexpected(export_error(lexicon.error()));

  auto writer = BundleZipWriter::create(target);
  if (!writer) return std::unexpected(writer.error());
  // add_file only registers the path; the staged files are read in finish(), so the staging folder
  // must outlive that call. It does, as staging is declared before writer and destroyed after it.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (auto added = writer->add_file(manifest.projects[i].entry, staged[i]); !added) {
      return std::unexpected(added.error());
    }
  }
  manifest.kind = kLibraryBundleKind;
  manifest.version = kLibraryBundleVersion;
  manifest.exported_at_ms = now_ms();
  manifest.includes_lexicon = true;
  std::string manifest_text;
  try {
    manifest_text = serialize_library_bundle_manifest(manifest);
  } catch (const std::exception& e) {
    return std::unexpected(ProjectError(ProjectErrorKind::BundleSerializeManifest, {e.what()}));
  }
  if (auto added = writer->add_bytes("manifest.json", std::move(manifest_text)); !added) {
    return std::unexpected(added.error());
  }
  if (auto added = writer->add_bytes("lexicon.json", std::move(*lexicon)); !added) {
    return std::unexpected(added.error());
  }
  // finish() must succeed before commit(), so the target name only ever gets a complete archive.
  if (auto done = writer->finish(); !done) return std::unexpected(done.error());
  if (auto moved = writer->commit(); !moved) return std::unexpected(moved.error());
  return text::to_valid_utf8(target.string());
}

std::expected<ImportExchangeBundleResult, ProjectError> import_library_bundle_file(const core::AppState& state,
                                                                                   const fs::path& zip,
                                                                                   const ProjectImportOptions& options) {
  auto archive = open_bundle_archive(zip);
  if (!archive) return std::unexpected(archive.error());
  auto manifest = read_library_manifest(*archive);
  if (!manifest) return std::unexpected(manifest.error());
  // The kind is checked before the version, since a version number has a meaning only within its
  // kind.
  if (manifest->kind != kLibraryBundleKind) return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsupportedKind));
  if (manifest->version != kLibraryBundleVersion) {
    return std::unexpected(ProjectError::bundle_unsupported_version(manifest->version, kLibraryBundleVersion));
  }
  if (manifest->projects.empty()) return std::unexpected(bundle_error(ProjectErrorKind::BundleNoExportableAudio));

  auto staging = StagingDir::create(state, "library-import-staging-");
  if (!staging) return std::unexpected(staging.error());

  // Each nested bundle is staged once. Every use of it imports its content
  // again, so the whole import is held to the bundle cap counting each use:
  // what a nested bundle can write is bounded by its declared sizes (reads
  // stop there), and a small file listing one nested bundle many times
  // must not write many times what it declares.
  struct Staged {
    std::optional<fs::path> file;
    std::string failure;  // the label's reason when it could not be staged
  };
  std::unordered_map<std::string, Staged> staged;
  std::uint64_t planned = 0;
  // Adds without wrapping round and stops at the cap plus one. With a cap of 100 and 90 planned,
  // adding 10 gives 100, which is allowed, and adding 11 gives 101. From there min() leaves no
  // room, so the sum stays at 101 whatever is added.
  const auto add = [&planned](std::uint64_t n) {
    planned = n > kBundleMaxUncompressedBytes - std::min(planned, kBundleMaxUncompressedBytes)
                  ? kBundleMaxUncompressedBytes + 1
                  : planned + n;
  };
  for (const auto& entry : manifest->projects) {
    // Neither staged nor counted; the import loop below puts it on the failed list.
    if (!library_project_entry_is_safe(entry.entry, entry.original_id)) continue;
    // For an entry name seen before, fresh is false: the staged file is reused, but its declared
    // total is still added again below.
    auto [it, fresh] = staged.try_emplace(entry.entry);
    if (fresh) {
      // The map already holds the new element, so the first file is 1.zip. Nothing is erased from
      // the map, so no number comes twice.
      const fs::path file = staging->path() / (std::to_string(staged.size()) + ".zip");
      auto copied = copy_bundle_entry_to_file(*archive, entry.entry, file);
      if (!copied) {
        const auto& e = copied.error();
        it->second.failure = e.writing ? fmt::format("写入临时文件失败：{}", e.os_text) : e.error.message();
        continue;
      }
      it->second.file = file;
      std::error_code ec;
      // The staged copy counts once, its declared content per use: a 10 MB bundle declaring 30 MB
      // and listed twice adds 10 + 30 + 30 = 70 MB. If the size cannot be read, file_size gives
      // the largest value and the sum goes over the cap.
      add(fs::file_size(file, ec));
    }
    if (!it->second.file) continue;
    auto nested = open_bundle_archive(*it->second.file);
    // A nested bundle that cannot be opened fails its own import below.
    if (nested) add(nested->declared_total());
    // Tested before the first project is imported, so a bundle over the cap leaves the library as
    // it was.
    if (planned > kBundleMaxUncompressedBytes) {
      return std::unexpected(ProjectError::bundle_uncompressed_too_large(kBundleMaxUncompressedBytes));
    }
  }

  ImportExchangeBundleResult result;
  std::size_t use = 0;
  // One probe per distinct recording across all the projects.
  ProjectImportOptions shared = options;
  // Made once outside the loop: the per-project copies of the options share this pointer and with
  // it the results gathered so far.
  if (!shared.durations) shared.durations = std::make_shared<media::DurationsByContent>(/*remember_misses=*/true);
  for (const auto& entry : manifest->projects) {
    const std::string label = bundle_project_label(entry.name, entry.original_id);
    if (!library_project_entry_is_safe(entry.entry, entry.original_id)) {
      result.failed_labels.push_back(fmt::format("{}（路径不安全）", label));
      continue;
    }
    // at() finds an element for every entry here, because the first loop made one for each that
    // passed the same check.
    const Staged& one = staged.at(entry.entry);
    if (!one.file) {
      result.failed_labels.push_back(fmt::format("{}（{}）", label, one.failure));
      continue;
    }
    // The file imported keeps the project's own name: the import records it as its source.
    const fs::path use_dir = staging->path() / ("use-" + std::to_string(use++));
    const fs::path nested = use_dir / (entry.original_id + ".zip");
    std::error_code ec;
    fs::create_directory(use_dir, ec);
    // A hard link needs no second copy of the data; where the file system refuses it, the file is
    // copied instead.
    if (!ec) fs::create_hard_link(*one.file, nested, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(*one.file, nested, ec);
    }
    if (ec) {
      result.failed_labels.push_back(fmt::format("{}（写入临时文件失败：{}）", label, core::io_error_text(ec)));
      fs::remove_all(use_dir, ec);
      continue;
    }
    ProjectImportOptions nested_options = shared;
    // The final names are keyed by source key and file name. This must be the manifest's
    // original_id, the same key that library_candidates puts on the conflicts in the preview.
    nested_options.source_key = entry.original_id;
    auto imported = import_project_bundle_from_zip(state, nested, nested_options);
    // Removed after each use, whether the import succeeded or not, so links and copies do not pile
    // up.
    fs::remove_all(use_dir, ec);
    if (!imported) {
      result.failed_labels.push_back(fmt::format("{}（{}）", label, imported.error().message()));
      continue;
    }
    ++result.imported_count;
    // Overwritten on each success, so the caller gets the last project that was imported.
    result.project = projects::to_json(*imported);
  }

  // A lexicon fault only sets a warning, since the projects above are already committed. An
  // unreadable lexicon is mentioned only when the manifest says that one is included.
  if (auto lexicon = read_bundle_entry(*archive, "lexicon.json")) {
    if (auto merged = merge_bundle_lexicon(state, *lexicon); !merged) {
      result.lexicon_warning = "词表未能完全导入：" + merged.error().message();
    }
  } else if (manifest->includes_lexicon) {
    result.lexicon_warning = "词表未能读取：" + lexicon.error().message();
  }

  result.failed_count = result.failed_labels.size();
  if (result.imported_count == 0) {
    return std::unexpected(ProjectError(ProjectErrorKind::ImportProjectBundle,
                                        {fmt::format("整库包未能导入任何项目（失败 {} 个）。", result.failed_count)}));
  }
  return result;
}

}  // namespace velto::bundles

/*
 * Defines plain records and, beside each, a json_struct overload that ties its members to JSON
 * keys. The overload is picked by its Tag argument, so it must stay in the record's namespace, and
 * a new member reaches the JSON only once it is listed there. Keys of the preview and result
 * records are camelCase, those of the manifest file snake_case. Unknown keys are ignored
 * throughout, so a file with additional members can still be read.
 */
#pragma once
// Project and library bundle payloads: the import preview with its file-name
// conflicts, the import result, and the library bundle manifest with its
// indented file text and its readers.
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::bundles {

// Records below are written through their descriptor tables.
using core::jr::to_json;

// Written in files and compared on import; changing it would make existing library bundles
// unrecognised.
inline constexpr const char* kLibraryBundleKind = "velto_library_bundle";

// Each key marked omitted is left out when unset, never written as null or "".
struct BundleFileNameConflict {
  std::string id;
  std::string incoming_name;
  std::string suggested_name;
  // The three existing_ members are optional, so a conflict can be described without a library
  // file behind it.
  std::optional<std::string> existing_file_id;
  std::optional<std::string> existing_project_id;
  std::optional<std::string> existing_project_name;
  std::string source_project_label;
  std::string source_key;
};
// The five plain strings are required and appear even when empty; only the existing keys can be
// absent.
constexpr auto json_struct(core::jr::Tag<BundleFileNameConflict>) {
  using S = BundleFileNameConflict;
  namespace jr = core::jr;
  return jr::describe<S>(
      "BundleFileNameConflict", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
      jr::required<&S::incoming_name>("incomingName"), jr::required<&S::suggested_name>("suggestedName"),
      jr::optional<&S::existing_file_id>("existingFileId").omit_when_absent(),
      jr::optional<&S::existing_project_id>("existingProjectId").omit_when_absent(),
      jr::optional<&S::existing_project_name>("existingProjectName").omit_when_absent(),
      jr::required<&S::source_project_label>("sourceProjectLabel"), jr::required<&S::source_key>("sourceKey"));
}

struct ExchangeBundleImportPreview {
  std::string zip_path;
  // apply_exchange_bundle_import picks the importer by this value and refuses one it does not
  // know.
  std::string kind;
  // Must be empty for the one-step import to go ahead.
  std::vector<BundleFileNameConflict> conflicts;
};
constexpr auto json_struct(core::jr::Tag<ExchangeBundleImportPreview>) {
  using S = ExchangeBundleImportPreview;
  namespace jr = core::jr;
  return jr::describe<S>("ExchangeBundleImportPreview", jr::UnknownKeys::kIgnore, jr::required<&S::zip_path>("zipPath"),
                         jr::required<&S::kind>("kind"), jr::required<&S::conflicts>("conflicts"));
}

// `project` is the RawProjectDetail JSON of the imported project, built by
// its owner and carried here whole.
struct ImportExchangeBundleResult {
  // Starts as an object, so a result without a project carries {} and not null under the required
  // key.
  OJson project = OJson::object();
  std::uint64_t imported_count = 0;
  // A result can report failures beside successes: it is returned as a value, not as an error.
  std::uint64_t failed_count = 0;
  std::vector<std::string> failed_labels;
  // Unset means the key is missing, so a reader has to test for its presence.
  std::optional<std::string> lexicon_warning;
};
constexpr auto json_struct(core::jr::Tag<ImportExchangeBundleResult>) {
  using S = ImportExchangeBundleResult;
  namespace jr = core::jr;
  return jr::describe<S>("ImportExchangeBundleResult", jr::UnknownKeys::kIgnore, jr::required<&S::project>("project"),
                         jr::required<&S::imported_count>("importedCount"),
                         jr::required<&S::failed_count>("failedCount"),
                         jr::required<&S::failed_labels>("failedLabels"),
                         jr::optional<&S::lexicon_warning>("lexiconWarning").omit_when_absent());
}

struct LibraryBundleProjectEntry {
  std::string original_id;
  std::string name;
  std::string entry;  // "projects/{original_id}.zip"
};
constexpr auto json_struct(core::jr::Tag<LibraryBundleProjectEntry>) {
  using S = LibraryBundleProjectEntry;
  namespace jr = core::jr;
  return jr::describe<S>("LibraryBundleProjectEntry", jr::UnknownKeys::kIgnore,
                         jr::required<&S::original_id>("original_id"), jr::required<&S::name>("name"),
                         jr::required<&S::entry>("entry"));
}

// The full manifest, as written to the file. Its members start as zero, false or empty, so the
// exporter has to set kind, version and time itself.
struct LibraryBundleManifest {
  std::string kind;
  std::uint32_t version = 0;
  std::int64_t exported_at_ms = 0;
  std::vector<LibraryBundleProjectEntry> projects;
  bool includes_lexicon = false;
  std::vector<std::string> skipped_project_ids;  // left out of the file when empty
};
// The two keys with defaults may be missing from a file: includes_lexicon then reads as false and
// skipped_project_ids as empty. On writing they differ, since a false includes_lexicon is still
// put down while an empty skipped list is left out.
constexpr auto json_struct(core::jr::Tag<LibraryBundleManifest>) {
  using S = LibraryBundleManifest;
  namespace jr = core::jr;
  return jr::describe<S>("LibraryBundleManifest", jr::UnknownKeys::kIgnore, jr::required<&S::kind>("kind"),
                         jr::required<&S::version>("version"), jr::required<&S::exported_at_ms>("exported_at_ms"),
                         jr::required<&S::projects>("projects"),
                         jr::with_default<&S::includes_lexicon>("includes_lexicon"),
                         jr::with_default<&S::skipped_project_ids>("skipped_project_ids").omit_when_absent());
}

// The `manifest.json` text: two-space indent, no final line break.
std::string serialize_library_bundle_manifest(const LibraryBundleManifest& m);

// What the import preview reads of the same manifest.
struct LibraryProjectPeek {
  std::string original_id;
  std::string name;
  std::string entry;
};
constexpr auto json_struct(core::jr::Tag<LibraryProjectPeek>) {
  using S = LibraryProjectPeek;
  namespace jr = core::jr;
  return jr::describe<S>("LibraryProjectPeek", jr::UnknownKeys::kIgnore, jr::required<&S::original_id>("original_id"),
                         jr::required<&S::name>("name"), jr::required<&S::entry>("entry"));
}

// Asks for less than LibraryBundleManifest: a manifest without exported_at_ms can still be peeked
// at, though the full reading requires that key.
struct LibraryManifestPeek {
  std::string kind;
  std::uint32_t version = 0;
  std::vector<LibraryProjectPeek> projects;
};
constexpr auto json_struct(core::jr::Tag<LibraryManifestPeek>) {
  using S = LibraryManifestPeek;
  namespace jr = core::jr;
  return jr::describe<S>("LibraryManifestPeek", jr::UnknownKeys::kIgnore, jr::required<&S::kind>("kind"),
                         jr::required<&S::version>("version"), jr::required<&S::projects>("projects"));
}

}  // namespace velto::bundles

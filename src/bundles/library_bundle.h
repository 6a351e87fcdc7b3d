#pragma once
// Library bundles: every project with exportable audio as a nested project
// bundle, a manifest listing them and the library's lexicon. The export is
// all or nothing (projects without audio are skipped and listed); the import
// takes project by project, each in its own transaction, and reports the
// ones that failed.
#include "bundles/bundle_archive.h"
#include "bundles/bundle_payloads.h"
#include "bundles/project_import.h"
#include "core/app_state.h"
#include "projects/segment.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::bundles {

inline constexpr std::uint32_t kLibraryBundleVersion = 1;

// manifest.json of a library bundle, read whole (the import) or only what
// the preview needs; a parse fault is bundle_json_parse naming its place.
std::expected<LibraryBundleManifest, ProjectError> read_library_manifest(const BundleArchive& archive);
std::expected<LibraryManifestPeek, ProjectError> read_library_manifest_peek(const BundleArchive& archive);

// A project entry may be read only when its entry lies under "projects/"
// without ".." and its original_id is one plain path component (it names a
// staged file).
bool library_project_entry_is_safe(std::string_view entry, std::string_view original_id);

// The label of a bundle project: its name when that holds anything besides
// white space, else its original_id.
std::string bundle_project_label(const std::string& name, const std::string& original_id);

std::expected<std::string, ProjectError> write_library_bundle(const core::AppState& state,
                                                              const std::filesystem::path& target,
                                                              const std::optional<std::string>& override_project_id,
                                                              const std::optional<std::string>& override_file_id,
                                                              std::vector<projects::SegmentDto> override_segments);

// Imports every project of the bundle with the given final names and
// overwrite choices; each nested project looks its files up under the
// library manifest's original_id of its entry.
std::expected<ImportExchangeBundleResult, ProjectError> import_library_bundle_file(
    const core::AppState& state, const std::filesystem::path& zip, const ProjectImportOptions& options);

}  // namespace velto::bundles

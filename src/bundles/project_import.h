#pragma once
// Importing one project bundle (version 1 or 2) as a new project: new ids
// for the project and its files, the recordings and peaks streamed into the
// project's folder, segments, the carried edit log and one row recording the
// import, all in one transaction; then the bundle's lexicon merged. A failure
// leaves no row and no file of the new project behind.
#include "bundles/bundle_archive.h"
#include "core/app_state.h"
#include "media/duration_probe.h"
#include "projects/payloads.h"

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace velto::bundles {

// (source key, incoming file name) -> final file name; a file without an
// entry keeps its incoming name. Texts compare as exact bytes.
using BundleFinalNameMap = std::map<std::pair<std::string, std::string>, std::string>;

struct ProjectImportOptions {
  BundleFinalNameMap final_names;
  // Library files the user chose to overwrite: when a file of this bundle is
  // stored under the name one of them holds, that file is deleted in the
  // import's own transaction (its recording and peaks are put back when the
  // import fails).
  std::set<std::string> overwrite_file_ids;
  // The key the final names are looked up under; the manifest's project
  // original_id when not given.
  std::optional<std::string> source_key;
  // Recording durations already probed in this import, by the SHA-256 of
  // their bytes: a library import hands the same to each of its projects.
  // Made per bundle when empty.
  std::shared_ptr<media::DurationsByContent> durations;
};

std::expected<projects::RawProjectDetail, ProjectError> import_project_bundle_from_zip(
    const core::AppState& state, const std::filesystem::path& zip, const ProjectImportOptions& options);

}  // namespace velto::bundles

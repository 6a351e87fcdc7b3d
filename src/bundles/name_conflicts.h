#pragma once
// File names are unique in the whole library. Before an import, an incoming
// bundle is scanned for names that a library file holds or that come more
// than once; each clash gets a proposed free name, and the user's answers
// (overwrite or rename) are checked and turned into the final names.
#include "bundles/bundle_payloads.h"
#include "bundles/project_import.h"
#include "core/app_state.h"
#include "core/json_struct.h"
#include "core/sqlite.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::bundles {

struct BundleFileNameResolution {
  std::string id;
  std::string action;  // "overwrite" or "rename"
  std::optional<std::string> rename_to;
};
constexpr auto json_struct(core::jr::Tag<BundleFileNameResolution>) {
  using S = BundleFileNameResolution;
  namespace jr = core::jr;
  return jr::describe<S>("BundleFileNameResolution", jr::UnknownKeys::kIgnore, jr::required<&S::id>("id"),
                         jr::required<&S::action>("action"), jr::with_default<&S::rename_to>("renameTo"));
}

struct BundleNameResolutionPlan {
  BundleFinalNameMap final_names;
  std::vector<std::string> overwrite_file_ids;  // ascending, each once
};

struct ProjectBundleFileNames {
  std::string source_key;
  std::string label;
  std::vector<std::string> names;
};

struct LibraryFileHolder {
  std::string file_id;
  std::string project_id;
  std::string project_name;
};

// The incoming files of one project bundle, in bundle order.
std::expected<ProjectBundleFileNames, ProjectError> list_project_bundle_file_names(const std::filesystem::path& zip);

std::expected<std::optional<LibraryFileHolder>, std::string> find_library_file_by_name(db::Connection& c,
                                                                                       const std::string& name);

// (conflict id, incoming name) pairs -> conflict id -> suggested name: the
// trimmed name when free, else the first free "stem (n).ext" (n = 2..9999)
// made from the incoming stem, never handed out twice ("a.wav", "a (2).wav",
// "a (3).wav", ...).
std::expected<std::map<std::string, std::string>, std::string> suggest_conflict_free_names(
    db::Connection& c, const std::vector<std::pair<std::string, std::string>>& items);

// The whole scan; writes nothing to the database. Library bundles stage
// their nested bundles in a private folder that is removed afterwards.
std::expected<ExchangeBundleImportPreview, ProjectError> build_exchange_bundle_preview(const core::AppState& state,
                                                                                       const std::filesystem::path& zip);

// import_project_bundle with the reason of the first answer that fails.
std::expected<BundleNameResolutionPlan, ProjectError> validate_name_resolutions(
    const ExchangeBundleImportPreview& preview, const std::vector<BundleFileNameResolution>& resolutions);

}  // namespace velto::bundles

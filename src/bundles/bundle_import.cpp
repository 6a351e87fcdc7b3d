/*
 * Turns a bundle and the user's file-name answers into an import. The preview supplies the
 * bundle's kind and conflicts, validate_name_resolutions turns the answers into a plan, and the
 * plan becomes the options passed to the project or library importer. The one-step import takes
 * the same path with no answers.
 */
#include "bundles/bundle_import.h"

#include "bundles/library_bundle.h"
#include "bundles/project_manifest.h"

#include <fmt/format.h>

namespace velto::bundles {

using projects::ProjectErrorKind;

namespace {

ProjectError import_error(std::string text) {
  return ProjectError(ProjectErrorKind::ImportProjectBundle, {std::move(text)});
}

}  // namespace

std::expected<ImportExchangeBundleResult, ProjectError> apply_exchange_bundle_import(
    const core::AppState& state, const std::filesystem::path& zip,
    const std::vector<BundleFileNameResolution>& resolutions) {
  auto preview = build_exchange_bundle_preview(state, zip);
  if (!preview) return std::unexpected(preview.error());
  auto plan = validate_name_resolutions(*preview, resolutions);
  if (!plan) return std::unexpected(plan.error());

  ProjectImportOptions options;
  // Filled before the name check below, which lets a name pass when its holder is in this set.
  options.overwrite_file_ids.insert(plan->overwrite_file_ids.begin(), plan->overwrite_file_ids.end());
  {
    // The block gives the connection back to the pool before the import starts; the importers are
    // handed the state, not this connection.
    auto conn = core::get_pooled_connection(state);
    if (!conn) return std::unexpected(ProjectError::db_pool(conn.error()));
    for (const auto& [key, final_name] : plan->final_names) {
      auto holder = find_library_file_by_name(**conn, final_name);
      if (!holder) return std::unexpected(import_error(holder.error()));
      // If "a.wav" is held by file F, the import goes on only when F is to be overwritten; a name
      // without a holder passes.
      if (*holder && !options.overwrite_file_ids.contains((*holder)->file_id)) {
        return std::unexpected(import_error(fmt::format("文件名「{}」仍被占用，请另选名称或覆盖该文件。", final_name)));
      }
    }
  }
  // Moved only now because the loop above still reads the names.
  options.final_names = std::move(plan->final_names);

  if (preview->kind == kProjectBundleKind) {
    auto detail = import_project_bundle_from_zip(state, zip, options);
    if (!detail) return std::unexpected(detail.error());
    ImportExchangeBundleResult result;
    result.project = projects::to_json(*detail);
    // One bundle holds one project here; the failure fields keep their empty defaults.
    result.imported_count = 1;
    return result;
  }
  if (preview->kind == kLibraryBundleKind) return import_library_bundle_file(state, zip, options);
  return std::unexpected(ProjectError(ProjectErrorKind::BundleUnsupportedKind));
}

std::expected<ImportExchangeBundleResult, ProjectError> import_bundle_without_conflicts(
    const core::AppState& state, const std::filesystem::path& zip) {
  auto preview = build_exchange_bundle_preview(state, zip);
  if (!preview) return std::unexpected(preview.error());
  if (!preview->conflicts.empty()) {
    return std::unexpected(import_error(fmt::format(
        "检测到 {} 个文件名冲突，请使用冲突确认流程（取消 / 覆盖 / 重命名）。", preview->conflicts.size())));
  }
  // The preview is built again in there, so the empty answers are checked against the library as
  // it stands at that moment.
  return apply_exchange_bundle_import(state, zip, {});
}

}  // namespace velto::bundles

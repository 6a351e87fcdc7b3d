#pragma once
// The step between the user's answers and the import: a fresh preview, the
// answers checked against it, every final name checked against the library,
// then the project or library import, in which the files chosen for
// overwriting are deleted together with the import.
#include "bundles/bundle_payloads.h"
#include "bundles/name_conflicts.h"
#include "core/app_state.h"

#include <expected>
#include <filesystem>
#include <vector>

namespace velto::bundles {

std::expected<ImportExchangeBundleResult, ProjectError> apply_exchange_bundle_import(
    const core::AppState& state, const std::filesystem::path& zip,
    const std::vector<BundleFileNameResolution>& resolutions);

// The one-step import: refused when the preview finds any clash.
std::expected<ImportExchangeBundleResult, ProjectError> import_bundle_without_conflicts(
    const core::AppState& state, const std::filesystem::path& zip);

}  // namespace velto::bundles

#include "bundles/staging.h"

#include "core/fs_util.h"

#include <utility>

namespace velto::bundles {

namespace fs = std::filesystem;

std::expected<StagingDir, projects::ProjectError> StagingDir::create(const core::AppState& state,
                                                                     std::string_view prefix) {
  auto made = core::make_private_temp_dir(state.app_data_root / "tmp", prefix);
  if (!made) {
    return std::unexpected(
        projects::ProjectError(projects::ProjectErrorKind::BundleCreateProjectDir, {core::io_error_text(made.error())}));
  }
  return StagingDir(std::move(*made));
}

StagingDir::StagingDir(StagingDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace velto::bundles

#pragma once
// Private working folders of the bundle operations: fresh (mkdtemp, mode
// 0700) under the data root's tmp/ folder, and removed with their contents
// when dropped. Nothing else is ever removed through them.
#include "core/app_state.h"
#include "projects/project_error.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace velto::bundles {

class StagingDir {
 public:
  // bundle_create_project_dir when the folder cannot be made.
  static std::expected<StagingDir, projects::ProjectError> create(const core::AppState& state,
                                                                  std::string_view prefix);
  StagingDir(StagingDir&& o) noexcept;
  StagingDir& operator=(StagingDir&&) = delete;
  ~StagingDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace velto::bundles

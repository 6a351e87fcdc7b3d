#pragma once
// Private working folders of the bundle operations: fresh (mkdtemp, mode
// 0700) under the data root's tmp/ folder, and removed with their contents
// when dropped. Nothing else is ever removed through them. Each holds a lock
// on itself while in use, so the folders a killed process left behind can be
// told apart from those of a process still running.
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
  StagingDir(std::filesystem::path p, int lock) : path_(std::move(p)), lock_(lock) {}
  std::filesystem::path path_;
  int lock_ = -1;
};

// Removes the staging folders under tmp/ that no running process holds
// (start-up: a killed import or export leaves its copies there).
void remove_abandoned_staging_dirs(const core::AppState& state);

}  // namespace velto::bundles

#pragma once
// A project's name and its five recording-metadata texts (narrator,
// recording date, location, subject, transcriber). Both changes stamp the
// project and answer it as reloaded; failures carry a ProjectError code.
#include "core/app_state.h"
#include "projects/payloads.h"
#include "projects/project_error.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velto::projects {

// Trimmed text, or none when absent or blank.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value);

struct ProjectMetadata {
  std::optional<std::string> narrator;
  std::optional<std::string> recorded_at;
  std::optional<std::string> location;
  std::optional<std::string> subject;
  std::optional<std::string> transcriber;
};

std::expected<RawProjectDetail, ProjectError> rename_project(const core::AppState& state, std::string_view project_id,
                                                             std::string_view name);

// Replaces all five fields: an absent or blank one is cleared.
std::expected<RawProjectDetail, ProjectError> update_project_metadata(const core::AppState& state,
                                                                      std::string_view project_id,
                                                                      const ProjectMetadata& metadata);

}  // namespace velto::projects

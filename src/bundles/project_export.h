#pragma once
// Writing one project as a project bundle: the recordings of its files (a
// file whose recording is missing or unreadable is left out), their cached
// peaks, segments (the editor's unsaved ones for one file), the edit log and,
// when asked, the lexicon. Nothing in the database changes.
#include "bundles/bundle_archive.h"
#include "core/app_state.h"
#include "projects/segment.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velto::bundles {

// Most segments one project bundle may carry, on export and on import.
inline constexpr std::uint64_t kBundleMaxSegments = 100000;

// Segments of `override_file_id` (when not empty and a file of this project)
// are taken from `override_segments` exactly as sent. Returns the target as
// text. A target that exists, before or when the finished archive is moved
// there, is target_file_exists.
std::expected<std::string, ProjectError> write_project_bundle(const core::AppState& state,
                                                              std::string_view project_id,
                                                              std::string_view override_file_id,
                                                              const std::filesystem::path& target,
                                                              std::vector<projects::SegmentDto> override_segments,
                                                              bool include_lexicon);

// The entry extension of a recording: the text after the last "." of its
// file name, ASCII letters lower-cased; "dat" when there is none or it is
// not UTF-8; empty for a name ending in ".".
std::string bundle_audio_extension(std::string_view file_name);

}  // namespace velto::bundles

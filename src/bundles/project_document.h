#pragma once
// project.json of a project bundle: the project's name and times, the
// segments of every exported file and the project's edit log.
#include "bundles/bundle_archive.h"
#include "core/json_struct.h"
#include "projects/segment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velto::bundles {

// Records below are written through their descriptor tables.
using core::jr::to_json;

struct ProjectBundleFileDoc {
  std::string original_file_id;
  std::string name;
  std::string file_type;
  std::vector<projects::SegmentDto> segments;
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleFileDoc>) {
  using S = ProjectBundleFileDoc;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectBundleFileDoc", jr::UnknownKeys::kIgnore,
                         jr::required<&S::original_file_id>("original_file_id"), jr::required<&S::name>("name"),
                         jr::required<&S::file_type>("file_type"), jr::required<&S::segments>("segments"));
}

struct ProjectBundleEditLogEntry {
  std::int64_t at_ms = 0;
  std::string kind;
  std::string detail;  // the stored detail text, never nested as JSON
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleEditLogEntry>) {
  using S = ProjectBundleEditLogEntry;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectBundleEditLogEntry", jr::UnknownKeys::kIgnore, jr::required<&S::at_ms>("at_ms"),
                         jr::required<&S::kind>("kind"), jr::required<&S::detail>("detail"));
}

struct ProjectBundleDocument {
  std::string name;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::vector<projects::SegmentDto> segments;  // version 1 bundles only
  std::vector<ProjectBundleFileDoc> files;
  std::vector<ProjectBundleEditLogEntry> edit_log;
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleDocument>) {
  using S = ProjectBundleDocument;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectBundleDocument", jr::UnknownKeys::kIgnore, jr::required<&S::name>("name"),
                         jr::required<&S::created_at_ms>("created_at_ms"),
                         jr::required<&S::updated_at_ms>("updated_at_ms"), jr::with_default<&S::segments>("segments"),
                         jr::with_default<&S::files>("files"), jr::with_default<&S::edit_log>("edit_log"));
}


// The project.json text: two-space indent, no final line break;
// bundle_serialize_project when the writer fails.
std::expected<std::string, ProjectError> write_project_document_json(const ProjectBundleDocument& d);

// Reads and parses the entry; a parse fault is bundle_json_parse naming its
// line and column.
std::expected<ProjectBundleDocument, ProjectError> read_project_document(const BundleArchive& archive,
                                                                         std::string_view entry);

}  // namespace velto::bundles

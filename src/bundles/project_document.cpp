#include "bundles/project_document.h"

namespace velto::bundles {

using projects::ProjectErrorKind;

namespace {

OJson segments_json(const std::vector<projects::SegmentDto>& list) {
  OJson out = OJson::array();
  for (const auto& s : list) out.push_back(projects::to_json(s));
  return out;
}

}  // namespace

OJson to_json(const ProjectBundleFileDoc& f) {
  OJson j;
  j["original_file_id"] = f.original_file_id;
  j["name"] = f.name;
  j["file_type"] = f.file_type;
  j["segments"] = segments_json(f.segments);
  return j;
}

OJson to_json(const ProjectBundleEditLogEntry& e) {
  OJson j;
  j["at_ms"] = e.at_ms;
  j["kind"] = e.kind;
  j["detail"] = e.detail;
  return j;
}

OJson to_json(const ProjectBundleDocument& d) {
  OJson j;
  j["name"] = d.name;
  j["created_at_ms"] = d.created_at_ms;
  j["updated_at_ms"] = d.updated_at_ms;
  j["segments"] = segments_json(d.segments);
  OJson files = OJson::array();
  for (const auto& f : d.files) files.push_back(to_json(f));
  j["files"] = std::move(files);
  OJson log = OJson::array();
  for (const auto& e : d.edit_log) log.push_back(to_json(e));
  j["edit_log"] = std::move(log);
  return j;
}

std::expected<std::string, ProjectError> write_project_document_json(const ProjectBundleDocument& d) {
  try {
    return to_indented(to_json(d));
  } catch (const std::exception& e) {
    return std::unexpected(ProjectError(ProjectErrorKind::BundleSerializeProject, {e.what()}));
  }
}

std::expected<ProjectBundleDocument, ProjectError> read_project_document(const BundleArchive& archive,
                                                                         std::string_view entry) {
  auto text = read_bundle_entry(archive, entry);
  if (!text) return std::unexpected(text.error());
  try {
    return core::jr::read_document_located<ProjectBundleDocument>(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(json_parse_error(entry, e.what()));
  }
}

}  // namespace velto::bundles

/*
 * Turns a ProjectBundleDocument into the text of project.json and back; the JSON exceptions caught
 * on the way leave as ProjectError values, so callers handle one kind of failure.
 */
#include "bundles/project_document.h"

namespace velto::bundles {

using projects::ProjectErrorKind;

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
  // An entry that cannot be read keeps its own error, apart from text that does not parse.
  if (!text) return std::unexpected(text.error());
  try {
    return core::jr::read_document_located<ProjectBundleDocument>(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(json_parse_error(entry, e.what()));
  }
}

}  // namespace velto::bundles

/*
 * Turns a bundle's manifest into indented JSON and back, with thrown JSON faults handed back as
 * ProjectError values. Reading does not judge the kind or version, so a parsed manifest still has
 * to go through check_project_manifest before its fields are relied on.
 */
#include "bundles/project_manifest.h"

#include "core/text.h"

namespace velto::bundles {

using projects::ProjectErrorKind;

std::expected<std::string, ProjectError> serialize_project_bundle_manifest(const ProjectBundleManifest& m) {
  try {
    return to_indented(to_json(m));
  } catch (const std::exception& e) {
    return std::unexpected(ProjectError(ProjectErrorKind::BundleSerializeManifest, {e.what()}));
  }
}

std::expected<ProjectBundleManifest, ProjectError> read_project_bundle_manifest(const BundleArchive& archive) {
  auto text = read_bundle_entry(archive, "manifest.json");
  if (!text) return std::unexpected(text.error());
  try {
    return core::jr::read_document_located<ProjectBundleManifest>(*text);
  } catch (const core::jr::ReadError& e) {
    return std::unexpected(json_parse_error("manifest.json", e.what()));
  }
}

std::expected<void, ProjectError> check_project_manifest(const ProjectBundleManifest& m) {
  if (m.kind != kProjectBundleKind) return std::unexpected(bundle_error(ProjectErrorKind::BundleUnsupportedKind));
  // Version 1 stays readable although new bundles carry 2; a version 3 gives an error holding both
  // 3 and 2.
  if (m.version != 1 && m.version != kProjectBundleVersion) {
    return std::unexpected(ProjectError::bundle_unsupported_version(m.version, kProjectBundleVersion));
  }
  return {};
}

// Trailing separators go first: "takes\day1.wav/" gives "day1.wav", while "/" is stripped to
// nothing and gives none.
std::optional<std::string> last_path_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto sep = path.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace velto::bundles

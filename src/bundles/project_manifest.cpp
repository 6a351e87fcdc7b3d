#include "bundles/project_manifest.h"

#include "core/text.h"

namespace velto::bundles {

using projects::ProjectErrorKind;

OJson to_json(const ProjectBundleProjectMeta& m) {
  OJson j;
  j["original_id"] = m.original_id;
  j["name"] = m.name;
  j["created_at_ms"] = m.created_at_ms;
  j["updated_at_ms"] = m.updated_at_ms;
  put_if_set(j, "narrator", m.narrator);
  put_if_set(j, "recorded_at", m.recorded_at);
  put_if_set(j, "location", m.location);
  put_if_set(j, "subject", m.subject);
  put_if_set(j, "transcriber", m.transcriber);
  return j;
}

OJson to_json(const ProjectBundleFileManifest& f) {
  OJson j;
  j["original_file_id"] = f.original_file_id;
  j["name"] = f.name;
  j["file_type"] = f.file_type;
  j["audio_entry"] = f.audio_entry;
  put_if_set(j, "peaks_dir", f.peaks_dir);
  return j;
}

OJson to_json(const ProjectBundleManifest& m) {
  OJson j;
  j["kind"] = m.kind;
  j["version"] = m.version;
  j["exported_at_ms"] = m.exported_at_ms;
  j["project"] = to_json(m.project);
  put_if_set(j, "audio_file", m.audio_file);
  if (!m.files.empty()) {
    OJson files = OJson::array();
    for (const auto& f : m.files) files.push_back(to_json(f));
    j["files"] = std::move(files);
  }
  j["includes_lexicon"] = m.includes_lexicon;
  return j;
}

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
  if (m.version != 1 && m.version != kProjectBundleVersion) {
    return std::unexpected(ProjectError::bundle_unsupported_version(m.version, kProjectBundleVersion));
  }
  return {};
}

std::optional<std::string> last_path_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto sep = path.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace velto::bundles

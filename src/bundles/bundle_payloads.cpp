#include "bundles/bundle_payloads.h"

namespace velto::bundles {

OJson to_json(const BundleFileNameConflict& c) {
  OJson j;
  j["id"] = c.id;
  j["incomingName"] = c.incoming_name;
  j["suggestedName"] = c.suggested_name;
  put_if_set(j, "existingFileId", c.existing_file_id);
  put_if_set(j, "existingProjectId", c.existing_project_id);
  put_if_set(j, "existingProjectName", c.existing_project_name);
  j["sourceProjectLabel"] = c.source_project_label;
  j["sourceKey"] = c.source_key;
  return j;
}

OJson to_json(const ExchangeBundleImportPreview& p) {
  OJson j;
  j["zipPath"] = p.zip_path;
  j["kind"] = p.kind;
  OJson conflicts = OJson::array();
  for (const auto& c : p.conflicts) conflicts.push_back(to_json(c));
  j["conflicts"] = std::move(conflicts);
  return j;
}

OJson to_json(const ImportExchangeBundleResult& r) {
  OJson j;
  j["project"] = r.project;
  j["importedCount"] = r.imported_count;
  j["failedCount"] = r.failed_count;
  j["failedLabels"] = r.failed_labels;
  put_if_set(j, "lexiconWarning", r.lexicon_warning);
  return j;
}

OJson to_json(const LibraryBundleProjectEntry& e) {
  OJson j;
  j["original_id"] = e.original_id;
  j["name"] = e.name;
  j["entry"] = e.entry;
  return j;
}

OJson to_json(const LibraryBundleManifest& m) {
  OJson j;
  j["kind"] = m.kind;
  j["version"] = m.version;
  j["exported_at_ms"] = m.exported_at_ms;
  OJson projects = OJson::array();
  for (const auto& p : m.projects) projects.push_back(to_json(p));
  j["projects"] = std::move(projects);
  j["includes_lexicon"] = m.includes_lexicon;
  if (!m.skipped_project_ids.empty()) j["skipped_project_ids"] = m.skipped_project_ids;
  return j;
}

std::string serialize_library_bundle_manifest(const LibraryBundleManifest& m) { return to_indented(to_json(m)); }

}  // namespace velto::bundles

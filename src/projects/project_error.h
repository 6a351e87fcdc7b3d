#pragma once
// The one error of the project, file and bundle operations that carries a
// stable machine-readable code beside its Chinese display text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::projects {

enum class ProjectErrorKind : std::uint8_t {
  EmptyProjectName,
  ProjectNotFoundById,
  ProjectNotFound,
  TargetFileExists,
  DbPool,
  Db,
  Io,
  WriteFile,
  WriteLexiconBundle,
  ReadLexiconBundle,
  BundleNoExportableAudio,
  BundleUnsupportedKind,
  BundleUnsupportedVersion,
  BundleInvalidAudioName,
  BundleUnsafeAudioPath,
  BundleUnsafeZipPath,
  BundleUncompressedTooLarge,
  BundleTooManySegments,
  BundleMissingEntry,
  BundleEntryTooLarge,
  BundleReadEntry,
  BundleZipEntry,
  BundleOpen,
  BundleRead,
  BundleJsonParse,
  BundleCreate,
  BundleSerializeManifest,
  BundleSerializeProject,
  BundleFinish,
  BundleSave,
  BundleCreateProjectDir,
  BundleWriteAudio,
  BundleReadAudio,
  ExportProjectBundle,
  ImportProjectBundle,
  ExportTextFile,
  DeleteProject,
  ProjectDetailLoad,
  ExportLexiconBundle,
  ImportLexiconBundle,
};

inline constexpr std::size_t kProjectErrorKindCount = 40;

class ProjectError {
 public:
  // Payload fields are display texts, in the order of the variant's template;
  // numbers are passed already formatted (see the factories below).
  ProjectError(ProjectErrorKind kind, std::vector<std::string> fields = {});

  ProjectErrorKind kind() const { return kind_; }
  std::string_view code() const;
  const std::string& message() const { return message_; }
  const std::vector<std::string>& fields() const { return fields_; }

  static ProjectError empty_project_name() { return {ProjectErrorKind::EmptyProjectName}; }
  static ProjectError project_not_found_by_id(std::string id) { return {ProjectErrorKind::ProjectNotFoundById, {std::move(id)}}; }
  static ProjectError project_not_found() { return {ProjectErrorKind::ProjectNotFound}; }
  static ProjectError target_file_exists() { return {ProjectErrorKind::TargetFileExists}; }
  // A failed pool checkout, with the pool's text.
  static ProjectError db_pool(std::string pool_text) { return {ProjectErrorKind::DbPool, {std::move(pool_text)}}; }
  // A database-layer failure, with its display text.
  static ProjectError db(std::string db_text) { return {ProjectErrorKind::Db, {std::move(db_text)}}; }
  static ProjectError io(std::string step_label, std::string io_text) {
    return {ProjectErrorKind::Io, {std::move(step_label), std::move(io_text)}};
  }
  static ProjectError bundle_unsupported_version(std::uint32_t found, std::uint32_t supported) {
    return {ProjectErrorKind::BundleUnsupportedVersion, {std::to_string(found), std::to_string(supported)}};
  }
  static ProjectError bundle_uncompressed_too_large(std::uint64_t limit) {
    return {ProjectErrorKind::BundleUncompressedTooLarge, {std::to_string(limit)}};
  }
  static ProjectError bundle_too_many_segments(std::uint64_t limit) {
    return {ProjectErrorKind::BundleTooManySegments, {std::to_string(limit)}};
  }
  static ProjectError bundle_entry_too_large(std::string entry, std::uint64_t limit) {
    return {ProjectErrorKind::BundleEntryTooLarge, {std::move(entry), std::to_string(limit)}};
  }

 private:
  ProjectErrorKind kind_;
  std::vector<std::string> fields_;
  std::string message_;
};

// Code and display template of a variant ("{}" for each payload field).
std::string_view project_error_code(ProjectErrorKind kind);
std::string_view project_error_template(ProjectErrorKind kind);
// Number of payload fields the variant's template expects.
std::size_t project_error_field_count(ProjectErrorKind kind);

}  // namespace velto::projects

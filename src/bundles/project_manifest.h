#pragma once
// manifest.json of a project bundle: written in version 2, read in versions
// 1 and 2, and the checks every reader applies to it once it is parsed.
#include "bundles/bundle_archive.h"
#include "core/json_struct.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::bundles {

// Records below are written through their descriptor tables.
using core::jr::to_json;

inline constexpr const char* kProjectBundleKind = "velto_project_bundle";
inline constexpr std::uint32_t kProjectBundleVersion = 2;

struct ProjectBundleProjectMeta {
  std::string original_id;
  std::string name;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> narrator;
  std::optional<std::string> recorded_at;
  std::optional<std::string> location;
  std::optional<std::string> subject;
  std::optional<std::string> transcriber;
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleProjectMeta>) {
  using S = ProjectBundleProjectMeta;
  namespace jr = core::jr;
  return jr::describe<S>(
      "ProjectBundleProjectMeta", jr::UnknownKeys::kIgnore, jr::required<&S::original_id>("original_id"),
      jr::required<&S::name>("name"), jr::required<&S::created_at_ms>("created_at_ms"),
      jr::required<&S::updated_at_ms>("updated_at_ms"), jr::with_default<&S::narrator>("narrator").omit_when_absent(),
      jr::with_default<&S::recorded_at>("recorded_at").omit_when_absent(),
      jr::with_default<&S::location>("location").omit_when_absent(),
      jr::with_default<&S::subject>("subject").omit_when_absent(),
      jr::with_default<&S::transcriber>("transcriber").omit_when_absent());
}

struct ProjectBundleFileManifest {
  std::string original_file_id;
  std::string name;
  std::string file_type;
  std::string audio_entry;  // "audio/<file_id>.<ext>"
  std::optional<std::string> peaks_dir;  // "peaks/<file_id>" when peaks were written
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleFileManifest>) {
  using S = ProjectBundleFileManifest;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectBundleFileManifest", jr::UnknownKeys::kIgnore,
                         jr::required<&S::original_file_id>("original_file_id"), jr::required<&S::name>("name"),
                         jr::required<&S::file_type>("file_type"), jr::required<&S::audio_entry>("audio_entry"),
                         jr::with_default<&S::peaks_dir>("peaks_dir").omit_when_absent());
}

struct ProjectBundleManifest {
  std::string kind;
  std::uint32_t version = 0;
  std::int64_t exported_at_ms = 0;
  ProjectBundleProjectMeta project;
  std::optional<std::string> audio_file;  // version 1 only
  std::vector<ProjectBundleFileManifest> files;
  bool includes_lexicon = false;
};
constexpr auto json_struct(core::jr::Tag<ProjectBundleManifest>) {
  using S = ProjectBundleManifest;
  namespace jr = core::jr;
  return jr::describe<S>("ProjectBundleManifest", jr::UnknownKeys::kIgnore, jr::required<&S::kind>("kind"),
                         jr::required<&S::version>("version"), jr::required<&S::exported_at_ms>("exported_at_ms"),
                         jr::required<&S::project>("project"),
                         jr::with_default<&S::audio_file>("audio_file").omit_when_absent(),
                         jr::with_default<&S::files>("files").omit_when_absent(),
                         jr::with_default<&S::includes_lexicon>("includes_lexicon"));
}

// Members in table order; absent optional members and an empty `files` are left out.

// The manifest.json text: two-space indent, no final line break.
std::expected<std::string, ProjectError> serialize_project_bundle_manifest(const ProjectBundleManifest& m);

// Reads and parses manifest.json; a parse fault is bundle_json_parse naming
// its line and column.
std::expected<ProjectBundleManifest, ProjectError> read_project_bundle_manifest(const BundleArchive& archive);

// The kind must be exactly the project bundle kind, then the version 1 or 2.
std::expected<void, ProjectError> check_project_manifest(const ProjectBundleManifest& m);

// The last path component of a bundle path, "/" and "\" both separating and
// a trailing separator ignored; none when empty, "." or "..".
std::optional<std::string> last_path_component(std::string_view path);

}  // namespace velto::bundles

// Project and library bundles: export through the save dialog, the import
// preview through the open dialog, the apply with the user's answers and the
// one-step import. Every rejection is the {code, message} of a ProjectError;
// a cancelled dialog answers null.
#include "bundles/bundle_import.h"
#include "bundles/library_bundle.h"
#include "bundles/project_export.h"
#include "core/app_state.h"
#include "export/save_dialog.h"
#include "ipc/commands/registry.h"
#include "ipc/project_error_dto.h"
#include "platform/file_dialogs.h"
#include "projects/reveal.h"

namespace velto::ipc {

namespace {

using core::AppState;
namespace fs = std::filesystem;
using projects::ProjectError;
using projects::ProjectErrorKind;

// Shared by the save and open dialogs, so exports and imports offer the same file type.
platform::FileFilter zip_filter() { return platform::FileFilter{"ZIP", {"zip"}}; }

std::optional<fs::path> pick_zip_save_path(const std::string& default_name, const AppState& state) {
  return exporter::pick_save_path(default_name, zip_filter(), &state);
}

Reply rejected(const ProjectError& e) { return reply::dto(project_error_to_dto(e)); }

// A task that ends without a result becomes the command's own error.
Reply task_failed(ProjectErrorKind kind) {
  // Call this only from inside a catch block: std::current_exception() is null anywhere else, and
  // the error text is taken from it.
  return rejected(ProjectError(kind, {exception_text(std::current_exception())}));
}

// Turns a bundle result into a reply for whichever T has a result_json overload. The error is
// tested first, because dereferencing an std::expected that holds an error is undefined.
template <class T>
Reply answer_bundle(const std::expected<T, ProjectError>& r) {
  if (!r) return rejected(r.error());
  return reply::ok(result_json(*r));
}

}  // namespace

void register_bundle_commands(CommandTable& t) {
  // There are three ways out: null when the dialog is cancelled, the {code, message} of an error
  // that the writer returns, and task_failed for anything thrown. Arguments are read before the
  // try, so a decoding failure is not relabelled as an export error.
  t.add_async("export_project_bundle", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto file_id = c.arg<std::string>("fileId");
    const auto default_filename = c.arg<std::string>("defaultFilename");
    // Not const, so that the std::move below can really hand the list over; moving from a const
    // vector would copy it.
    auto segments = c.arg<std::vector<projects::SegmentDto>>("segments");
    try {
      const auto path = pick_zip_save_path(default_filename, *st);
      if (!path) return reply::null();
      return answer_bundle(bundles::write_project_bundle(*st, project_id, file_id, *path, std::move(segments), true));
    } catch (...) {
      return task_failed(ProjectErrorKind::ExportProjectBundle);
    }
  });

  t.add_async("export_library_bundle", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto default_filename = c.arg<std::string>("defaultFilename");
    const auto override_project_id = c.opt<std::string>("overrideProjectId");
    const auto override_file_id = c.opt<std::string>("overrideFileId");
    // The two override ids may be absent, but the segments are read with c.arg like a required
    // argument, even when nothing is overridden.
    auto segments = c.arg<std::vector<projects::SegmentDto>>("overrideSegments");
    try {
      const auto path = pick_zip_save_path(default_filename, *st);
      if (!path) return reply::null();
      return answer_bundle(
          bundles::write_library_bundle(*st, *path, override_project_id, override_file_id, std::move(segments)));
    } catch (...) {
      // Shares its error kind with the project export, so the code alone does not tell the page
      // which of the two exports failed.
      return task_failed(ProjectErrorKind::ExportProjectBundle);
    }
  });

  // First half of the two-step import. It builds the preview from the chosen archive; the import
  // itself is left to import_exchange_bundle_apply.
  t.add_async("import_exchange_bundle_preview", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    try {
      const auto path = projects::pick_open_file(zip_filter(), st.get());
      if (!path) return reply::null();
      return answer_bundle(bundles::build_exchange_bundle_preview(*st, *path));
    } catch (...) {
      return task_failed(ProjectErrorKind::ImportProjectBundle);
    }
  });

  // Opens no dialog: the page sends the archive path along with the answers. This handler keeps
  // nothing from the preview call, so the path and the resolutions must both be complete in this
  // request.
  t.add_async("import_exchange_bundle_apply", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto zip_path = c.arg<std::string>("zipPath");
    const auto resolutions = c.arg<std::vector<bundles::BundleFileNameResolution>>("resolutions");
    try {
      return answer_bundle(bundles::apply_exchange_bundle_import(*st, fs::path(zip_path), resolutions));
    } catch (...) {
      return task_failed(ProjectErrorKind::ImportProjectBundle);
    }
  });

  // Dialog and import in a single call. There is no step at which the page could send name
  // resolutions, hence the separate import function that takes none.
  t.add_async("import_project_bundle", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    try {
      const auto path = projects::pick_open_file(zip_filter(), st.get());
      if (!path) return reply::null();
      return answer_bundle(bundles::import_bundle_without_conflicts(*st, *path));
    } catch (...) {
      return task_failed(ProjectErrorKind::ImportProjectBundle);
    }
  });
}

}  // namespace velto::ipc

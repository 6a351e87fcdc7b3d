// File and project operations, the welcome search, project metadata,
// reveal in the file manager and the native pickers. Plain-text rejections,
// except rename_project, update_project_metadata and project_delete, which
// reject with {code, message}.
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "media/media_base_change.h"
#include "ipc/project_error_dto.h"
#include "media/media_base.h"
#include "projects/file_ops.h"
#include "projects/payloads.h"
#include "projects/project_delete.h"
#include "projects/project_meta.h"
#include "projects/reveal.h"
#include "projects/welcome_search.h"

namespace velto::ipc {

namespace {

using core::AppState;

// Used by the two commands that answer with the updated project detail but must reject with {code,
// message}; the general answer helper serves the plain-text commands.
Reply answer_dto(const std::expected<projects::RawProjectDetail, projects::ProjectError>& r) {
  if (!r) return reply::dto(project_error_to_dto(r.error()));
  return reply::ok(projects::to_json(*r));
}

}  // namespace

// Most handlers follow one pattern: fetch AppState, decode the arguments into locals, call one
// projects function and let answer translate the outcome. The ones that differ do so because of
// their error form, an optional state or a result that needs assembling.
void register_fileops_commands(CommandTable& t) {
  t.add_sync("rename_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    const auto name = c.arg<std::string>("name");
    return answer(projects::rename_file(*st, file_id, name));
  });

  t.add_sync("delete_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    return answer(projects::delete_file(*st, file_id));
  });

  // Copy and move take the same two arguments and differ only in the function called, so a change
  // to one argument list probably belongs in the other as well.
  t.add_sync("copy_file_to_project", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    const auto dest = c.arg<std::string>("destProjectId");
    return answer(projects::copy_file_to_project(*st, file_id, dest));
  });

  t.add_sync("move_file_to_project", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    const auto dest = c.arg<std::string>("destProjectId");
    return answer(projects::move_file_to_project(*st, file_id, dest));
  });

  t.add_async("project_delete", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    try {
      // Two failure paths meet in one form. An error that the deletion returns keeps its own code,
      // while a thrown exception is reported as DeleteProject with e.what() as its detail. Success
      // answers null, so the page has to drop the project from its own list.
      auto r = projects::delete_project_row(*st, project_id);
      if (!r) return reply::dto(project_error_to_dto(r.error()));
      return reply::null();
    } catch (const std::exception& e) {
      // The deletion did not run to its end.
      return reply::dto(project_error_to_dto(projects::ProjectError(projects::ProjectErrorKind::DeleteProject, {e.what()})));
    }
  });

  t.add_sync("rename_project", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto name = c.arg<std::string>("name");
    return answer_dto(projects::rename_project(*st, project_id, name));
  });

  t.add_sync("update_project_metadata", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    // Each field is optional by itself. A request with only narrator yields an m whose other four
    // fields are empty, and that difference between absent and present text reaches
    // update_project_metadata intact.
    projects::ProjectMetadata m;
    m.narrator = c.opt<std::string>("narrator");
    m.recorded_at = c.opt<std::string>("recordedAt");
    m.location = c.opt<std::string>("location");
    m.subject = c.opt<std::string>("subject");
    m.transcriber = c.opt<std::string>("transcriber");
    return answer_dto(projects::update_project_metadata(*st, project_id, m));
  });

  t.add_sync("welcome_search_files", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto query = c.arg<std::string>("query");
    // An absent limit is passed on empty, not as 0, so the default is left to the search function.
    // The content search below does the same.
    const auto limit = c.opt<std::uint32_t>("limit");
    return answer(projects::welcome_search_files(*st, query, limit));
  });

  t.add_sync("welcome_search_content", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto query = c.arg<std::string>("query");
    const auto limit = c.opt<std::uint32_t>("limit");
    return answer(projects::welcome_search_content(*st, query, limit));
  });

  // The page names a file by id and sends no path; finding the location on disk is left to the
  // projects code. The project variant works the same way.
  t.add_sync("reveal_file_in_file_manager", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto file_id = c.arg<std::string>("fileId");
    return answer(projects::reveal_file_in_file_manager(*st, file_id));
  });

  t.add_sync("reveal_project_in_file_manager", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    return answer(projects::reveal_project_in_file_manager(*st, project_id));
  });

  t.add_sync("open_app_data_folder", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(projects::open_app_data_folder(st->app_data_root));
  });

  // The pickers take no state; the data root, when there is one, only
  // receives the line that says no dialog could be shown.
  t.add_sync("pick_text_path", [](CommandContext& c) {
    // Unlike the commands above, an empty state is acceptable here, and st.get() then passes a
    // null pointer to the picker.
    auto st = c.find_state<AppState>();
    return answer(projects::pick_text_path(st.get()));
  });

  t.add_sync("pick_audio_path", [](CommandContext& c) {
    auto st = c.find_state<AppState>();
    return answer(projects::pick_audio_path(st.get()));
  });

  t.add_sync("pick_audio_paths", [](CommandContext& c) {
    auto st = c.find_state<AppState>();
    auto r = projects::pick_audio_paths(st.get());
    if (!r) return reply::text(r.error());
    // Starting from an explicit array makes an empty selection answer [] and not null, so the page
    // can loop over the reply without a special case.
    OJson list = OJson::array();
    for (const auto& p : *r) list.push_back(p);
    return reply::ok(list);
  });

  // Shows what a change of folder would involve without making it: the reply pairs the chosen
  // folder with the summary of managed media. Storing the choice is the work of
  // set_media_base_dir_pref.
  t.add_sync("pick_media_base_dir_preview", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto picked = projects::pick_paths({platform::DialogKind::kPickFolder, "选择媒体存放目录", std::nullopt}, st.get());
    if (!picked) return reply::text(picked.error());
    // Cancelling leaves the list empty. Returning here skips the summary and also guards the
    // front() call below, which is undefined on an empty list.
    if (picked->empty()) return reply::null();
    // Dereferences the state, which is why this picker asks for it with c.state while the other
    // three use find_state.
    auto summary = media::get_media_base_managed_summary(*st);
    if (!summary) return reply::text(summary.error());
    return reply::ok(media::to_json(media::MediaBasePickPreview{media::display_path_string(picked->front()), *summary}));
  });
}

}  // namespace velto::ipc

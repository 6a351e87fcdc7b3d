// Creation and import of projects and files from recordings and
// transcripts, the duplicate check before an import, and the media folder.
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "media/asset_scope.h"
#include "media/media_base.h"
#include "media/media_base_change.h"
#include "projects/import_duplicates.h"

namespace velto::ipc {

namespace {

// The asset scope belongs to the application handle: its absence is no error.
std::shared_ptr<media::AssetScope> asset_scope(const CommandContext& c) {
  try {
    return c.state<media::AssetScope>("app");
  } catch (const Rejection&) {
    return nullptr;
  }
}

}  // namespace

void register_intake_commands(CommandTable& t) {
  t.add_sync("check_project_import_duplicate", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto src_path = c.arg<std::string>("srcPath");
    const auto replace = c.opt<std::string>("replaceTargetFileId");
    auto r = projects::check_project_import_duplicate(*st, project_id, src_path, replace);
    return r ? reply::ok(projects::to_json(*r)) : reply::text(r.error());
  });

  t.add_sync("get_media_base_dir_info", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    return reply::ok(media::to_json(media::get_media_base_dir_info(*st)));
  });

  t.add_sync("get_media_base_managed_summary", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    auto r = media::get_media_base_managed_summary(*st);
    return r ? reply::ok(media::to_json(*r)) : reply::text(r.error());
  });

  // Never relocates: with recordings in the library the change is refused.
  t.add_sync("set_media_base_dir_pref", [](CommandContext& c) {
    const auto path = c.opt<std::string>("path");
    auto scope = asset_scope(c);
    auto st = c.state<core::AppState>("state");
    auto r = media::set_media_base_dir_pref(*st, path, scope.get());
    return r ? reply::ok(media::to_json(*r)) : reply::text(r.error());
  });
}

}  // namespace velto::ipc

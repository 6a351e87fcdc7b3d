// Creation and import of projects and files from recordings and
// transcripts, the duplicate check before an import, and the media folder.
#include "core/app_state.h"
#include "ipc/commands/registry.h"
#include "media/asset_scope.h"
#include "media/media_base.h"
#include "media/media_base_change.h"
#include "projects/import_duplicates.h"
#include "projects/project_intake.h"
#include "projects/transcript_import.h"

namespace velto::ipc {

namespace {

// An asynchronous body whose work failed instead of returning answers
// with the command's own head and the failure's text.
template <typename Fn>
Reply guarded_job(std::string_view failed_head, Fn&& fn) {
  // Runs fn at once, on the calling thread, and returns its reply. That is why the callers may
  // capture their locals by reference: the lambda does not outlive the call.
  try {
    return fn();
  } catch (const Rejection&) {
    // Keeps a Rejection as it is. Were this handler removed or placed second, a Rejection that is
    // also a std::exception would be reworded as an import failure.
    throw;
  } catch (const std::exception& e) {
    // The head carries its own colon and space. "导入文本失败: " and an exception reading "disk full"
    // give "导入文本失败: disk full". Errors that fn returns as values do not come through here and so
    // lack the head.
    return reply::text(std::string(failed_head) + e.what());
  }
}

}  // namespace

void register_intake_commands(CommandTable& t) {
  t.add_sync("create_empty_text_file", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto name = c.arg<std::string>("name");
    return answer(projects::create_empty_text_file(*st, project_id, name));
  });

  t.add_async("create_project_from_text", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto name = c.arg<std::string>("name");
    // Arguments are read outside guarded_job in each of these commands, so the failure head is
    // kept for the work itself.
    const auto src_path = c.arg<std::string>("srcPath");
    return guarded_job("导入文本失败: ", [&] {
      return answer(projects::create_project_from_text(*st, name, src_path));
    });
  });

  t.add_async("project_create_from_audio", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto name = c.arg<std::string>("name");
    const auto src_path = c.arg<std::string>("srcPath");
    return guarded_job("导入音频失败: ", [&] {
      auto r = projects::project_create_from_audio(*st, name, src_path);
      if (!r) return reply::text(r.error());
      // Runs only after a successful import and before the reply is built, so the file is already
      // in the asset scope when the page learns of the new project. Swapping the two would open a
      // gap in which the page might ask for it too early.
      media::asset_scope_allow_file(core::asset_scope(), r->second);
      return reply::ok(projects::to_json(r->first));
    });
  });

  t.add_async("import_text_to_project", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto name = c.arg<std::string>("name");
    const auto src_path = c.arg<std::string>("srcPath");
    return guarded_job("导入文本失败: ", [&] {
      auto r = projects::import_text_as_new_file(*st, project_id, name, src_path);
      // Only the first half of the result is used. Unlike the audio imports, no file is added to
      // the asset scope for a text.
      return r ? reply::ok(projects::to_json(r->first)) : reply::text(r.error());
    });
  });

  t.add_async("import_audio_to_project", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto name = c.arg<std::string>("name");
    const auto src_path = c.arg<std::string>("srcPath");
    return guarded_job("导入音频失败: ", [&] {
      auto r = projects::import_audio_to_project(*st, project_id, name, src_path);
      if (!r) return reply::text(r.error());
      // Same order as in project_create_from_audio: an error returns first, then the recording is
      // allowed, then the detail is sent.
      media::asset_scope_allow_file(core::asset_scope(), r->second);
      return reply::ok(projects::to_json(r->first));
    });
  });

  t.add_async("import_transcript_to_project", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto src_path = c.arg<std::string>("srcPath");
    // Optional: without a target file id the choice of the receiving file is left to
    // import_transcript_resolve_target.
    const auto target = c.opt<std::string>("targetFileId");
    return guarded_job("导入转录稿失败: ", [&] {
      return answer(projects::import_transcript_resolve_target(*st, project_id, src_path, target));
    });
  });

  // A separate question that the page asks before importing. The import commands here do not call
  // it themselves, so skipping it skips the duplicate warning.
  t.add_sync("check_project_import_duplicate", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto src_path = c.arg<std::string>("srcPath");
    const auto replace = c.opt<std::string>("replaceTargetFileId");
    return answer(projects::check_project_import_duplicate(*st, project_id, src_path, replace));
  });

  t.add_sync("get_media_base_dir_info", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    // Sent straight through reply::ok because this call has no error to return, whereas the
    // summary below goes through answer.
    return reply::ok(media::to_json(media::get_media_base_dir_info(*st)));
  });

  t.add_sync("get_media_base_managed_summary", [](CommandContext& c) {
    auto st = c.state<core::AppState>("state");
    return answer(media::get_media_base_managed_summary(*st));
  });

  // Never relocates: with recordings in the library the change is refused.
  t.add_sync("set_media_base_dir_pref", [](CommandContext& c) {
    const auto path = c.opt<std::string>("path");
    auto st = c.state<core::AppState>("state");
    // The scope is passed by address so that the media code can work on it as part of the change;
    // this handler does not touch it. An absent path arrives as an empty optional, which is
    // distinct from an empty string.
    return answer(media::set_media_base_dir_pref(*st, path, &core::asset_scope()));
  });
}

}  // namespace velto::ipc

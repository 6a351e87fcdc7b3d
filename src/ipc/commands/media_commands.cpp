// The waveform peaks cache and the media folder's changes: generation and
// status of a file's peaks, their clean-up, and moving the media tree.
#include "asr/activity.h"
#include "core/app_state.h"
#include "core/asset_scope.h"
#include "ipc/commands/registry.h"
#include "media/media_base.h"
#include "media/media_base_change.h"
#include "media/peaks_commands.h"
#include "playback/native_audio_release.h"
#include "projects/peaks_gc.h"
#include "projects/queries.h"
#include "projects/reveal.h"
#include "media/duration_probe.h"

namespace velto::ipc {

namespace {

using core::AppState;

// Supplies the peaks code with its duration probe and a way to store a duration. The store
// callback receives the connection from its caller, so it takes none from the pool itself.
media::PeaksServices peaks_services() {
  media::PeaksServices s;
  s.media_duration = [](const std::filesystem::path& p) { return media::probe_media_duration_sec(p); };
  // The callback returns nothing and drops the update's result, so a duration that could not be
  // stored is not reported to the peaks code as an error.
  s.store_duration = [](db::Connection& c, std::string_view file_id, double seconds) {
    (void)projects::update_file_duration(c, file_id, seconds);
  };
  return s;
}

media::MediaChangeHooks change_hooks(const CommandContext& c) {
  media::MediaChangeHooks h;
  // The function itself is stored, not its result, so the count is taken when the change asks for
  // it and not when the hooks are built.
  h.transcriptions_in_flight = asr::sidecar_inflight_requests;
  // Without a managed playback state the release hook keeps its default. Otherwise the lambda
  // holds its own copy of the state handle, independent of this local variable.
  if (auto audio = c.find_state<playback::NativeAudioState>()) {
    h.release_playback = [audio] { playback::native_audio_release(*audio); };
  }
  h.scope = &core::asset_scope();
  return h;
}

// An asynchronous job that failed instead of answering rejects with the
// command's head and the failure's description.
template <typename Fn>
Reply job(std::string_view failed_head, Fn&& fn) {
  try {
    return fn();
  } catch (const Rejection&) {
    // A Rejection already carries its own reply, so it passes through without the head. This
    // handler has to stay first, because catch clauses are tried in order and the last one would
    // take it.
    throw;
  } catch (const std::exception& e) {
    return reply::text(std::string(failed_head) + e.what());
  } catch (...) {
    return reply::text(std::string(failed_head) + "unknown failure");
  }
}

}  // namespace

void register_media_commands(CommandTable& t) {
  // A missing "force" counts as false, while a missing duration stays absent and is passed on as
  // such. Arguments are decoded outside job, so only failures of the peaks work get its head.
  t.add_async("ensure_waveform_peaks", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto file_id = c.arg<std::string>("fileId");
    const bool force = c.opt<bool>("force").value_or(false);
    const auto media_duration = c.opt<double>("mediaDurationSec");
    return job("peaks 任务失败: ", [&] {
      return answer(media::ensure_waveform_peaks(*st, peaks_services(), project_id, file_id, force, media_duration));
    });
  });

  // The status call returns a plain value with no error side, so it is converted directly and not
  // passed through answer.
  t.add_sync("waveform_peaks_status", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto file_id = c.arg<std::string>("fileId");
    return reply::ok(media::to_json(media::waveform_peaks_status(*st, project_id, file_id)));
  });

  t.add_sync("clear_waveform_peaks_for_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto project_id = c.arg<std::string>("projectId");
    const auto file_id = c.arg<std::string>("fileId");
    return answer(media::clear_waveform_peaks_for_file(*st, project_id, file_id));
  });

  t.add_sync("waveform_peaks_cache_info", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(projects::waveform_peaks_cache_info(*st));
  });

  // Takes no project or file, unlike clear_waveform_peaks_for_file. It deletes, so it stays out of
  // kReadOnly, where waveform_peaks_cache_info is listed.
  t.add_sync("clear_orphan_waveform_peaks_cache", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(projects::clear_orphan_waveform_peaks_cache(*st));
  });

  t.add_sync("scoped_waveform_file_meta", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    const auto path = c.arg<std::string>("path");
    return answer(media::scoped_waveform_file_meta(*st, path));
  });

  // The path may be absent, but "relocate" is required, so the caller has to state whether files
  // are to move. The hooks are built inside job, which also covers a failure in building them.
  t.add_async("commit_media_base_dir_change", [](CommandContext& c) {
    const auto path = c.opt<std::string>("path");
    const bool relocate = c.arg<bool>("relocate");
    auto st = c.state<AppState>("state");
    return job("搬迁任务失败: ", [&] { return answer(media::apply_media_base_change(*st, path, relocate, change_hooks(c))); });
  });

  // Never relocates: with recordings in the library the change is refused.
  t.add_sync("pick_media_base_dir", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto picked = projects::pick_paths({platform::DialogKind::kPickFolder, "选择媒体存放目录", std::nullopt}, st.get());
    if (!picked) return reply::text(picked.error());
    // Choosing no folder answers null and returns before the change is applied, leaving the media
    // folder as it was.
    if (picked->empty()) return reply::null();
    return answer(media::apply_media_base_change(*st, media::display_path_string(picked->front()), false, change_hooks(c)));
  });
}

}  // namespace velto::ipc

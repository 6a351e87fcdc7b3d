// Settings profiles, the diagnostics bundle, quality evaluation and the
// correction-memory export: dialogs and argument decoding here, the work in
// the settings module.
#include "core/app_state.h"
#include "core/text.h"
#include "export/save_dialog.h"
#include "ipc/commands/registry.h"
#include "platform/file_dialogs.h"
#include "projects/reveal.h"
#include "settings/correction_export.h"
#include "settings/diagnostic_bundle.h"
#include "settings/profile_files.h"
#include "settings/quality_eval.h"

#include <filesystem>

namespace velto::ipc {

namespace {

using core::AppState;
namespace fs = std::filesystem;

// A path may hold bytes that are not valid UTF-8, which JSON text cannot carry, so the text is
// repaired first. The answered string can therefore differ from the bytes of the real path.
Reply answer_path(const fs::path& p) { return reply::ok(OJson(text::to_valid_utf8(p.string()))); }

// The braces fill DiagnosticStates by position, so the order of the three lookups must follow the
// order of its fields.
settings::DiagnosticStates diagnostic_states(const CommandContext& c) {
  return {c.find_state<asr::AsrSupervisorState>(), c.find_state<asr::BundledLaunchReportState>(),
          c.find_state<runtime::LocalRuntimeJobState>()};
}

}  // namespace

void register_settings_commands(CommandTable& t) {
  t.add_sync("export_settings_profile", [](CommandContext& c) {
    // Decoded and validated before the dialog opens, so nobody is asked for a file name for a
    // profile that is then refused. The validator returns a value only when it refuses, and that
    // value is the rejection text.
    const auto profile = c.arg<settings::SettingsProfileV1>("profile");
    if (auto refused = settings::validate_settings_profile(profile)) return reply::text(*refused);
    const auto log_state = c.find_state<AppState>();
    auto path = exporter::pick_save_path("velto-profile.yaml", platform::FileFilter{"YAML", {"yaml", "yml"}},
                                         log_state.get());
    // A dialog closed without a choice is a success with the body null, not a rejection; the other
    // dialog commands here answer the same way.
    if (!path) return reply::null();
    // The result is tested after the semicolon, so the branch is entered only on failure and
    // `written` still holds the error text there.
    if (auto written = settings::write_settings_profile_file(*path, profile); !written) {
      return reply::text(written.error());
    }
    return answer_path(*path);
  });

  t.add_sync("import_settings_profile", [](CommandContext& c) {
    const auto log_state = c.find_state<AppState>();
    auto path = projects::pick_open_file(platform::FileFilter{"Profile", {"yaml", "yml", "json"}}, log_state.get());
    if (!path) return reply::null();
    auto profile = settings::read_settings_profile_file(*path);
    if (!profile) return reply::text(profile.error());
    return reply::ok(settings::imported_settings_profile_to_json(*profile));
  });

  // The bundle takes seconds (database copy, loopback probes): it runs on the
  // pool, never on the command thread.
  t.add_async("export_diagnostic_bundle", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto path = exporter::pick_save_path("velto-diagnostic.zip", platform::FileFilter{"ZIP", {"zip"}}, st.get());
    if (!path) return reply::null();
    // The bundle reads the database file by its path.
    (void)core::ensure_database(*st);
    // The result of ensure_database is dropped, so a failure it returns does not end the export.
    // The try covers collecting the sources as well as writing the bundle; an exception from
    // either becomes this command's failure text, and a non-standard one reads "unknown failure"
    // instead of the dispatcher's "task failed".
    try {
      const auto sources = settings::live_diagnostic_sources(diagnostic_states(c));
      if (auto written = settings::write_diagnostic_bundle(sources, st->app_data_root, st->db_path, *path); !written) {
        return reply::text(written.error());
      }
    } catch (...) {
      return reply::text(exception_text(std::current_exception()));
    }
    return answer_path(*path);
  });

  t.add_async("quality_run_eval", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // Absent or null `args` runs with the defaults, as an empty object does.
    const auto args = c.opt<settings::QualityRunEvalArgs>("args").value_or(settings::QualityRunEvalArgs{});
    // The mode is checked before the run starts, so a refused one costs no evaluation; `*mode`
    // below relies on this early return.
    auto mode = settings::checked_hotwords_mode(args.hotwords_mode);
    if (!mode) return reply::text(mode.error());
    try {
      return answer(settings::run_quality_eval_blocking(st->app_data_root, settings::find_dev_repo_root(),
                                                        args.filter_id, *mode));
    } catch (...) {
      // Caught here rather than left to Dispatcher::run_entry so that the text gets its prefix: an
      // exception saying "disk full" answers "评测任务异常: disk full". A failure that the run returns
      // as a value goes through answer() without the prefix.
      return reply::text("评测任务异常: " + exception_text(std::current_exception()));
    }
  });

  t.add_sync("quality_get_last_report", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(settings::stored_report(settings::last_report_path(st->app_data_root)));
  });

  t.add_sync("quality_get_baseline_report", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // Differs from quality_get_last_report only in the path; both reports go through the same
    // stored_report call.
    return answer(settings::stored_report(settings::baseline_report_path(st->app_data_root)));
  });

  t.add_sync("quality_import_report_file", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    auto path = projects::pick_open_file(platform::FileFilter{"JSON", {"json"}}, st.get());
    if (!path) return reply::null();
    return answer(settings::import_eval_report(st->app_data_root, *path));
  });

  t.add_sync("quality_set_baseline_from_last", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    return answer(settings::set_baseline_from_last(st->app_data_root));
  });

  t.add_sync("quality_last_report_path_cmd", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // The body does not look whether a report exists there, so a successful answer says nothing
    // about the file.
    return answer_path(settings::last_report_path(st->app_data_root));
  });

  t.add_sync("quality_export_correction_memory_jsonl", [](CommandContext& c) {
    auto st = c.state<AppState>("state");
    // Read before the dialog, so a missing or mistyped flag is rejected before the user picks a
    // file.
    const bool redact = c.arg<bool>("redactText");
    auto path = exporter::pick_save_path("correction-memory.jsonl", platform::FileFilter{"JSONL", {"jsonl"}}, st.get());
    if (!path) return reply::null();
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing entry and is refused. The call fills `ec` before `!ec` is evaluated; when the
    // status cannot be read, the test is false and the export goes on.
    if (fs::symlink_status(*path, ec).type() != fs::file_type::not_found && !ec) {
      return reply::text(settings::kJsonlTargetExists);
    }
    // Taken only after the dialog and the target check, so no pooled connection is held while the
    // user is choosing.
    auto conn = core::get_pooled_connection(*st);
    if (!conn) return reply::text(conn.error());
    if (auto written = settings::export_correction_memory_jsonl(**conn, *path, redact); !written) {
      return reply::text(written.error());
    }
    return answer_path(*path);
  });
}

}  // namespace velto::ipc

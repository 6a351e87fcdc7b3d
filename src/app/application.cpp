#include "app/application.h"

#include "net/http.h"

#include "asr/asr_states.h"
#include "asr/companion_files.h"
#include "asr/supervisor.h"
#include "bundles/import_journal.h"
#include "bundles/staging.h"
#include "playback/native_audio.h"
#include "playback/native_audio_state.h"
#include "postprocess/cancel_registry.h"
#include "runtime/health_check.h"
#include "runtime/inspection.h"
#include "runtime/job_states.h"
#include "speech/cancel_state.h"

#include "core/build_info.h"
#include "lexicon/correction_learn.h"
#include "projects/correction_hook.h"
#include "core/desktop_log.h"
#include "media/asset_scope.h"
#include "projects/import_backfill.h"
#include "settings/diagnostic_bundle.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include <mutex>
#include <thread>

namespace velto::app {

struct TransportSlot {
  std::mutex mu;
  ipc::AppHandle handle;
  ipc::AppHandle get() {
    std::lock_guard lock(mu);
    return handle;
  }
};

Application::Application(std::optional<std::string> only_command)
    : pool(std::make_unique<core::TaskPool>(core::TaskPool::kMachineThreads)),
      serial(std::make_unique<core::SerialExecutor>()),
      transport(std::make_shared<TransportSlot>()) {
  // The dispatcher keeps a copy of the handle, so it forwards to whichever
  // transport is attached when a command uses it.
  handle.emit = [slot = transport](const std::string& event, const std::string& payload) {
    if (auto h = slot->get(); h.emit) h.emit(event, payload);
  };
  handle.exit = [slot = transport](int code) {
    if (auto h = slot->get(); h.exit) h.exit(code);
  };
  handle.restart = [slot = transport] {
    if (auto h = slot->get(); h.restart) h.restart();
  };
  handle.spawn = [tasks = pool.get()](std::function<void()> task) { tasks->post(std::move(task)); };
  if (only_command) table.keep_only(std::move(*only_command));
  ipc::register_all_commands(table);
  dispatcher = std::make_unique<ipc::Dispatcher>(table, states, handle, *serial, *pool);
}

Application::~Application() = default;

void Application::attach_transport(ipc::AppHandle h) {
  std::lock_guard lock(transport->mu);
  transport->handle = std::move(h);
}

namespace {

// The segment save learns through the correction memory.
void install_correction_hooks() {
  projects::CorrectionHooks hooks;
  hooks.learn_from_explicit_pairs = [](db::Connection& c,
                                       const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::int64_t now) { return lexicon::learn_from_explicit_pairs(c, pairs, now); };
  hooks.count_rule_hits_in_edits = [](db::Connection& c, const std::unordered_map<std::string, std::string>& baseline,
                                      const std::vector<projects::SegmentDto>& saved,
                                      const std::vector<std::pair<std::string, std::string>>& counted,
                                      std::int64_t now) {
    std::vector<lexicon::EditedSegment> edited;
    edited.reserve(saved.size());
    for (const auto& s : saved) edited.push_back({s.uid ? std::string_view(*s.uid) : std::string_view(), s.text});
    return lexicon::count_rule_hits_in_edits(c, baseline, edited, counted, now);
  };
  projects::set_correction_hooks(std::move(hooks));
}

// Automated runs ask for a diagnostics bundle some time after start-up.
void start_automation_tasks(Application& app) {
  const char* automation = std::getenv("VELTO_AUTOMATION");
  const char* target = std::getenv("VELTO_AUTOMATION_DIAGNOSTIC_ZIP");
  if (automation == nullptr || std::string_view(automation) != "1" || target == nullptr) return;
  // The bundle reads the database file by its path.
  (void)core::ensure_database(*app.app_state);
  settings::DiagnosticStates states{app.states.find<asr::AsrSupervisorState>(),
                                    app.states.find<asr::BundledLaunchReportState>(),
                                    app.states.find<runtime::LocalRuntimeJobState>()};
  settings::start_automation_diagnostic_zip_task(settings::live_diagnostic_sources(states),
                                                 app.app_state->app_data_root, app.app_state->db_path, target,
                                                 std::chrono::seconds(20));
}

}  // namespace

std::expected<void, std::string> app_setup(Application& app) {
  // Loading the library (libcurl and its TLS stacks) takes tens of
  // milliseconds: begun first, it overlaps opening the database.
  if (app.preload_http) app.pool->post([] { net::http::preload_http_library(); });
  install_correction_hooks();
  core::init_resource_roots(core::shell_resource_dir());
  auto shell_dir = core::shell_app_data_dir();
  if (!shell_dir) return std::unexpected(shell_dir.error());
  core::OpenDatabaseHooks hooks;
  if (app.import_backfill) {
    hooks.backfill = [](const core::AppState& state) { projects::import_provenance_backfill_thread(state); };
    hooks.backfill_due = [](db::Connection& c) { return projects::import_provenance_backfill_due(c); };
  }
  // The scope the shell's asset handler consults.
  hooks.allow_stored_audio = [](const core::AppState& state) {
    return media::asset_scope_allow_stored_audio(core::asset_scope(), state);
  };
  hooks.whole_pool_up_front = app.whole_pool_up_front;
  hooks.deferred = app.deferred_database;
  hooks.deferred_failure = app.deferred_failure;
  auto opened = core::open_database(*shell_dir, hooks);
  if (!opened) return std::unexpected(opened.error());
  const auto& root = opened->app_data_root;
  const auto info = core::build_app_build_info(opened->app_data_root, opened->db_path);
  // Both lines in one write: a one-shot invoke pays for each.
  const std::string startup_line =
      "INFO parity startup: profile=" + info.shell_profile + " platform=" + info.platform_os + "-" + info.platform_arch;
  const std::string bundle_line = std::string("INFO parity bundle: asr_shell_managed=") +
                                  (info.asr_shell_managed ? "true" : "false") + " bundled_sidecar_build=" +
                                  (info.bundled_sidecar_build ? "present" : "missing");
  core::append_desktop_log(root, {startup_line, bundle_line});
  app.app_state = std::make_shared<core::AppState>(std::move(*opened));
  // An import killed mid-way leaves notes: its partial project folder goes,
  // and what it overwrote is removed only when its commit went through.
  bundles::settle_import_journals(*app.app_state);
  bundles::remove_abandoned_staging_dirs(*app.app_state);
  // The nine managed states, in the order commands may rely on.
  app.states.manage(app.app_state);
  app.states.manage(std::make_shared<asr::SidecarChildState>());
  app.states.manage(std::make_shared<asr::BundledLaunchReportState>());
  app.states.manage(std::make_shared<asr::AsrSupervisorState>());
  app.states.manage(std::make_shared<runtime::LocalRuntimeJobState>());
  app.states.manage(std::make_shared<runtime::CudaSidecarJobState>());
  app.states.manage(std::make_shared<postprocess::PostprocessCancelRegistry>());
  app.states.manage(std::make_shared<speech::TranscribeCancelState>());
  app.states.manage(std::make_shared<playback::NativeAudioState>());
  start_automation_tasks(app);
  // What the supervision reads of the runtime installation: the installed
  // runtime's executable and the phase of its job.
  asr::set_local_runtime_hooks(asr::LocalRuntimeHooks{
      [](const std::filesystem::path& data_root) { return runtime::ready_local_runtime_executable(data_root); },
      [job = app.states.find<runtime::LocalRuntimeJobState>()]() -> std::string {
        if (!job) return {};
        return job->job.with([](runtime::InstallJob& j) { return j.progress.phase; }).value_or(std::string());
      },
      [](const std::filesystem::path& data_root) { return runtime::inspect_local_runtime_install(data_root).status; }});
  if (app.start_companion) asr::startup_sidecar_task(asr::make_sidecar_host(app.states));
  return {};
}

void handle_exit(Application& app) {
  // The player goes first: its output and threads must not outlive the exit.
  if (auto audio = app.states.find<playback::NativeAudioState>()) playback::native_audio_stop(*audio);
  // Only a child this process started is ended; an adopted companion runs on.
  asr::sidecar_close_for_exit(asr::make_sidecar_host(app.states));
  // A runtime being health-checked must not outlive the application.
  runtime::stop_running_health_checks();
}

}  // namespace velto::app

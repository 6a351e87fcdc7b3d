#include "app/application.h"

#include "core/build_info.h"
#include "core/desktop_log.h"
#include "media/asset_scope.h"
#include "projects/import_backfill.h"

#include <thread>

namespace velto::app {

Application::Application()
    : pool(std::make_unique<core::TaskPool>(std::max(8u, std::thread::hardware_concurrency()))),
      serial(std::make_unique<core::SerialExecutor>()) {
  ipc::register_all_commands(table);
  dispatcher = std::make_unique<ipc::Dispatcher>(table, states, handle, *serial, *pool);
}

Application::~Application() = default;

std::expected<void, std::string> app_setup(Application& app) {
  core::init_resource_roots(core::shell_resource_dir());
  auto shell_dir = core::shell_app_data_dir();
  if (!shell_dir) return std::unexpected(shell_dir.error());
  // The web view's asset scope; the shell's asset handler consults it.
  auto scope = std::make_shared<media::AssetScope>();
  core::OpenDatabaseHooks hooks;
  hooks.backfill = [](const core::AppState& state) { projects::import_provenance_backfill_thread(state); };
  hooks.allow_stored_audio = [scope](const core::AppState& state) {
    return media::asset_scope_allow_stored_audio(*scope, state);
  };
  auto opened = core::open_database(*shell_dir, hooks);
  if (!opened) return std::unexpected(opened.error());
  const auto& root = opened->app_data_root;
  const auto info = core::build_app_build_info(opened->app_data_root, opened->db_path);
  core::append_desktop_log(root, "INFO parity startup: profile=" + info.shell_profile +
                                     " platform=" + info.platform_os + "-" + info.platform_arch);
  core::append_desktop_log(root, std::string("INFO parity bundle: asr_shell_managed=") +
                                     (info.asr_shell_managed ? "true" : "false") + " bundled_sidecar_build=" +
                                     (info.bundled_sidecar_build ? "present" : "missing"));
  app.app_state = std::make_shared<core::AppState>(std::move(*opened));
  app.states.manage(app.app_state);
  app.states.manage(scope);
  return {};
}

void handle_exit(Application&) {}

}  // namespace velto::app

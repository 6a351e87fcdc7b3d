#pragma once
// The assembled application: managed states, the command table, where
// commands run, and the dispatcher. One per process.
#include "core/app_state.h"
#include "core/executors.h"
#include "core/state_registry.h"
#include "ipc/command.h"
#include "ipc/dispatcher.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velto::app {

inline constexpr int kExitStartFailure = 101;

struct TransportSlot;

struct Application {
  // `only_command`: the table holds that command alone (a one-shot `invoke`
  // runs nothing else; any other name is answered as unknown).
  explicit Application(std::optional<std::string> only_command = std::nullopt);
  ~Application();

  // Routes `handle` (what commands see) to the transport that serves the
  // page: its pushes, exit and restart. An empty handle detaches.
  void attach_transport(ipc::AppHandle transport);

  core::StateRegistry states;
  ipc::CommandTable table;
  ipc::AppHandle handle;
  std::unique_ptr<core::TaskPool> pool;
  std::unique_ptr<core::SerialExecutor> serial;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::shared_ptr<core::AppState> app_state;
  std::shared_ptr<TransportSlot> transport;
  // Whether app_setup starts the companion (a one-shot invoke does not).
  bool start_companion = true;
  // Whether all of the database pool opens during app_setup (a one-shot
  // invoke opens the connections its command asks for).
  bool whole_pool_up_front = true;
  // Whether the import back-fill runs beside the commands (a one-shot invoke
  // exits long before a due back-fill could finish, and would only slow its
  // one command down).
  bool import_backfill = true;
  // Whether the database opens (checked and migrated) when a command first
  // uses it instead of in app_setup (a one-shot invoke whose command may not
  // use it); a failed opening then goes to `deferred_failure`.
  bool deferred_database = false;
  std::function<void(const std::string&)> deferred_failure;
  // Whether the HTTP library loads beside start-up, so that the first
  // request finds it ready (a one-shot invoke, whose command may send none,
  // loads it when a request needs it).
  bool preload_http = true;
};

// Opens the data, logs the start-up lines and registers the managed states.
// The error is the text that follows "Failed to setup app: ".
std::expected<void, std::string> app_setup(Application& app);

// Stops what the process started before it exits (playback, companion).
void handle_exit(Application& app);

}  // namespace velto::app

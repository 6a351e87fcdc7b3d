#pragma once
// Entry points of the two transports. The application layer builds the
// configuration, the application and its start-up hook; the shell runs the
// window (GTK + WebKitGTK) or the served mode (HTTP on 127.0.0.1) until the
// user, a signal or a command ends it.
#include "ipc/command.h"
#include "ipc/dispatcher.h"
#include "shell/app_config.h"
#include "shell/permissions.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velto::shell {

// Everything the shell is built from: configuration, resolved permissions.
struct AppContext {
  AppConfig config;
  Acl acl;
};
// Throws when a build setting is malformed.
AppContext build_app_context();

struct ShellHost {
  ipc::Dispatcher& dispatcher;
  // Wires the application handle (emit, exit, restart) to the transport.
  std::function<void(ipc::AppHandle)> attach;
  // The start-up hook; returns the data root or the error text.
  std::function<std::expected<std::filesystem::path, std::string>()> setup;
};

struct RunOutcome {
  int exit_code = 0;
  bool restart = false;
  // Set when start-up failed ("Failed to setup app: " + this).
  std::optional<std::string> setup_error;
  // Set when the transport itself could not start.
  std::optional<std::string> start_error;
};

// Serves on 127.0.0.1:`port` (0: any free port), printing the address line.
// Ends on SIGINT/SIGTERM or on the exit and restart commands.
RunOutcome run_served(const AppContext& ctx, ShellHost& host, int port);

// Opens the main window; returns when it closes or a command ends the
// application. Fails without a display.
RunOutcome run_window(const AppContext& ctx, ShellHost& host);

}  // namespace velto::shell

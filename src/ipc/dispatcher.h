#pragma once
// Routes each invocation to its command: synchronous bodies run on the one
// serial command thread in arrival order, asynchronous ones on the pool.
// The caller's thread (UI loop, HTTP server) never runs a body.
#include "core/executors.h"
#include "core/state_registry.h"
#include "ipc/command.h"

#include <string>

namespace velto::ipc {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, const core::StateRegistry& states, AppHandle app,
             core::SerialExecutor& serial, core::TaskPool& pool)
      : table_(table), states_(states), app_(std::move(app)), serial_(serial), pool_(pool) {}

  // False when no command has this name; the request is then not answered
  // and the transport answers it with not_found_text().
  bool dispatch_invoke(Invocation inv);

  bool knows(std::string_view name) const { return table_.find(name) != nullptr; }
  static std::string not_found_text(std::string_view name);
  static std::string not_allowed_text(std::string_view name);

  // Runs one command body on the calling thread (used by the executors).
  static Reply run_entry(const CommandTable::Entry& entry, const Invocation& inv, const core::StateRegistry& states,
                         const AppHandle& app);

 private:
  const CommandTable& table_;
  const core::StateRegistry& states_;
  AppHandle app_;
  core::SerialExecutor& serial_;
  core::TaskPool& pool_;
};

}  // namespace velto::ipc

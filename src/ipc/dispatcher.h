#pragma once
// Routes each invocation to its command: synchronous bodies that write or
// open a dialog run on the one serial command thread in arrival order (a
// body that waits for a person steps out of that order meanwhile, see
// core::SerialExecutor::StepAside);
// synchronous bodies that only read run on a small reader pool beside it,
// each once the writes its page sent before it have finished (a page reads
// what it wrote; another page's writes, and a dialog still waiting for the
// user, hold no read back);
// asynchronous ones run on the pool. The caller's thread (UI loop, HTTP
// server) never runs a body, except through dispatch_here() and
// dispatch_waited().
#include "core/executors.h"
#include "core/state_registry.h"
#include "ipc/command.h"

#include <memory>
#include <string>

namespace velto::ipc {

inline constexpr std::size_t kReaderThreads = 4;

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, const core::StateRegistry& states, AppHandle app,
             core::SerialExecutor& serial, core::TaskPool& pool, std::size_t reader_threads = kReaderThreads);
  // Waits for running reads; reads still waiting for a write are dropped.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False when no command has this name; the request is then not answered
  // and the transport answers it with not_found_text().
  bool dispatch_invoke(Invocation inv);
  // The same for a caller that only waits for the reply (a one-shot
  // `invoke`): the body runs on the calling thread, so no command thread is
  // started. A command that opens a dialog still runs on the serial thread.
  bool dispatch_here(Invocation inv);
  // For a caller that waits for this reply while other commands may still be
  // running (`invoke -`): an asynchronous body, which would run beside them
  // on the pool anyway, runs on the calling thread, sparing a thread hand-off
  // each way; everything else goes as dispatch_invoke.
  bool dispatch_waited(Invocation inv);

  bool knows(std::string_view name) const { return table_.find(name) != nullptr; }
  static std::string not_found_text(std::string_view name);
  static std::string not_allowed_text(std::string_view name);

  // Runs one command body on the calling thread (used by the executors).
  static Reply run_entry(const CommandTable::Entry& entry, const Invocation& inv, const core::StateRegistry& states,
                         const AppHandle& app);

 private:
  class ReadGate;
  // Runs the body on the calling thread when `on_caller` holds for the
  // command, else dispatches it as dispatch_invoke does.
  bool dispatch_on_caller_if(Invocation inv, bool (*on_caller)(const CommandTable::Entry&));
  const CommandTable& table_;
  const core::StateRegistry& states_;
  AppHandle app_;
  core::SerialExecutor& serial_;
  core::TaskPool& pool_;
  // Shared with the serial tasks in flight, which may end after the dispatcher.
  std::shared_ptr<ReadGate> gate_;
};

}  // namespace velto::ipc

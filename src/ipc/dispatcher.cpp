#include "ipc/dispatcher.h"

#include "platform/file_dialogs.h"

#include <fmt/format.h>

namespace velto::ipc {

std::string Dispatcher::not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string Dispatcher::not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

Reply Dispatcher::run_entry(const CommandTable::Entry& entry, const Invocation& inv, const core::StateRegistry& states,
                            const AppHandle& app) {
  CommandContext ctx(inv, states, app);
  // What a dialog of this command handed out lives as long as the command.
  platform::DialogCommandScope dialogs(
      inv.command, [&inv] { return inv.payload.dump(-1, ' ', false, Json::error_handler_t::replace); });
  Reply r;
  try {
    r = entry.body(ctx);
  } catch (const Rejection& e) {
    r = reply::text(e.what());
  } catch (const std::exception& e) {
    // A body that fails instead of returning still answers once.
    r = reply::text(e.what());
  } catch (...) {
    r = reply::text("task failed");
  }
  dialogs.finish(r.json);
  return r;
}

bool Dispatcher::dispatch_invoke(Invocation inv) {
  const auto* entry = table_.find(inv.command);
  if (entry == nullptr) return false;
  auto task = [entry, inv = std::move(inv), &states = states_, app = app_]() {
    Reply r = run_entry(*entry, inv, states, app);
    if (inv.respond) inv.respond(std::move(r));
  };
  if (entry->kind == CommandKind::kSync) {
    serial_.post(std::move(task));
  } else {
    pool_.post(std::move(task));
  }
  return true;
}

}  // namespace velto::ipc

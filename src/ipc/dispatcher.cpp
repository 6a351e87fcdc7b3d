#include "ipc/dispatcher.h"

#include "core/text.h"
#include "platform/file_dialogs.h"

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto::ipc {

// Holds each read until the writes its page posted before it are done, then
// hands it to the reader pool: a page reads what it wrote, but never waits
// for another page's writes (callers that name no page count as one page).
// Writes finish in the order they were posted (one serial thread), so a
// count of each per page is enough.
class Dispatcher::ReadGate {
 public:
  explicit ReadGate(std::size_t threads) : readers_(threads) {}

  void read(const std::string& page, std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (closed_) return;
    const auto it = pages_.find(page);
    if (it == pages_.end()) {
      readers_.post(std::move(task));
    } else {
      it->second.waiting.emplace_back(it->second.posted, std::move(task));
    }
  }

  void write_posted(const std::string& page) {
    std::lock_guard lock(mu_);
    ++pages_[page].posted;
  }

  void write_done(const std::string& page) {
    std::lock_guard lock(mu_);
    const auto it = pages_.find(page);
    if (it == pages_.end()) return;
    Writes& w = it->second;
    ++w.done;
    while (!w.waiting.empty() && w.waiting.front().first <= w.done) {
      if (!closed_) readers_.post(std::move(w.waiting.front().second));
      w.waiting.pop_front();
    }
    // A page with nothing in flight is forgotten: page ids come and go.
    if (w.done == w.posted) pages_.erase(it);
  }

  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      pages_.clear();
    }
    readers_.join();
  }

 private:
  struct Writes {
    std::uint64_t posted = 0;
    std::uint64_t done = 0;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> waiting;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Writes> pages_;  // pages with writes in flight
  bool closed_ = false;
  core::TaskPool readers_;
};

Dispatcher::Dispatcher(const CommandTable& table, const core::StateRegistry& states, AppHandle app,
                       core::SerialExecutor& serial, core::TaskPool& pool, std::size_t reader_threads)
    : table_(table),
      states_(states),
      app_(std::move(app)),
      serial_(serial),
      pool_(pool),
      gate_(std::make_shared<ReadGate>(reader_threads)) {}

Dispatcher::~Dispatcher() { gate_->close(); }

std::string Dispatcher::not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", text::echo_cut(name));
}

std::string Dispatcher::not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", text::echo_cut(name));
}

Reply Dispatcher::run_entry(const CommandTable::Entry& entry, const Invocation& inv, const core::StateRegistry& states,
                            const AppHandle& app) {
  CommandContext ctx(inv, states, app);
  // What a dialog of this command handed out lives as long as the command.
  platform::DialogCommandScope dialogs(
      inv.command, [&inv] { return inv.payload.dump(-1, ' ', false, Json::error_handler_t::replace); }, inv.origin);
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
  std::string page = inv.origin;
  auto task = [entry, inv = std::move(inv), &states = states_, app = app_]() {
    Reply r = run_entry(*entry, inv, states, app);
    if (inv.respond) inv.respond(std::move(r));
  };
  if (entry->kind == CommandKind::kAsync) {
    pool_.post(std::move(task));
    return true;
  }
  switch (entry->access) {
    case Access::kReadOnly: gate_->read(page, std::move(task)); break;
    case Access::kDialog: serial_.post(std::move(task)); break;
    case Access::kWrites: {
      gate_->write_posted(page);
      // Counted done however the task ends, or later reads would wait for ever.
      struct Done {
        std::shared_ptr<ReadGate> gate;
        std::string page;
        ~Done() { gate->write_done(page); }
      };
      serial_.post([task = std::move(task), gate = gate_, page = std::move(page)]() mutable {
        Done done{std::move(gate), std::move(page)};
        task();
      });
      break;
    }
  }
  return true;
}

bool Dispatcher::dispatch_on_caller_if(Invocation inv, bool (*on_caller)(const CommandTable::Entry&)) {
  const auto* entry = table_.find(inv.command);
  if (entry == nullptr) return false;
  if (!on_caller(*entry)) return dispatch_invoke(std::move(inv));
  Reply r = run_entry(*entry, inv, states_, app_);
  if (inv.respond) inv.respond(std::move(r));
  return true;
}

bool Dispatcher::dispatch_waited(Invocation inv) {
  return dispatch_on_caller_if(std::move(inv), [](const CommandTable::Entry& e) { return e.kind == CommandKind::kAsync; });
}

bool Dispatcher::dispatch_here(Invocation inv) {
  return dispatch_on_caller_if(std::move(inv), [](const CommandTable::Entry& e) {
    return !(e.kind == CommandKind::kSync && e.access == Access::kDialog);
  });
}

}  // namespace velto::ipc

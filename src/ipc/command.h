#pragma once
// The command frame: what a command body sees (its managed state, its
// arguments decoded by key, the application handle, reply channels) and the
// table that maps command names to bodies.
#include "core/json.h"
#include "core/json_reader.h"
#include "core/state_registry.h"
#include "ipc/reply.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velto::ipc {

// Thrown while obtaining parameters; its text is the rejection value.
class Rejection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Push of channel messages back to the page, in order of sending.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(const std::string& json_message) = 0;
};

// The application as commands see it: events to the page, exit, restart.
struct AppHandle {
  std::function<void(const std::string& event, const std::string& json_payload)> emit;
  std::function<void(int code)> exit;
  std::function<void()> restart;
  // Starts a long job's task on the application's worker pool; the command
  // that starts it answers at once.
  std::function<void(std::function<void()>)> spawn;
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

struct Invocation {
  std::string command;
  Json payload = Json::object();
  bool raw_bytes = false;
  // The calling page's own id when its transport names one (served mode:
  // every page names itself), so an event can say which page caused it.
  std::string origin;
  // Resolves a channel id to its sink; empty when the transport has none.
  std::function<std::shared_ptr<ChannelSink>(const std::string& id)> channel;
  std::function<void(Reply)> respond;
};

class CommandContext {
 public:
  CommandContext(const Invocation& inv, const core::StateRegistry& states, const AppHandle& app)
      : inv_(inv), states_(states), app_(app) {}

  const std::string& command() const { return inv_.command; }
  const AppHandle& app() const { return app_; }
  const std::string& origin() const { return inv_.origin; }

  // Managed state by type; `param` names it in the error text.
  template <typename T>
  std::shared_ptr<T> state(std::string_view param) const {
    auto s = states_.template find<T>();
    if (!s) {
      throw Rejection(fmt::format(
          "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
          param, inv_.command));
    }
    return s;
  }

  // Managed state by type when it is registered; never rejects (for
  // commands that take no state but log through it when they can).
  template <typename T>
  std::shared_ptr<T> find_state() const {
    return states_.template find<T>();
  }

  // Required argument under `key`.
  template <typename T>
  T arg(std::string_view key) const {
    const Json& v = member(key, true);
    return decode<T>(key, v);
  }

  // Optional argument: absent or null reads as nothing.
  template <typename T>
  std::optional<T> opt(std::string_view key) const {
    const Json& v = member(key, false);
    if (v.is_null()) return std::nullopt;
    return decode<T>(key, v);
  }

  // Required "__CHANNEL__:<id>" argument turned into a sink.
  std::shared_ptr<ChannelSink> channel(std::string_view key) const;

 private:
  const Json& member(std::string_view key, bool required) const;
  template <typename T>
  T decode(std::string_view key, const Json& v) const {
    try {
      return core::jr::read<T>(v);
    } catch (const core::jr::ReadError& e) {
      throw Rejection(fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.command, e.what()));
    }
  }

  const Invocation& inv_;
  const core::StateRegistry& states_;
  const AppHandle& app_;
};

enum class CommandKind { kSync, kAsync };
using CommandBody = std::function<Reply(CommandContext&)>;

// What a synchronous command does to the application's data; it decides
// where the command runs.
enum class Access {
  kWrites,      // the serial thread, in arrival order; the same page's later reads wait for it
  kReadOnly,    // beside the serial thread, once the writes its page sent before it are done
  // The serial thread (it opens a dialog), but reads need not wait for it:
  // the page awaits a dialog's answer before it reads what came of it, and a
  // dialog may wait for minutes.
  kDialog,
};

class CommandTable {
 public:
  // Every later add and set_access of another name is ignored: a table for
  // one command, without storing the hundreds it does not run.
  void keep_only(std::string name) { only_ = std::move(name); }
  void add(std::string name, CommandKind kind, CommandBody body);
  void add_sync(std::string name, CommandBody body) { add(std::move(name), CommandKind::kSync, std::move(body)); }
  void add_async(std::string name, CommandBody body) { add(std::move(name), CommandKind::kAsync, std::move(body)); }
  // Marks a registered synchronous command; anything else is a programming
  // error (std::logic_error).
  void set_access(std::string_view name, Access access);

  struct Entry {
    CommandKind kind;
    CommandBody body;
    Access access = Access::kWrites;
  };
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Entry> entries_;
  std::optional<std::string> only_;
};

// Every command the application offers, filled by each domain's wrappers.
void register_all_commands(CommandTable& table);

}  // namespace velto::ipc

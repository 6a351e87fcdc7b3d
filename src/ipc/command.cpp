/*
 * Finds a command's arguments and reply channels in its invocation, and keeps the table from names
 * to command bodies. Argument lookups go through member(), and bad arguments are thrown as
 * Rejection.
 */
#include "ipc/command.h"

#include "core/text.h"

namespace velto::ipc {

namespace {
// member() returns a reference, so an absent key needs an object that outlives the call.
const Json kNull = nullptr;
}

const Json& CommandContext::member(std::string_view key, bool required) const {
  if (inv_.raw_bytes) {
    throw Rejection(fmt::format(
        "invalid args `{}` for command `{}`: command {} expected a value for key {} but the IPC call used a bytes "
        "payload",
        key, inv_.command, inv_.command, key));
  }
  // A payload that is not an object counts as having no keys. A key present with null is returned
  // even when required; decoding decides whether it fits.
  if (inv_.payload.is_object()) {
    auto it = inv_.payload.find(std::string(key));
    if (it != inv_.payload.end()) return *it;
  }
  if (required) {
    throw Rejection(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                                inv_.command, inv_.command, key));
  }
  return kNull;
}

std::shared_ptr<ChannelSink> CommandContext::channel(std::string_view key) const {
  const Json& v = member(key, true);
  if (!v.is_string()) {
    try {
      // Called for its ReadError, so the wording matches that of other mistyped arguments.
      core::jr::invalid_type(v, "a string");
    } catch (const core::jr::ReadError& e) {
      throw Rejection(fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.command, e.what()));
    }
  }
  const auto& s = v.get_ref<const std::string&>();
  std::shared_ptr<ChannelSink> sink;
  // For example, "__CHANNEL__:7" asks the transport for id "7".
  if (s.starts_with(kChannelPrefix) && inv_.channel) sink = inv_.channel(s.substr(kChannelPrefix.size()));
  if (!s.starts_with(kChannelPrefix) || !sink) {
    throw Rejection(
        fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", text::echo_cut(s), kChannelPrefix));
  }
  return sink;
}

void CommandTable::add(std::string name, CommandKind kind, CommandBody body) {
  if (only_ && name != *only_) return;
  // Adding a name again replaces its entry and resets its access to kWrites.
  entries_.insert_or_assign(std::move(name), Entry{kind, std::move(body)});
}

void CommandTable::set_access(std::string_view name, Access access) {
  // Names dropped by keep_only were never stored and would otherwise throw below.
  if (only_ && name != *only_) return;
  auto it = entries_.find(std::string(name));
  if (it == entries_.end() || it->second.kind != CommandKind::kSync) {
    throw std::logic_error(fmt::format("set_access: `{}` is not a synchronous command", name));
  }
  it->second.access = access;
}

// The pointer survives later adds of other names, but adding the same name overwrites the entry
// behind it.
const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

// The order is the hash map's, so it is unspecified.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [n, _] : entries_) out.push_back(n);
  return out;
}

}  // namespace velto::ipc

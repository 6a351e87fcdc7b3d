#pragma once
// Pushes from the back end to the page (events and channel messages), each
// one JSON object delivered in order by the active transport.
#include "ipc/command.h"

#include <memory>
#include <string>
#include <string_view>

namespace velto::shell {

class PushSink {
 public:
  virtual ~PushSink() = default;
  // One message: {"type":"event",...} or {"type":"channel",...}.
  virtual void push(std::string json) = 0;
};

// {"type":"event","event":NAME,"payload":VALUE}; `payload_json` is JSON text
// (invalid text is sent as null rather than breaking the page).
std::string event_message(std::string_view event, std::string_view payload_json);
// {"type":"channel","id":ID,"message":VALUE}
std::string channel_message(std::string_view id, std::string_view message_json);

// A command's reply channel, pushing through `sink`.
std::shared_ptr<ipc::ChannelSink> make_channel(std::shared_ptr<PushSink> sink, std::string id);

}  // namespace velto::shell

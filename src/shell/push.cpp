/*
 * Builds the JSON text of events and channel messages, and offers a channel that wraps each
 * message with its id before handing it to a shared PushSink.
 */
#include "shell/push.h"

#include "core/json.h"

namespace velto::shell {

namespace {

// Re-serialised in the sender's key order ("event" before "data").
std::string json_value_text(std::string_view text) {
  // Parsing without exceptions gives a discarded value for malformed or empty text, which becomes
  // null. On output the replace handler swaps invalid UTF-8 for U+FFFD, where the default would
  // throw.
  OJson v = OJson::parse(text, nullptr, false);
  if (v.is_discarded()) return "null";
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

class PushChannel final : public ipc::ChannelSink {
 public:
  PushChannel(std::shared_ptr<PushSink> sink, std::string id) : sink_(std::move(sink)), id_(std::move(id)) {}
  void send(const std::string& json_message) override { sink_->push(channel_message(id_, json_message)); }

 private:
  // Shared ownership keeps the sink alive as long as a command holds the channel.
  std::shared_ptr<PushSink> sink_;
  std::string id_;
};

}  // namespace

std::string event_message(std::string_view event, std::string_view payload_json) {
  return R"({"type":"event","event":)" + json_string(event) + R"(,"payload":)" + json_value_text(payload_json) + "}";
}

std::string channel_message(std::string_view id, std::string_view message_json) {
  return R"({"type":"channel","id":)" + json_string(id) + R"(,"message":)" + json_value_text(message_json) + "}";
}

std::shared_ptr<ipc::ChannelSink> make_channel(std::shared_ptr<PushSink> sink, std::string id) {
  return std::make_shared<PushChannel>(std::move(sink), std::move(id));
}

}  // namespace velto::shell

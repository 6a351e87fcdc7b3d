#pragma once
// The HTTP side of every chat-completions exchange: one bearer-authorised
// JSON POST, the client chosen by the URL's host (the loopback client for a
// local server; the proxy-honouring client with one proxy-free retry for
// anything else), the whole reply read as UTF-8 text, and cancellation that
// abandons the exchange at once. Plus the reply check the jobs share (status,
// JSON, content) and the readers of the content and finish reason.
#include "net/http.h"
#include "core/json.h"
#include "net/url.h"
#include "postprocess/cancel_registry.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto::postprocess {

inline constexpr std::chrono::milliseconds kChatTimeout{30'000};

// How a job names itself in user texts and desktop-log lines.
struct ChatJob {
  std::string_view label;      // "自动标点"
  std::string_view log_topic;  // "postprocess" in "ERROR postprocess connect …"
};
inline constexpr ChatJob kAutoPunctuateJob{"自动标点", "postprocess"};
inline constexpr ChatJob kRefineJob{"段界整理", "postprocess refine"};
inline constexpr ChatJob kStageBJob{"智能改稿", "postprocess stage_b"};

struct ChatReply {
  long status = 0;
  std::string body;  // invalid UTF-8 replaced by U+FFFD
};

struct ChatExchangeError {
  bool cancelled = false;  // no text: each job words its own cancel
  std::string text;        // the user text otherwise
};
using ChatExchangeResult = std::expected<ChatReply, ChatExchangeError>;

// POST with "Authorization: Bearer <key>", JSON body, no redirects followed.
net::http::Request bearer_json_post_request(const net::Url& url, const std::string& api_key,
                                             std::chrono::milliseconds timeout, const Json& body);
// The same with the body already written as compact JSON text.
net::http::Request bearer_json_post_request(const net::Url& url, const std::string& api_key,
                                             std::chrono::milliseconds timeout, std::string body_text);

// Sends on the client for the URL's host; a non-loopback host gets one retry
// on the proxy-free client after a connection failure, a time-out or a
// failure before any reply. Any HTTP status is a response.
net::http::Result postprocess_send_request(const net::Url& url, const std::string& api_key, const Json& body,
                                            std::chrono::milliseconds timeout,
                                            const core::CancelToken* cancel = nullptr);
// The entry the jobs use for their exchange that cannot be cancelled.
inline net::http::Result postprocess_send_with_timeout(const net::Url& url, const std::string& api_key,
                                                        const Json& body, std::chrono::milliseconds timeout) {
  return postprocess_send_request(url, api_key, body, timeout);
}

// One job's exchange with the 30 s limit: cancellable when `flag` is given
// (a flag already fired sends nothing). Failures are logged under the job's
// topic and worded for the user.
ChatExchangeResult read_chat_reply_body(const PostprocessCancelFlag* flag, const net::Url& url,
                                        const std::string& api_key, const Json& body,
                                        const std::filesystem::path& app_data_root, const ChatJob& job);

// read_chat_reply_body registered under `request_id` while it runs, so a
// cancel under that id stops it; a blank id is not registered.
ChatExchangeResult registered_chat_exchange(PostprocessCancelRegistry& registry, const std::string& request_id,
                                            const net::Url& url, const std::string& api_key, const Json& body,
                                            const std::filesystem::path& app_data_root, const ChatJob& job);

// The export-polish exchange: the caller's client, locality and limit, one
// attempt, its own log lines and texts. `body_text` is the compact JSON body;
// `while_waiting` (may be empty) runs once the request is sent and the reply
// is awaited.
ChatExchangeResult read_export_polish_reply_body(const PostprocessCancelFlag& flag, const net::Url& url,
                                                 const std::string& api_key, std::string body_text,
                                                 const std::filesystem::path& app_data_root,
                                                 const net::http::Client& client, bool loopback,
                                                 std::chrono::seconds timeout,
                                                 std::function<void()> while_waiting = {});

struct ChatCompletion {
  Json reply;           // the parsed body (a text content moved out of it into `content`)
  std::string content;  // parse_chat_completion_content of it
};
// The check after the exchange: a 2xx status, a JSON body, and content.
// `label` words the texts ("润色" for export polish, else the job's label).
std::expected<ChatCompletion, std::string> read_chat_completion(const ChatReply& reply,
                                                                const std::filesystem::path& app_data_root,
                                                                std::string_view log_topic, std::string_view label);
inline std::expected<ChatCompletion, std::string> read_chat_completion(const ChatReply& reply,
                                                                       const std::filesystem::path& app_data_root,
                                                                       const ChatJob& job) {
  return read_chat_completion(reply, app_data_root, job.log_topic, job.label);
}

// The first choice's message content as text, or "{label}返回…" failures.
std::expected<std::string, std::string> parse_chat_completion_content(const Json& reply, std::string_view label);
// The first choice's finish reason when it is a string.
std::optional<std::string> chat_completion_finish_reason(const Json& reply);

}  // namespace velto::postprocess

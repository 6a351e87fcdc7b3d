/*
 * Sends chat requests to a language model service and turns the replies into plain text. A request
 * is built with its bearer key, sent through a client chosen by host, and its outcome sorted into
 * a reply, a cancel or a failure text; a reply is then checked for its status, parsed and searched
 * for content. The cancel flag travels with the request from registration to the send, and is also
 * tested before the first attempt and between attempts. Export polishing has its own entry, where
 * the caller picks the client and supplies the serialised body.
 */
#include "postprocess/chat_transport.h"

#include "core/desktop_log.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "postprocess/llm_config.h"

#include <fmt/format.h>

#include <functional>

namespace velto::postprocess {

namespace http = net::http;

namespace {

// reply.choices[0].message.content when it is text.
Json* first_choice_text_content(Json& reply) {
  // Gives a mutable pointer so that the caller can move the text out. A mismatch at any level
  // gives null without an error, since parse_chat_completion_content walks the same path again and
  // words the failure.
  if (!reply.is_object()) return nullptr;
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return nullptr;
  Json& first = (*choices)[0];
  if (!first.is_object()) return nullptr;
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return nullptr;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return nullptr;
  return &*content;
}

// Errors worth a second, proxy-free attempt: nothing reached the service or
// nothing came back from it.
bool retryable(const http::Error& e) {
  // A status means the service has already answered, so sending again would repeat a request it
  // received.
  if (e.status) return false;
  return e.kind == http::ErrorKind::kConnect || e.kind == http::ErrorKind::kTimeout ||
         e.kind == http::ErrorKind::kTransport;
}

// After the send: the reply, a cancel, or (logged) a failure text. An error
// that came after the reply head is a failure to read the body.
ChatExchangeResult finish_exchange(http::Result r, const std::filesystem::path& root, std::string_view log_topic,
                                   std::string_view read_body_text,
                                   const std::function<std::string(const http::Error&)>& on_send_error) {
  if (!r) {
    const auto& e = r.error();
    // Tested before the status, so a cancel while the body is being read counts as a cancel and
    // not as a read failure.
    if (e.kind == http::ErrorKind::kCancelled) return std::unexpected(ChatExchangeError{true, {}});
    if (!e.status) return std::unexpected(ChatExchangeError{false, on_send_error(e)});
    core::append_desktop_log(root, fmt::format("ERROR {} read body {}", log_topic, e.message));
    return std::unexpected(ChatExchangeError{false, std::string(read_body_text)});
  }
  // Replies are nearly always valid: keep the body rather than copy it.
  if (!text::is_valid_utf8(r->body)) r->body = text::to_valid_utf8(r->body);
  return ChatReply{r->status, std::move(r->body)};
}

}  // namespace

http::Request bearer_json_post_request(const net::Url& url, const std::string& api_key,
                                       std::chrono::milliseconds timeout, const Json& body) {
  return bearer_json_post_request(url, api_key, timeout, to_compact(body));
}

http::Request bearer_json_post_request(const net::Url& url, const std::string& api_key,
                                       std::chrono::milliseconds timeout, std::string body_text) {
  http::Request req;
  req.method = "POST";
  req.url = url.href();
  req.headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
  req.body = std::move(body_text);
  req.timeout = timeout;
  // Without this a redirect could carry the request on to another address; a 3xx reply instead
  // reaches read_chat_completion and is reported as a failed status.
  req.follow_redirects = false;
  return req;
}

http::Result postprocess_send_request(const net::Url& url, const std::string& api_key, const Json& body,
                                      std::chrono::milliseconds timeout, const core::CancelToken* cancel) {
  auto req = bearer_json_post_request(url, api_key, timeout, body);
  req.cancel = cancel;
  // A loopback host has a client of its own and gets a single attempt.
  if (is_loopback_llm_host(url.host)) return http::loopback_postprocess_client().send(req);
  auto first = http::shared_async_client().send(req);
  // A reply of any status ends the call here, HTTP errors included; only failures without a status
  // go on to the direct client. Both attempts use the same `timeout`, so a call can last up to
  // about twice that long.
  if (first || !retryable(first.error())) return first;
  // A cancel that arrived after the first attempt failed must not start a second one.
  if (cancel && cancel->cancelled()) {
    return std::unexpected(http::Error{http::ErrorKind::kCancelled, "request cancelled", {}, std::nullopt});
  }
  return http::cloud_direct_postprocess_client().send(req);
}

ChatExchangeResult read_chat_reply_body(const PostprocessCancelFlag* flag, const net::Url& url,
                                        const std::string& api_key, const Json& body,
                                        const std::filesystem::path& app_data_root, const ChatJob& job) {
  // The flag is null for a request without an id. One that has already fired ends the job before
  // anything is sent.
  if (flag && flag->cancelled()) return std::unexpected(ChatExchangeError{true, {}});
  const std::string href = url.href();
  return finish_exchange(postprocess_send_request(url, api_key, body, kChatTimeout, flag), app_data_root,
                         job.log_topic, fmt::format("{}返回体读取失败。", job.label), [&](const http::Error& e) {
                           core::append_desktop_log(app_data_root,
                                                    fmt::format("ERROR {} connect {}", job.log_topic, e.message));
                           return http::llm_request_error_text(job.label, e, href);
                         });
}

// Makes one attempt on the given client, with no fallback. `loopback` does not affect the routing;
// it only goes into the log line and the error text.
ChatExchangeResult read_export_polish_reply_body(const PostprocessCancelFlag& flag, const net::Url& url,
                                                 const std::string& api_key, std::string body_text,
                                                 const std::filesystem::path& app_data_root,
                                                 const http::Client& client, bool loopback,
                                                 std::chrono::seconds timeout, std::function<void()> while_waiting) {
  if (flag.cancelled()) return std::unexpected(ChatExchangeError{true, {}});
  auto req = bearer_json_post_request(url, api_key, timeout, std::move(body_text));
  req.cancel = &flag;
  req.on_sent = std::move(while_waiting);
  return finish_exchange(client.send(req), app_data_root, "export_polish", "润色返回体读取失败。",
                         [&](const http::Error& e) {
                           core::append_desktop_log(
                               app_data_root, fmt::format("ERROR export_polish transport loopback={} timeout_secs={} {}",
                                                          loopback, timeout.count(), e.message));
                           return http::export_polish_error_text(e, loopback, "大模型润色");
                         });
}

std::expected<ChatCompletion, std::string> read_chat_completion(const ChatReply& reply,
                                                                const std::filesystem::path& app_data_root,
                                                                std::string_view log_topic, std::string_view label) {
  // Only 200 to 299 passes. The body of any other reply goes to the log as a redacted excerpt,
  // while the returned text names just the status.
  if (reply.status < 200 || reply.status > 299) {
    core::append_desktop_log(app_data_root, fmt::format("ERROR {} status={} body={}", log_topic, reply.status,
                                                        core::redact_log_excerpt(reply.body)));
    return std::unexpected(
        fmt::format("{}服务返回异常（HTTP {}），请检查 provider 配置或稍后重试。", label, reply.status));
  }
  ChatCompletion out;
  try {
    auto fast = core::parse_json_exact(reply.body);
    // When the first parser yields nothing, the general one decides: it either accepts the body or
    // throws the exception that is logged below.
    out.reply = fast ? std::move(*fast) : Json::parse(reply.body);
  } catch (const Json::exception& e) {
    core::append_desktop_log(app_data_root, fmt::format("ERROR {} invalid json {}", log_topic, e.what()));
    return std::unexpected(fmt::format("{}返回格式无法解析。", label));
  }
  // The usual reply (text content without surrounding blanks) gives its
  // content up instead of a copy: a polish batch's is tens of kilobytes.
  if (Json* text = first_choice_text_content(out.reply); text && !text::trim(text->get_ref<const std::string&>()).empty()) {
    auto& s = text->get_ref<std::string&>();
    if (text::trim(s).size() == s.size()) {
      // The string inside `out.reply` is left moved-from, so the content must be read from
      // `out.content` afterwards. Other fields, such as the finish reason, stay intact.
      out.content = std::move(s);
    } else {
      out.content = std::string(text::trim(s));
    }
    return out;
  }
  // Reached when the content is missing, blank or not a string; the call below either extracts
  // text from the other shapes or names what is missing.
  auto content = parse_chat_completion_content(out.reply, label);
  if (!content) return std::unexpected(content.error());
  out.content = std::move(*content);
  return out;
}

std::expected<std::string, std::string> parse_chat_completion_content(const Json& reply, std::string_view label) {
  // The key is checked before the access because operator[] on a const Json object requires it to
  // exist.
  const Json* choices = reply.is_object() && reply.contains("choices") ? &reply["choices"] : nullptr;
  if (!choices || !choices->is_array() || choices->empty()) {
    return std::unexpected(fmt::format("{}返回缺少 choices。", label));
  }
  const Json& first = (*choices)[0];
  const Json* message = first.is_object() && first.contains("message") ? &first["message"] : nullptr;
  if (!message || !message->is_object() || !message->contains("content")) {
    return std::unexpected(fmt::format("{}返回缺少 message.content。", label));
  }
  const Json& content = (*message)["content"];
  if (content.is_string()) {
    const auto t = text::trim(content.get_ref<const std::string&>());
    if (!t.empty()) return std::string(t);
  } else if (content.is_array()) {
    for (const auto& part : content) {
      // One part that is not an object, or has neither key, makes the whole array come back as
      // compact JSON: ["A"] is returned in just that form.
      if (!part.is_object() || (!part.contains("type") && !part.contains("text"))) return to_compact(content);
    }
    std::string joined;
    for (const auto& part : content) {
      // Texts are joined without a separator, so parts with "A" and "B" give "AB". A part that has
      // only a type adds nothing.
      if (const auto it = part.find("text"); it != part.end() && it->is_string()) {
        joined += it->get_ref<const std::string&>();
      }
    }
    const auto t = text::trim(joined);
    if (!t.empty()) return std::string(t);
  } else if (content.is_object()) {
    // An object is returned as compact JSON even when it is empty.
    return to_compact(content);
  }
  // Blank strings, empty arrays, arrays without text, null, numbers and booleans all end here.
  return std::unexpected(fmt::format("{}返回内容为空。", label));
}

// Having no reason is not an error: a missing key, a null value or a malformed reply gives
// nullopt.
std::optional<std::string> chat_completion_finish_reason(const Json& reply) {
  if (!reply.is_object() || !reply.contains("choices")) return std::nullopt;
  const Json& choices = reply["choices"];
  if (!choices.is_array() || choices.empty() || !choices[0].is_object()) return std::nullopt;
  const auto it = choices[0].find("finish_reason");
  if (it == choices[0].end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ChatExchangeResult registered_chat_exchange(PostprocessCancelRegistry& registry, const std::string& request_id,
                                            const net::Url& url, const std::string& api_key, const Json& body,
                                            const std::filesystem::path& app_data_root, const ChatJob& job) {
  if (request_id.empty()) return read_chat_reply_body(nullptr, url, api_key, body, app_data_root, job);
  // Registering fires an earlier request under the same id. The object lives until the return
  // value has been built, so the exchange stays cancellable from before the send until its end.
  ScopedPostprocessRequest registered(registry, request_id);
  return read_chat_reply_body(&registered.flag(), url, api_key, body, app_data_root, job);
}

}  // namespace velto::postprocess

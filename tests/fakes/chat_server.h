#pragma once
// A fake OpenAI-style chat service (and Ollama tag list) on loopback: plain
// HTTP on 127.0.0.1, or HTTPS under a made-up hosted name signed by a test
// CA and reached through VELTO_TEST_CONNECT_TO. Every path answers from a
// script: a queue of replies taken one per request, then the path's default
// (404 when none). Replies can hang until released, drop the connection in
// the middle of the body, or carry any bytes. Every request is logged.
#include "core/json.h"
#include "fakes/loopback_http.h"
#include "fakes/test_ca.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velto::testing {

struct FakeReply {
  enum class Mode { kNormal, kHang, kDropMidBody };
  int status = 200;
  std::string body;  // raw bytes
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  Mode mode = Mode::kNormal;

  // A chat-completions reply whose first choice carries `content`.
  static FakeReply chat(const std::string& content, const std::string& finish_reason = "stop") {
    Json j = {{"id", "chatcmpl-fake"},
              {"object", "chat.completion"},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", finish_reason}}})}};
    return raw(200, j.dump());
  }
  static FakeReply raw(int status, std::string body, std::string content_type = "application/json") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
  }
  static FakeReply http_error(int code) { return raw(code, R"({"error":{"message":"fake"}})"); }
  // Holds the request until release_hangs() or the server's end.
  static FakeReply hang() {
    FakeReply r;
    r.mode = Mode::kHang;
    return r;
  }
  // Announces the whole body, sends half of it, then closes the connection.
  static FakeReply drop_mid_body(std::string body) {
    FakeReply r = raw(200, std::move(body));
    r.mode = Mode::kDropMidBody;
    return r;
  }
  static FakeReply ollama_tags(const std::vector<std::string>& names) {
    Json models = Json::array();
    for (const auto& n : names) models.push_back({{"name", n}, {"model", n}, {"size", 1}});
    return raw(200, Json{{"models", models}}.dump());
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

class FakeChatServer {
 public:
  // Plain HTTP on 127.0.0.1.
  FakeChatServer() : server_("127.0.0.1") { start(); }
  // HTTPS on 127.0.0.1 with a certificate for `hosted_name` from `ca`.
  FakeChatServer(std::string hosted_name, const TestCa& ca)
      : hosted_name_(std::move(hosted_name)), server_("127.0.0.1", ca.server_pem.string(), ca.server_key.string()) {
    start();
  }
  ~FakeChatServer() { release_hangs(); }

  // Replies for `path`, one per request, in order.
  void script(const std::string& path, std::vector<FakeReply> replies) {
    std::lock_guard lock(mu_);
    auto& q = queues_[path];
    for (auto& r : replies) q.push_back(std::move(r));
  }
  // Builds the reply for each request to `path` once its script is used up;
  // runs on the server's thread, without the server's lock.
  using Responder = std::function<FakeReply(const RecordedRequest&)>;
  void respond_with(const std::string& path, Responder responder) {
    std::lock_guard lock(mu_);
    responders_[path] = std::move(responder);
  }
  // The reply for `path` once its script is used up.
  void set_default(const std::string& path, FakeReply reply) {
    std::lock_guard lock(mu_);
    defaults_[path] = std::move(reply);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mu_);
    return log_.size();
  }
  // Waits until at least `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return log_.size() >= n; });
  }
  void release_hangs() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  int port() const { return server_.port(); }
  // "http://127.0.0.1:PORT", or "https://NAME" for the hosted form.
  std::string base_url() const {
    return hosted_name_ ? "https://" + *hosted_name_ : "http://127.0.0.1:" + std::to_string(port());
  }
  // The VELTO_TEST_CONNECT_TO entry that sends NAME:443 here.
  std::string connect_to() const { return hosted_name_.value_or("") + ":443:127.0.0.1:" + std::to_string(port()); }

 private:
  void start() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.on().Get(".*", handler);
    server_.on().Post(".*", handler);
    server_.start();
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    FakeReply reply = FakeReply::http_error(404);
    Responder responder;
    const RecordedRequest recorded{req.method, req.path, req.get_header_value("Authorization"),
                                   req.get_header_value("Content-Type"), req.body};
    {
      std::lock_guard lock(mu_);
      if (auto q = queues_.find(req.path); q != queues_.end() && !q->second.empty()) {
        reply = std::move(q->second.front());
        q->second.pop_front();
      } else if (auto r = responders_.find(req.path); r != responders_.end()) {
        responder = r->second;
      } else if (auto d = defaults_.find(req.path); d != defaults_.end()) {
        reply = d->second;
      }
    }
    if (responder) reply = responder(recorded);
    {
      std::lock_guard lock(mu_);
      log_.push_back(recorded);
    }
    cv_.notify_all();
    if (reply.mode == FakeReply::Mode::kHang) {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
      reply = FakeReply::http_error(503);
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.mode == FakeReply::Mode::kDropMidBody) {
      auto body = std::make_shared<std::string>(reply.body);
      res.set_content_provider(body->size(), reply.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body->data(), body->size() / 2);
                                 return true;
                               });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  }

  std::optional<std::string> hosted_name_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<FakeReply>> queues_;
  std::map<std::string, Responder> responders_;
  std::map<std::string, FakeReply> defaults_;
  std::vector<RecordedRequest> log_;
  bool released_ = false;
  // Last, so its threads stop before the state they use goes away.
  LoopbackHttpServer server_;
};

}  // namespace velto::testing

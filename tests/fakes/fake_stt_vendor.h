#pragma once
// A fake of the online speech services: one cpp-httplib server (HTTPS with
// a test certificate, or plain HTTP) that answers every route from a
// script and records every request it gets, multipart parts in the order
// they arrived. Point the real vendor host names at it with
// VELTO_TEST_CONNECT_TO (connect_to_entry) and trust the test CA with
// VELTO_TEST_EXTRA_CA_FILE.
//
// A route is a method and a path; a path ending in "*" matches every path
// with that prefix. Its replies are used in order and the last one repeats.
// Request bodies are not kept whole: a body or part keeps its size and its
// first kKeepBytes bytes, so uploads of any size can be checked without
// holding them.
#include "fakes/loopback_http.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velto::testing {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  bool hang = false;  // never answers (until the fake is torn down)
};

struct RecordedPart {
  std::string name;
  std::string filename;  // empty when the part named none
  std::string content_type;
  std::uint64_t size = 0;
  std::string head;  // the first kKeepBytes bytes
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> params;  // query values, decoded
  httplib::Headers headers;
  std::string content_type;
  std::uint64_t body_size = 0;  // bytes of the whole body as received
  std::string body;             // a non-multipart body's first kKeepBytes bytes
  std::vector<RecordedPart> parts;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::size_t count_param(const std::string& key) const { return params.count(key); }
};

class FakeSttVendor {
 public:
  static constexpr std::size_t kKeepBytes = 1 << 16;

  // HTTPS on 127.0.0.1 with the given certificate and key.
  FakeSttVendor(const std::string& cert_pem, const std::string& key_pem)
      : server_("127.0.0.1", cert_pem, key_pem) {
    install();
  }
  // Plain HTTP on 127.0.0.1.
  FakeSttVendor() : server_("127.0.0.1") { install(); }

  void script(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mu_);
    routes_[{method, path}] = Route{std::move(replies), 0};
  }

  void start() { server_.start(); }
  int port() const { return server_.port(); }
  std::string url(const std::string& path) const { return server_.url(path); }
  // "host:443:127.0.0.1:<port>" for VELTO_TEST_CONNECT_TO.
  std::string connect_to_entry(const std::string& host, int host_port = 443) const {
    return host + ":" + std::to_string(host_port) + ":127.0.0.1:" + std::to_string(port());
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }
  // Requests to one path (exact).
  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

 private:
  struct Route {
    std::vector<ScriptedReply> replies;
    std::size_t next = 0;
  };

  void install() {
    auto& s = server_.on();
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest r = head_of(req);
      answer(std::move(r), res);
    });
    auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      RecordedRequest r = head_of(req);
      if (req.is_multipart_form_data()) {
        reader(
            [&](const httplib::MultipartFormData& f) {
              RecordedPart p;
              p.name = f.name;
              p.filename = f.filename;
              p.content_type = f.content_type;
              r.parts.push_back(std::move(p));
              return true;
            },
            [&](const char* data, std::size_t n) {
              if (r.parts.empty()) return true;
              RecordedPart& p = r.parts.back();
              p.size += n;
              r.body_size += n;
              if (p.head.size() < kKeepBytes) p.head.append(data, std::min(n, kKeepBytes - p.head.size()));
              return true;
            });
      } else {
        reader([&](const char* data, std::size_t n) {
          r.body_size += n;
          if (r.body.size() < kKeepBytes) r.body.append(data, std::min(n, kKeepBytes - r.body.size()));
          return true;
        });
      }
      answer(std::move(r), res);
    };
    s.Post(".*", with_body);
    s.Put(".*", with_body);
  }

  static RecordedRequest head_of(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    r.headers = req.headers;
    r.content_type = req.get_header_value("Content-Type");
    return r;
  }

  std::optional<ScriptedReply> next_reply(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu_);
    for (auto& [key, route] : routes_) {
      const auto& [m, p] = key;
      if (m != method) continue;
      const bool match = p.ends_with('*') ? path.starts_with(p.substr(0, p.size() - 1)) : path == p;
      if (!match || route.replies.empty()) continue;
      const std::size_t i = std::min(route.next, route.replies.size() - 1);
      ++route.next;
      return route.replies[i];
    }
    return std::nullopt;
  }

  void answer(RecordedRequest r, httplib::Response& res) {
    const std::string method = r.method;
    const std::string path = r.path;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(r));
    }
    const auto reply = next_reply(method, path);
    if (!reply) {
      res.status = 404;
      res.set_content(R"({"error":"no scripted reply"})", "application/json");
      return;
    }
    if (reply->hang) {
      server_.wait_released(std::chrono::seconds(120));
      res.status = 503;
      return;
    }
    if (reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
    res.status = reply->status;
    res.set_content(reply->body, reply->content_type.c_str());
  }

  LoopbackHttpServer server_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace velto::testing

#pragma once
// A fake release host on loopback (plain HTTP) for the runtime installation
// tests: serves the manifest and archives by path, answers Range requests
// with 206 (or, per file, ignores them with 200, or answers 416), can drop
// the connection after a number of body bytes, throttle a transfer, answer
// a fixed status, and keeps a log of every request with its Range header.
#include "fakes/loopback_http.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velto::testing {

class FakeReleaseServer {
 public:
  struct File {
    std::string body;
    int status = 0;                          // answer this status instead of the file
    bool ignore_range = false;               // 200 with the whole file, whatever the Range
    bool always_416 = false;                 // 416 to every Range request
    std::optional<std::size_t> drop_after;   // close after this absolute byte (once per arm)
    int drops_left = 0;
    std::size_t throttle_bytes = 0;          // at most this many bytes per throttle interval
    std::chrono::milliseconds throttle_interval{20};
  };
  struct Logged {
    std::string path;
    std::string range;  // "" when absent
    bool user_agent = false;
  };

  FakeReleaseServer() {
    server_.on().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.start();
  }

  void put(const std::string& path, File file) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(file);
  }
  // Changes a served file under the lock.
  template <typename Fn>
  void edit(const std::string& path, Fn&& fn) {
    std::lock_guard lock(mu_);
    fn(files_[path]);
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<Logged> log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::vector<Logged> log_for(const std::string& path) const {
    std::vector<Logged> out;
    for (auto& l : log()) {
      if (l.path == path) out.push_back(l);
    }
    return out;
  }
  void clear_log() {
    std::lock_guard lock(mu_);
    log_.clear();
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    File f;
    {
      std::lock_guard lock(mu_);
      log_.push_back({req.path, req.get_header_value("Range"), req.has_header("User-Agent")});
      const auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      f = it->second;
      if (f.drop_after && it->second.drops_left > 0) --it->second.drops_left;
      else f.drop_after.reset();
    }
    // The library answers Range requests itself (206 from a full-length
    // provider); a file that ignores ranges, or a range past the end, must
    // not reach that code.
    auto& mutable_req = const_cast<httplib::Request&>(req);
    if (f.status != 0) {
      mutable_req.ranges.clear();
      res.status = f.status;
      return;
    }
    if (!req.ranges.empty()) {
      const auto first = req.ranges.front().first;
      if (f.always_416 || (first >= 0 && static_cast<std::size_t>(first) >= f.body.size())) {
        mutable_req.ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(f.body.size()));
        return;
      }
      if (f.ignore_range) mutable_req.ranges.clear();
    }
    auto body = std::make_shared<std::string>(std::move(f.body));
    const auto drop = f.drop_after;
    const auto step = f.throttle_bytes;
    const auto pause = f.throttle_interval;
    res.set_content_provider(
        body->size(), "application/zip",
        [body, drop, step, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::size_t n = std::min<std::size_t>(length, step > 0 ? step : 64 * 1024);
          if (drop) {
            if (offset >= *drop) return false;  // the connection goes
            n = std::min(n, *drop - offset);
          }
          if (step > 0) std::this_thread::sleep_for(pause);
          return sink.write(body->data() + offset, n);
        });
  }

  mutable std::mutex mu_;
  std::map<std::string, File> files_;
  std::vector<Logged> log_;
  LoopbackHttpServer server_;  // last: stopped before what its handlers use goes
};

}  // namespace velto::testing

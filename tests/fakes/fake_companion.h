#pragma once
// A fake of the local speech-recognition companion on loopback (by default
// 127.0.0.1:8741): healthy, ready replies out of the box, every route
// scriptable (status, JSON or raw body, delay, hang, sequences), and a
// record of what each request carried (headers that matter, the raw target,
// multipart parts with their size and SHA-256, streamed, never buffered).
//
// Script: an object keyed "METHOD /path" whose values are a reply or a list
// of replies used in turn (the last one repeats). A reply:
//   {"status": 200, "json": <value>} or {"body": "raw text"},
//   optional "content_type", "delay_ms", "hang": true (until released).
// Control routes: PUT /__fake/script merges a script, GET /__fake/requests
// answers the record, DELETE /__fake/requests clears it.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velto::testing {

class FakeCompanion {
 public:
  using Json = nlohmann::json;

  explicit FakeCompanion(std::string host = "127.0.0.1", int port = 8741);
  ~FakeCompanion();
  FakeCompanion(const FakeCompanion&) = delete;
  FakeCompanion& operator=(const FakeCompanion&) = delete;

  // Replies a transcription route with 401 "invalid_local_token" unless the
  // request carries this token.
  void require_token(std::string token);
  void script(const Json& routes);
  // Binds and serves; false when the port is taken.
  bool start();
  void stop();

  int port() const { return port_; }
  std::string base_url() const;
  Json requests() const;
  void clear_requests();

  static Json default_health();
  static Json default_segments();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_;
  std::thread thread_;
};

}  // namespace velto::testing

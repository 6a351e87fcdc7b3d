#pragma once
// The served mode's HTTP/1.1 server, built for hostile local traffic. One
// event loop reads every request head, capped in size and bounded in time,
// so a slow or endless head holds no thread and little memory; connections
// that have not yet passed the gate are few and the oldest give way. A
// request reaches a worker thread only once its head is complete, the gate
// has let it through and its route takes a body of the declared size; the
// body is then read by the route alone, under the route's cap, whatever its
// framing. A refused request is answered and its connection closed without
// its body being read.
#include "shell/page_types.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::shell::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "HEAD" for a HEAD request (routed as GET)
  std::string target;  // as sent
  std::string path;    // percent-decoded
  std::string query;   // raw, without the '?'
  bool http10 = false;
  std::vector<Header> headers;
  std::vector<std::string> captures;  // what the route's {id} matched
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  std::string body;  // filled before a whole-body route runs

  // The first value of a header (names ignore ASCII case), or "".
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // A query parameter, percent- and '+'-decoded.
  std::optional<std::string> param(std::string_view name) const;
  bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

// A streamed response body (the push stream): each write goes out as one
// chunk at once.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual bool write(std::string_view data) = 0;
  // The client has closed its side (a tab that went away).
  virtual bool peer_closed() = 0;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;  // besides Content-Type, Content-Length and Connection
  std::string content_type;
  std::string body;
  std::optional<FileBody> file;  // sent instead of `body` when set
  // Sent chunked instead of a body: called until it returns false.
  std::function<bool(StreamSink&)> stream;
  // Runs once the response went out (true) or could not be sent (false).
  std::function<void(bool complete)> done;
  bool close = false;  // close the connection after it

  void set_header(std::string name, std::string value);
  void text(int status, std::string body, std::string type = "text/plain; charset=utf-8");
};

enum class BodyError {
  kBroken,     // the connection ended or stalled before the end
  kTooLarge,   // over the route's cap
  kMalformed,  // chunked framing broken
};

// The body of a streaming route, read as it arrives.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Up to `size` bytes into `out`; 0 at the end of the body.
  virtual std::expected<std::size_t, BodyError> read(char* out, std::size_t size) = 0;
};

struct Limits {
  std::size_t max_head_bytes = 64 * 1024;
  // From a connection's start (or, on a kept connection, its next request's
  // first byte) to the end of the head.
  std::chrono::milliseconds head_deadline{10'000};
  // A kept connection waiting for its next request.
  std::chrono::milliseconds idle_timeout{30'000};
  // Connections that have not yet passed the gate.
  std::size_t max_unproven = 256;
  std::size_t max_connections = 1024;
  std::size_t max_workers = 256;
  // Per receive or send while a worker serves a request.
  std::chrono::milliseconds io_timeout{30'000};
  // After a refusal: how long and how much the loop still discards so the
  // client sees the answer instead of a reset.
  std::chrono::milliseconds linger{2'000};
  std::size_t linger_bytes = 1 << 20;
};

class Server {
 public:
  // Runs on the loop for each complete head: true lets the request through
  // (with whatever headers it put into `res`), false answers with `res`
  // and closes the connection.
  using Gate = std::function<bool(const Request& req, Response& res)>;
  // Whole-body routes get the body in `req.body`.
  using Handler = std::function<void(Request& req, Response& res)>;
  using StreamHandler = std::function<void(const Request& req, BodyReader& body, Response& res)>;

  explicit Server(Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void set_gate(Gate gate);
  // `pattern`: an exact path; "{id}" matches 32 lower-case hex digits; a
  // trailing "*" matches any rest. Routes are tried in the order added.
  // GET routes answer HEAD too. `max_body` caps the request body.
  void route(std::string method, std::string pattern, std::uint64_t max_body, Handler handler);
  void route_stream(std::string method, std::string pattern, std::uint64_t max_body, StreamHandler handler);

  // 127.0.0.1:`port` (0: any free port); the bound port or the error.
  std::expected<int, std::string> bind(int port);
  // Serves until stop(); call after bind().
  void run();
  // From any thread: ends the loop, breaks the workers' connections and
  // waits for them.
  void stop();

  // Connections open now (for tests and benches).
  std::size_t connection_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Pure pieces, exposed for tests.
struct ParsedHead {
  Request request;
  int error_status = 0;  // non-zero: the head is malformed (400, 501, 505)
};
// `head` ends with its empty line.
ParsedHead parse_head(std::string_view head);
// Where the head ends (after its empty line) in `buffer`, or npos.
std::size_t find_head_end(std::string_view buffer);
bool match_route(std::string_view pattern, std::string_view path, std::vector<std::string>& captures);
std::string_view reason_phrase(int status);

}  // namespace velto::shell::http

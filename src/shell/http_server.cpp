/*
 * Serves HTTP/1.0 and 1.1 on a loopback socket with one epoll loop and a pool of worker threads.
 * The loop accepts clients, collects request heads without blocking, parses them, asks the gate
 * and picks a route; a match moves the connection to a worker, which reads the body, runs the
 * handler and writes the response on a blocking socket. A connection that lives on returns through
 * a locked list and an eventfd wake-up. Ownership of the connection object moves along, so one
 * thread at a time touches it. Gate and routes are read without a lock, so they must be set before
 * run(), and bind() must succeed first.
 */
#include "shell/http_server.h"

#include "core/executors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace velto::shell::http {

namespace {

using Clock = std::chrono::steady_clock;

// ASCII only and independent of the locale; bytes from 0x80 up come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_tchar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return true;
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61). The neighbours stay out: '@' becomes '`'
  // and '[' becomes '{', just outside the range on either side.
  if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One bad or cut-off escape fails the whole string, so callers never see a half-decoded value. '+'
// turns into a space for query parts but stays a plus in a path.
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the string: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41"
      // passes and gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_decimal(std::string_view s, std::uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, which fits 64 bits, so the value cannot
  // overflow. The digit check below also turns away signs and inner spaces.
  if (s.empty() || s.size() > 19) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

void set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Bounds a single blocking recv or send, not a whole transfer. 1500 ms becomes 1 s and 500000 us;
// a zero duration means no timeout to the kernel.
void set_io_timeout(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Blocking: the whole buffer or false.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// sendfile advances `offset` itself and leaves the descriptor's own file position alone, so `left`
// is all that must be counted here. The 1 GiB step keeps the count within size_t on any platform.
bool send_file(int fd, const FileBody& file) {
  off_t offset = static_cast<off_t>(file.offset);
  std::uint64_t left = file.length;
  while (left > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
    const ssize_t n = ::sendfile(fd, file.file->fd(), &offset, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // the file became shorter
    left -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// A CR or LF inside a value would end the header line early and turn the rest into further header
// lines, so response_head() leaves out what fails this test.
bool header_value_safe(std::string_view v) {
  return v.find_first_of("\r\n", 0) == std::string_view::npos && v.find('\0') == std::string_view::npos;
}

}  // namespace

// The first match wins, whatever its letter case. A missing header and an empty one both give "",
// and has_header() tells them apart.
std::string Request::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return {};
}

bool Request::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); });
}

// The query is split while still encoded, then decoded piece by piece, so an encoded '&' or '='
// stays part of its value. For "a=1&b&a=2", "a" gives "1", "b" gives an empty string and "c" gives
// nullopt.
std::optional<std::string> Request::param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view item = q.substr(0, amp);
    const auto eq = item.find('=');
    // Without '=' the position is npos and the whole item is the key. A key that does not decode
    // is passed over, but a matching key with an undecodable value ends the search with nullopt.
    const auto key = percent_decode(item.substr(0, eq), true);
    if (key && *key == name) {
      if (eq == std::string_view::npos) return std::string();
      if (auto v = percent_decode(item.substr(eq + 1), true)) return v;
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Replaces the first header of that name in any letter case and keeps the spelling it was first
// added with.
void Response::set_header(std::string name, std::string value) {
  for (auto& h : headers) {
    if (iequals(h.name, name)) {
      h.value = std::move(value);
      return;
    }
  }
  headers.push_back({std::move(name), std::move(value)});
}

// File and stream are cleared because write_response() prefers them to the body; one left over
// from earlier would be sent in place of this text. Headers already set stay.
void Response::text(int s, std::string b, std::string type) {
  status = s;
  body = std::move(b);
  content_type = std::move(type);
  file.reset();
  stream = nullptr;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    default: return "Status";
  }
}

// Returns the index just past the blank line, or npos. Lines may end in "\r\n" or a bare "\n". In
// "GET / HTTP/1.1\r\n\r\n" the first '\n' is at 15, so the result is 18, the full length.
std::size_t find_head_end(std::string_view buffer) {
  for (std::size_t i = buffer.find('\n'); i != std::string_view::npos; i = buffer.find('\n', i + 1)) {
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// The lines are views into `head`, and what goes into the Request is copied, so the caller may
// erase the buffer afterwards. An error_status of 0 means success; on failure the request may be
// partly filled and must not be used.
ParsedHead parse_head(std::string_view head) {
  ParsedHead out;
  Request& req = out.request;
  const auto fail = [&](int status) {
    out.error_status = status;
    return out;
  };
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return fail(400);

  const std::string_view start = lines.front();
  const auto sp1 = start.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : start.find(' ', sp1 + 1);
  // The request line must hold exactly two spaces: "GET  / HTTP/1.1" has three and gets 400.
  if (sp2 == std::string_view::npos || start.find(' ', sp2 + 1) != std::string_view::npos) return fail(400);
  const std::string_view method = start.substr(0, sp1);
  const std::string_view target = start.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = start.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_tchar)) return fail(400);
  if (version == "HTTP/1.1") {
    req.http10 = false;
  } else if (version == "HTTP/1.0") {
    req.http10 = true;
  } else {
    // "HTTP/2.0" gets 505 because it is at least an HTTP version; any other text in that place is
    // a malformed line and gets 400.
    return fail(version.starts_with("HTTP/") ? 505 : 400);
  }
  // Only targets that start with '/' are taken, so a full URI or "*" gets 400.
  if (target.empty() || target.front() != '/') return fail(400);
  for (const char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '#') return fail(400);
  }
  const auto qm = target.find('?');
  // The path is decoded before routes are matched, so "%2F" counts as '/'. The query is kept
  // encoded because param() has to split it first.
  auto path = percent_decode(target.substr(0, qm), false);
  if (!path) return fail(400);
  req.method = std::string(method);
  req.target = std::string(target);
  req.path = std::move(*path);
  if (qm != std::string_view::npos) req.query = std::string(target.substr(qm + 1));

  bool saw_te = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return fail(400);  // no folded lines
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(400);
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_tchar)) return fail(400);
    const std::string_view value = trim_ows(line.substr(colon + 1));
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) return fail(400);
    }
    if (iequals(name, "Content-Length")) {
      std::uint64_t n = 0;
      if (!parse_decimal(value, n)) return fail(400);
      // A repeated Content-Length is accepted only with the same value; two different lengths
      // would leave the end of the body ambiguous.
      if (req.content_length && *req.content_length != n) return fail(400);
      req.content_length = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      // "chunked" is the one coding SocketBody can undo. A second Transfer-Encoding header or a
      // list such as "gzip, chunked" is answered with 501.
      if (saw_te || !iequals(value, "chunked")) return fail(501);
      saw_te = true;
      req.chunked = true;
    }
    req.headers.push_back({std::string(name), std::string(value)});
  }
  // Both framings at once is how requests are smuggled.
  if (req.chunked && req.content_length) return fail(400);
  return out;
}

// Matches the whole path against literal text, "{id}" for exactly 32 lower-case hex digits, and a
// '*' in last place for any rest, even an empty one. A '*' elsewhere is literal. Only "{id}" parts
// are captured; after a mismatch `captures` may hold leftovers, which the next call clears.
bool match_route(std::string_view pattern, std::string_view path, std::vector<std::string>& captures) {
  captures.clear();
  std::size_t p = 0;
  std::size_t s = 0;
  constexpr std::string_view kId = "{id}";
  while (p < pattern.size()) {
    if (pattern[p] == '*' && p + 1 == pattern.size()) return true;
    if (pattern.substr(p, kId.size()) == kId) {
      // `s` never passes path.size(), since it advances only after a length check, so this
      // subtraction cannot wrap around.
      if (path.size() - s < 32) return false;
      for (std::size_t k = 0; k < 32; ++k) {
        const char c = path[s + k];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
      }
      captures.emplace_back(path.substr(s, 32));
      s += 32;
      p += kId.size();
      continue;
    }
    if (s >= path.size() || path[s] != pattern[p]) return false;
    ++s;
    ++p;
  }
  return s == path.size();
}

namespace {

// Owns the socket: destroying the object closes it, and copying is off because two owners would
// close the same number twice. It travels as a unique_ptr from the loop to a worker and back.
struct Conn {
  explicit Conn(int f) : fd(f) {}
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  enum class Phase { kHead, kLinger };
  int fd;
  std::string buf;          // received and not yet consumed
  std::size_t scanned = 0;  // where the search for the head's end goes on
  bool proven = false;      // a request of it has passed the gate
  bool head_started = false;
  Phase phase = Phase::kHead;
  // Means the end of the head, idle or linger time, depending on the state. expire() checks it for
  // loop-owned connections, so it has no effect while a worker holds this one.
  Clock::time_point deadline;
  std::uint64_t order = 0;  // accept order: the oldest gives way first
  std::size_t linger_left = 0;
};

// route() fills `whole` and route_stream() fills `stream`; serve() takes the stream path when
// `whole` is empty.
struct Route {
  std::string method;
  std::string pattern;
  std::uint64_t max_body = 0;
  Server::Handler whole;
  Server::StreamHandler stream;
};

// Reads one request's body from a worker's (blocking) connection.
class SocketBody final : public BodyReader {
 public:
  // `cap` is applied to chunked bodies here. A Content-Length body was already measured against
  // the same limit in process(), before a worker was involved.
  SocketBody(Conn& c, const Request& req, std::uint64_t cap, std::chrono::milliseconds io_timeout)
      : c_(c),
        io_timeout_(io_timeout),
        chunked_(req.chunked),
        left_(req.content_length.value_or(0)),
        cap_(cap),
        expect_continue_(!req.http10 && iequals(req.header("Expect"), "100-continue")) {
    // With neither framing there is no body, so the request is finished before the first read.
    done_ = !chunked_ && left_ == 0;
    // Batching needs to know how many bytes are still to come, which a chunked body does not tell.
    batch_reads_ = !chunked_ && left_ >= kBatchFrom;
  }

  // Back to waking on every byte: the connection's next request head (or
  // its linger) must not wait for a batch that never comes.
  void unbatch() {
    batch_reads_ = false;
    set_low_water(1);
  }

  // Returns the bytes stored, or 0 at the end of the body; a zero `size` also gives 0. An error is
  // kept and returned again by later calls, because the position in the stream is lost after it.
  std::expected<std::size_t, BodyError> read(char* out, std::size_t size) override {
    if (error_) return std::unexpected(*error_);
    if (done_ || size == 0) return 0;
    if (!chunked_) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
      auto got = take(out, want);
      if (!got) return fail(got.error());
      left_ -= *got;
      if (left_ == 0) done_ = true;
      return *got;
    }
    // States that yield no data loop on, so the caller sees 0 only at the end. For
    // "3\r\nabc\r\n0\r\n\r\n" the first call returns "abc"; the second eats the line end, reads
    // size 0, meets the empty trailer line and returns 0.
    while (true) {
      switch (state_) {
        case State::kSize: {
          auto line = read_line(4096);
          if (!line) return fail(line.error());
          // A chunk extension after ';' is ignored: "1a;x=y" leaves "1a", which is 1 * 16 + 10 =
          // 26 bytes.
          std::string_view v = trim_ows(std::string_view(*line).substr(0, line->find(';')));
          std::uint64_t n = 0;
          // Fifteen hex digits keep the size below 2^60, so the sum built in the loop cannot
          // overflow.
          if (v.empty() || v.size() > 15) return fail(BodyError::kMalformed);
          for (const char ch : v) {
            const int h = hex_value(ch);
            if (h < 0) return fail(BodyError::kMalformed);
            n = n * 16 + static_cast<std::uint64_t>(h);
          }
          if (n == 0) {
            state_ = State::kTrailer;
            break;
          }
          // Checked on the announced size, before any of the chunk is read. A body of exactly
          // `cap_` bytes still passes.
          if (total_ + n > cap_) return fail(BodyError::kTooLarge);
          chunk_left_ = n;
          state_ = State::kData;
          break;
        }
        case State::kData: {
          const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk_left_));
          auto got = take(out, want);
          if (!got) return fail(got.error());
          chunk_left_ -= *got;
          total_ += *got;
          if (chunk_left_ == 0) state_ = State::kDataEnd;
          return *got;
        }
        case State::kDataEnd: {
          auto line = read_line(2);
          if (!line) return fail(line.error());
          if (!line->empty()) return fail(BodyError::kMalformed);
          state_ = State::kSize;
          break;
        }
        case State::kTrailer: {
          auto line = read_line(4096);
          if (!line) return fail(line.error());
          // Trailer fields are read and thrown away. They are counted so that a client cannot keep
          // a worker busy with an endless trailer.
          trailer_bytes_ += line->size();
          if (trailer_bytes_ > 16 * 1024) return fail(BodyError::kMalformed);
          if (line->empty()) {
            done_ = true;
            return 0;
          }
          break;
        }
      }
    }
  }

  // With Content-Length this turns true along with the last byte. A chunked body needs one more
  // read() after its last data to consume the closing chunk; a stream handler that skips it makes
  // serve() give up the connection.
  bool finished() const { return done_; }
  bool failed() const { return error_.has_value(); }

 private:
  enum class State { kSize, kData, kDataEnd, kTrailer };

  // A large body is read in batches: the worker is woken once a batch has
  // arrived instead of once per segment the client sends. Each wake-up is
  // paid by the sender's thread on loopback, and a browser's upload runs on
  // one network thread.
  static constexpr std::uint64_t kBatchBytes = 256 * 1024;
  static constexpr std::uint64_t kBatchFrom = 1024 * 1024;

  // The current value is remembered to save a system call per read, and updated only on success,
  // so a failed attempt is repeated next time.
  void set_low_water(int bytes) {
    if (bytes == low_water_) return;
    if (::setsockopt(c_.fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) low_water_ = bytes;
  }

  std::unexpected<BodyError> fail(BodyError e) {
    error_ = e;
    return std::unexpected(e);
  }

  // The client waits for this before it sends a large body.
  bool send_continue() {
    // Sent at most once, and not before the socket has to be read. A handler that answers without
    // reading thus never invites the body.
    if (!expect_continue_) return true;
    expect_continue_ = false;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return send_all(c_.fd, kContinue.data(), kContinue.size());
  }

  std::expected<std::size_t, BodyError> recv_some(char* out, std::size_t size) {
    if (!send_continue()) return std::unexpected(BodyError::kBroken);
    if (batch_reads_ && !wait_for_batch(size)) return std::unexpected(BodyError::kBroken);
    // After the wait the bytes are there (or none came in time): no read blocks.
    const int flags = batch_reads_ ? MSG_DONTWAIT : 0;
    while (true) {
      // A result of 0 means the peer has closed. Callers never ask for zero bytes, so the two
      // cannot be confused.
      const ssize_t n = ::recv(c_.fd, out, size, flags);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      return std::unexpected(BodyError::kBroken);  // closed, failed or timed out
    }
  }

  // Waits in poll, which takes nothing: a read that had taken part of a
  // batch would then wait for a whole batch more. Never more than the body
  // still owes, or the wait would be for bytes the client is not sending.
  // After the timeout a slow client's bytes are still taken; none at all
  // breaks off, as a plain read does. False when poll itself failed.
  bool wait_for_batch(std::size_t size) {
    // The caller's buffer bounds the batch as well: serve() reads with 64 KiB, so it waits for at
    // most 64 KiB, and the 256 KiB apply to a stream handler with a larger buffer.
    set_low_water(static_cast<int>(std::min<std::uint64_t>({kBatchBytes, left_, size})));
    pollfd p{c_.fd, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, static_cast<int>(io_timeout_.count()));
    } while (ready < 0 && errno == EINTR);
    return ready >= 0;
  }

  // Buffered bytes first, then the socket; never more than `size`.
  std::expected<std::size_t, BodyError> take(char* out, std::size_t size) {
    // The loop may have received the start of the body together with the head. Those bytes come
    // first in the stream, so they must be used up before the socket is read.
    if (!c_.buf.empty()) {
      const std::size_t n = std::min(size, c_.buf.size());
      std::memcpy(out, c_.buf.data(), n);
      c_.buf.erase(0, n);
      return n;
    }
    return recv_some(out, size);
  }

  // Returns a line without its ending. One receive may bring more than the line; the surplus stays
  // in the connection's buffer, where take() and later calls find it.
  std::expected<std::string, BodyError> read_line(std::size_t max) {
    while (true) {
      const auto nl = c_.buf.find('\n');
      if (nl != std::string::npos) {
        std::string line = c_.buf.substr(0, nl);
        c_.buf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > max) return std::unexpected(BodyError::kMalformed);
        return line;
      }
      // One byte more than `max` is allowed, since a line of full length may have its '\r' here
      // while the '\n' is still on the way.
      if (c_.buf.size() > max + 1) return std::unexpected(BodyError::kMalformed);
      char scratch[4096];
      auto got = recv_some(scratch, sizeof scratch);
      if (!got) return std::unexpected(got.error());
      c_.buf.append(scratch, *got);
    }
  }

  // Must outlive this reader. Bytes past the end of the body remain in its buffer and are taken as
  // the next pipelined request.
  Conn& c_;
  const std::chrono::milliseconds io_timeout_;
  const bool chunked_;
  std::uint64_t left_;  // Content-Length framing
  const std::uint64_t cap_;
  bool expect_continue_;
  State state_ = State::kSize;
  std::uint64_t chunk_left_ = 0;
  std::uint64_t total_ = 0;
  std::size_t trailer_bytes_ = 0;
  bool done_ = false;
  bool batch_reads_ = false;
  int low_water_ = 1;
  std::optional<BodyError> error_;
};

// Frames each non-empty write as one HTTP chunk. After the first failed send it refuses further
// writes, because the framing on the wire may be cut in the middle.
class SocketSink final : public StreamSink {
 public:
  explicit SocketSink(int fd) : fd_(fd) {}
  bool write(std::string_view data) override {
    if (failed_) return false;
    // An empty chunk would be encoded as "0\r\n\r\n", which is the end mark of the body, so
    // nothing is sent.
    if (data.empty()) return true;
    char size_line[32];
    // The size is in hex: 300 bytes give "12c\r\n". Size, data and line end go out in one send, as
    // TCP_NODELAY would otherwise allow three small packets.
    const int len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", data.size());
    std::string joined(size_line, static_cast<std::size_t>(len));
    joined.append(data);
    joined.append("\r\n");
    failed_ = !send_all(fd_, joined.data(), joined.size());
    return !failed_;
  }
  bool peer_closed() override {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    // Readable without a hang-up flag can mean data or an orderly close. Peeking tells which
    // without taking a byte from the stream.
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
};

// HTTP/1.1 connections stay open unless the client says "close"; HTTP/1.0 ones close unless it
// says "keep-alive".
bool wants_keep_alive(const Request& req) {
  const std::string c = req.header("Connection");
  return req.http10 ? iequals(c, "keep-alive") : !iequals(c, "close");
}

std::string response_head(const Request& req, const Response& res, bool keep) {
  std::string h = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(reason_phrase(res.status)) + "\r\n";
  for (const auto& x : res.headers) {
    // These headers are worked out below from the response itself. A handler's own copy could
    // contradict the bytes sent and is dropped.
    if (iequals(x.name, "Content-Length") || iequals(x.name, "Transfer-Encoding") || iequals(x.name, "Connection") ||
        iequals(x.name, "Content-Type")) {
      continue;
    }
    if (!header_value_safe(x.name) || !header_value_safe(x.value)) continue;
    h += x.name + ": " + x.value + "\r\n";
  }
  if (!res.content_type.empty() && header_value_safe(res.content_type)) h += "Content-Type: " + res.content_type + "\r\n";
  if (res.stream) {
    // HEAD gets the headers without a body. For a file or plain body the length is still the one
    // GET would send; for a stream no length is known, so none is given.
    if (req.method != "HEAD") h += "Transfer-Encoding: chunked\r\n";
  } else {
    h += "Content-Length: " + std::to_string(res.file ? res.file->length : res.body.size()) + "\r\n";
  }
  h += keep ? (req.http10 ? "Connection: keep-alive\r\n" : "") : "Connection: close\r\n";
  h += "\r\n";
  return h;
}

// The whole response on a blocking socket.
bool write_response(int fd, const Request& req, Response& res, bool keep) {
  const std::string head = response_head(req, res, keep);
  if (req.method == "HEAD") return send_all(fd, head.data(), head.size());
  if (res.stream) {
    if (!send_all(fd, head.data(), head.size())) return false;
    SocketSink sink(fd);
    // The callback runs again for as long as it returns true, and a failed sink stops it even if
    // it ignores the result of write().
    while (res.stream(sink)) {
      if (sink.failed()) return false;
    }
    if (sink.failed()) return false;
    // The closing chunk follows only a stream that ended without a send failure, so its absence
    // tells the client that the body is incomplete.
    static constexpr std::string_view kLast = "0\r\n\r\n";
    return send_all(fd, kLast.data(), kLast.size());
  }
  if (res.file) {
    return send_all(fd, head.data(), head.size()) && send_file(fd, *res.file);
  }
  // Small bodies are joined to the head and go out in one send; for larger ones the extra copy is
  // not worth it.
  if (res.body.size() <= 64 * 1024) {
    std::string all = head + res.body;
    return send_all(fd, all.data(), all.size());
  }
  return send_all(fd, head.data(), head.size()) && send_all(fd, res.body.data(), res.body.size());
}

}  // namespace

struct Server::Impl {
  explicit Impl(Limits l) : limits(l), workers(l.max_workers) {}

  Limits limits;
  Gate gate;
  std::vector<Route> routes;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  // Used by the loop thread alone, like `conns`, so neither needs a lock.
  std::uint64_t next_order = 0;

  // Loop-owned connections (reading a head, or lingering after a refusal).
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  Clock::time_point accept_paused_until{};

  // Connections handed back by workers, and those workers hold.
  std::mutex mu;
  std::vector<std::unique_ptr<Conn>> returned;
  // Descriptors now with workers, kept so that stop() can interrupt them. An entry must be gone
  // before its socket is closed, or stop() could hit a new connection that was given the same
  // number.
  std::set<int> busy;
  // Counts connections on the loop, with workers and on their way back, which `conns.size()` would
  // miss. Handing one over leaves it unchanged.
  std::atomic<std::size_t> open_count{0};

  core::TaskPool workers;

  // Several wake-ups may merge into one event. Nothing is lost, as take_returned() empties the
  // whole list.
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  // Level-triggered: bytes left in the socket are reported again, so on_readable() can make a
  // single recv per event.
  void watch(Conn& c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void drop(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    conns.erase(it);
    open_count -= 1;
  }

  // `fd` must be in the map. The caller takes over the open socket, and the loop stops watching it
  // so that two threads do not read from it.
  std::unique_ptr<Conn> detach(int fd) {
    auto it = conns.find(fd);
    auto c = std::move(it->second);
    conns.erase(it);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    return c;
  }

  // Answers on the loop without blocking; a short answer to a fresh socket
  // fits its send buffer, and a client that will not take it loses it.
  bool answer_now(Conn& c, const Request& req, const Response& res, bool keep) {
    std::string all = response_head(req, res, keep);
    if (req.method != "HEAD") all += res.body;
    std::size_t off = 0;
    while (off < all.size()) {
      const ssize_t n = ::send(c.fd, all.data() + off, all.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // After a refusal: no more of the request is read into memory; what the
  // client still sends is discarded for a moment so it sees the answer.
  void linger(Conn& c) {
    ::shutdown(c.fd, SHUT_WR);
    // The shutdown ends our sending side only. Closing outright with input unread makes TCP reset
    // the connection, which can destroy the answer before the client has read it.
    c.phase = Conn::Phase::kLinger;
    c.buf.clear();
    c.buf.shrink_to_fit();
    c.linger_left = limits.linger_bytes;
    c.deadline = Clock::now() + limits.linger;
  }

  // `req` is null when no head could be parsed; an empty Request then stands in. Whether the
  // answer got through does not matter, as lingering follows either way.
  void refuse(Conn& c, int status, std::string_view text, const Request* req = nullptr) {
    Response res;
    res.text(status, std::string(text));
    res.set_header("Cache-Control", "no-store");
    Request plain;
    answer_now(c, req != nullptr ? *req : plain, res, false);
    linger(c);
  }

  std::size_t unproven_count() const {
    std::size_t n = 0;
    for (const auto& [fd, c] : conns) n += (!c->proven && c->phase == Conn::Phase::kHead) ? 1 : 0;
    return n;
  }

  // The oldest connection waiting for a head (unproven first) gives way.
  bool evict_oldest(bool unproven_only) {
    Conn* victim = nullptr;
    for (const auto& [fd, c] : conns) {
      if (c->phase != Conn::Phase::kHead) continue;
      if (unproven_only && c->proven) continue;
      // An unproven connection replaces a proven candidate, and among equals the lower order wins.
      // With proven 1 and unproven 5 and 3, number 3 goes.
      if (victim == nullptr || (victim->proven && !c->proven) ||
          (victim->proven == c->proven && c->order < victim->order)) {
        victim = c.get();
      }
    }
    if (victim == nullptr) return false;
    drop(victim->fd);
    return true;
  }

  void accept_all() {
    while (true) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors or memory: closing a waiting connection frees some, and accept is
        // tried again.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (!evict_oldest(false)) {
            // Nothing to give way: stop accepting for a moment.
            accept_paused_until = Clock::now() + std::chrono::milliseconds(100);
            epoll_event ev{};
            // `events` stays 0, which mutes the listener. The waiting client would otherwise keep
            // it readable and the loop would spin; expire() turns it on again.
            ev.data.fd = listen_fd;
            ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
            return;
          }
          continue;
        }
        return;
      }
      if (open_count >= limits.max_connections && !evict_oldest(false)) {
        ::close(fd);
        continue;
      }
      // Room is made before the newcomer is added: with a limit of 4 and 4 waiting, the oldest
      // goes and the new one is the fourth. Connections that have proven themselves are not
      // touched here.
      if (unproven_count() >= limits.max_unproven) evict_oldest(true);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>(fd);
      c->order = next_order++;
      c->deadline = Clock::now() + limits.head_deadline;
      c->head_started = true;  // the head is due from the start
      watch(*c);
      conns.emplace(fd, std::move(c));
      open_count += 1;
    }
  }

  void on_readable(int fd) {
    auto it = conns.find(fd);
    // An earlier event of the same batch may have dropped this descriptor. If a new connection
    // already has its number, the stale event just ends in EAGAIN below.
    if (it == conns.end()) return;
    Conn& c = *it->second;
    char scratch[16 * 1024];
    if (c.phase == Conn::Phase::kLinger) {
      const ssize_t n = ::recv(fd, scratch, std::min(sizeof scratch, c.linger_left), 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      // The read asks for no more than the remaining budget, so reaching it means the budget is
      // spent. The connection then goes, as it does on close or error.
      if (n <= 0 || static_cast<std::size_t>(n) >= c.linger_left) {
        drop(fd);
        return;
      }
      c.linger_left -= static_cast<std::size_t>(n);
      return;
    }
    // Never more than one byte past the cap is held.
    const std::size_t room = limits.max_head_bytes + 1 - std::min(c.buf.size(), limits.max_head_bytes);
    // With a cap of 8192 and 8000 bytes held, up to 193 are read. The one byte too many is what
    // lets process() notice an oversized head.
    const ssize_t n = ::recv(fd, scratch, std::min(sizeof scratch, room), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      drop(fd);
      return;
    }
    // The first byte of a later request starts its time limit. Further bytes do not renew it, so a
    // head that trickles in still runs out.
    if (!c.head_started) {
      c.head_started = true;
      c.deadline = Clock::now() + limits.head_deadline;
    }
    c.buf.append(scratch, static_cast<std::size_t>(n));
    // This may close the connection or give it to a worker, so `c` must not be used afterwards.
    process(fd);
  }

  // Whatever complete head the buffer holds is served.
  void process(int fd) {
    Conn& c = *conns.at(fd);
    // Empty lines between requests are allowed.
    std::size_t lead = 0;
    while (lead < c.buf.size() && (c.buf[lead] == '\r' || c.buf[lead] == '\n')) ++lead;
    if (lead > 0) {
      c.buf.erase(0, lead);
      c.scanned = 0;
    }
    if (c.buf.empty()) return;
    // The blank line may be split between two reads, so the search steps back a little. If 100
    // bytes ending in "\r\n\r" were scanned and '\n' arrives, it restarts at 97, finds the end at
    // 4 and yields 101.
    const std::size_t from = c.scanned >= 3 ? c.scanned - 3 : 0;
    std::size_t end = find_head_end(std::string_view(c.buf).substr(from));
    if (end == std::string::npos) {
      c.scanned = c.buf.size();
      if (c.buf.size() > limits.max_head_bytes) {
        // No newline yet means the request line alone has outgrown the cap, hence 414; otherwise
        // the headers have, hence 431.
        const bool line_ended = c.buf.find('\n') != std::string::npos;
        refuse(c, line_ended ? 431 : 414, line_ended ? "Request Header Fields Too Large" : "URI Too Long");
      }
      return;
    }
    end += from;
    // A buffer that already held pipelined bytes can contain a complete head that is still over
    // the cap.
    if (end > limits.max_head_bytes) {
      refuse(c, 431, "Request Header Fields Too Large");
      return;
    }
    ParsedHead parsed = parse_head(std::string_view(c.buf).substr(0, end));
    // What remains is the start of the body or the next request.
    c.buf.erase(0, end);
    c.scanned = 0;
    if (parsed.error_status != 0) {
      refuse(c, parsed.error_status, reason_phrase(parsed.error_status));
      return;
    }
    Request req = std::move(parsed.request);
    Response res;
    // The gate fills `res` itself when it refuses. When it agrees, whatever it set stays in `res`
    // and goes on to the handler or the 404.
    if (gate && !gate(req, res)) {
      res.close = true;
      answer_now(c, req, res, false);
      linger(c);
      return;
    }
    const Route* route = nullptr;
    for (const auto& r : routes) {
      // HEAD is served by GET routes as well. The first match in order of registration wins, so a
      // wide pattern must come after the narrower ones.
      const bool method_ok = r.method == req.method || (r.method == "GET" && req.method == "HEAD");
      if (method_ok && match_route(r.pattern, req.path, req.captures)) {
        // The worker keeps using this pointer, so `routes` must not grow while requests are being
        // served.
        route = &r;
        break;
      }
    }
    if (route == nullptr) {
      res.text(404, "Not Found");
      res.set_header("Cache-Control", "no-store");
      // Nobody will read a body for this answer, and its bytes would be taken for the next request
      // head, so such a connection is not kept.
      const bool keep = !req.has_body() && wants_keep_alive(req);
      if (!answer_now(c, req, res, keep)) {
        drop(fd);
      } else if (keep) {
        await_next(c);
        // A pipelined request behind it is served at once.
        if (!c.buf.empty()) process(fd);
      } else {
        linger(c);
      }
      return;
    }
    // The announced length is enough to refuse, without occupying a worker. A chunked body
    // announces none and is measured by SocketBody as it arrives.
    if (req.content_length && *req.content_length > route->max_body) {
      res.text(413, "Payload Too Large");
      answer_now(c, req, res, false);
      linger(c);
      return;
    }
    // A 404 or 413 does not get this far, so it leaves the connection's standing as it was.
    c.proven = true;
    auto owned = detach(fd);
    {
      std::lock_guard lock(mu);
      // Entered before the task is posted. stop() sets `stopping` before it takes this lock, so it
      // either finds the descriptor here or serve() sees the flag.
      busy.insert(owned->fd);
    }
    // The shared pointers keep the closure copyable although the connection can only be moved.
    // serve() moves the contents out, so the task can run once.
    auto shared_conn = std::make_shared<std::unique_ptr<Conn>>(std::move(owned));
    auto shared_req = std::make_shared<Request>(std::move(req));
    auto shared_res = std::make_shared<Response>(std::move(res));
    workers.post([this, route, shared_conn, shared_req, shared_res] {
      serve(std::move(*shared_conn), std::move(*shared_req), *route, std::move(*shared_res));
    });
  }

  // Bytes already in the buffer belong to a next head and put it under the head deadline; an empty
  // buffer gets the idle time-out. Called on the loop or on a worker, whichever owns the
  // connection.
  void await_next(Conn& c) {
    c.head_started = !c.buf.empty();
    c.scanned = 0;
    if (c.buf.empty()) c.buf.shrink_to_fit();
    c.deadline = Clock::now() + (c.head_started ? limits.head_deadline : limits.idle_timeout);
  }

  // On a worker: the body, the route and the response.
  void serve(std::unique_ptr<Conn> c, Request req, const Route& route, Response res) {
    const int fd = c->fd;
    const auto release = [&] {
      std::lock_guard lock(mu);
      busy.erase(fd);
    };
    if (stopping) {
      release();
      open_count -= 1;
      return;
    }
    // The body reader and send_all() rely on a blocking socket, where the time-outs set next limit
    // a stalled client. On a non-blocking one a full send buffer would look like a failure.
    set_nonblocking(fd, false);
    set_io_timeout(fd, limits.io_timeout);
    SocketBody body(*c, req, route.max_body, limits.io_timeout);
    bool keep = wants_keep_alive(req);
    bool answer = true;
    try {
      if (route.whole) {
        bool ok = true;
        // process() has already held the length against the route's limit, so this cannot reserve
        // more than that.
        if (req.content_length) req.body.reserve(static_cast<std::size_t>(*req.content_length));
        char chunk[64 * 1024];
        while (!body.finished()) {
          auto got = body.read(chunk, sizeof chunk);
          if (!got) {
            ok = false;
            if (got.error() == BodyError::kTooLarge) {
              res.text(413, "Payload Too Large");
            } else if (got.error() == BodyError::kMalformed) {
              res.text(400, "Bad Request");
            } else {
              // The connection is broken or timed out, so no answer is attempted.
              answer = false;
            }
            break;
          }
          if (*got == 0) break;
          req.body.append(chunk, *got);
        }
        if (ok) route.whole(req, res);
      } else {
        route.stream(req, body, res);
      }
    } catch (...) {
      // Whatever the handler had filled in is discarded, so its headers do not end up on the 500.
      res = Response{};
      res.text(500, "Internal Server Error");
    }
    // A body the route left unread is not read into memory: the connection goes.
    const bool body_done = body.finished();
    body.unbatch();
    if (!body_done || res.close || res.stream) keep = false;
    bool sent = false;
    if (answer && !stopping) sent = write_response(fd, req, res, keep);
    // Told whether the whole response was handed to the socket, also when none was tried. Its
    // exceptions are swallowed because the bookkeeping below must run.
    if (res.done) {
      try {
        res.done(sent);
      } catch (...) {
      }
    }
    // Must come before the socket is closed or handed back. Afterwards the same number may be
    // entered in `busy` again by the loop, and a late erase would remove that new entry.
    release();
    if (!sent || stopping) {
      c.reset();
      open_count -= 1;
      return;
    }
    if (keep) {
      await_next(*c);
    } else if (!body_done && !body.failed()) {
      // The client may still be sending: let it see the answer.
      c->buf.clear();
      c->phase = Conn::Phase::kLinger;
      ::shutdown(fd, SHUT_WR);
      c->linger_left = limits.linger_bytes;
      c->deadline = Clock::now() + limits.linger;
    } else {
      c.reset();
      open_count -= 1;
      return;
    }
    // The loop's recv calls pass no flags, so a socket left in blocking mode could stall every
    // connection.
    set_nonblocking(fd, true);
    {
      std::lock_guard lock(mu);
      // From here on the connection belongs to the loop. The wake-up follows the push, so the loop
      // finds it in the list.
      returned.push_back(std::move(c));
    }
    wake();
  }

  void take_returned() {
    std::vector<std::unique_ptr<Conn>> back;
    {
      std::lock_guard lock(mu);
      // Swapping keeps the lock short, and it must be free again below because process() takes it
      // too.
      back.swap(returned);
    }
    for (auto& c : back) {
      const int fd = c->fd;
      // A pipelined head that was already received causes no epoll event, so it has to be
      // processed here or it would wait until its deadline.
      const bool ready = c->phase == Conn::Phase::kHead && !c->buf.empty();
      watch(*c);
      conns.emplace(fd, std::move(c));
      if (ready) {
        conns.at(fd)->head_started = true;
        conns.at(fd)->deadline = Clock::now() + limits.head_deadline;
        process(fd);
      }
    }
  }

  void expire() {
    const auto now = Clock::now();
    // Collected first, because drop() removes entries from the map that is being walked.
    std::vector<int> late;
    for (const auto& [fd, c] : conns) {
      if (now >= c->deadline) late.push_back(fd);
    }
    for (const int fd : late) {
      Conn& c = *conns.at(fd);
      // Part of a head earns a 408. An idle connection has nothing to be answered, and a lingering
      // one has had its answer, so both just close.
      if (c.phase == Conn::Phase::kHead && !c.buf.empty()) {
        refuse(c, 408, "Request Timeout");
        // The lingering after a time-out is short: the client was slow already.
        c.deadline = now + std::chrono::milliseconds(200);
      } else {
        drop(fd);
      }
    }
    if (accept_paused_until != Clock::time_point{} && now >= accept_paused_until) {
      accept_paused_until = {};
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listen_fd;
      ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
    }
  }

  void loop() {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    ev.data.fd = wake_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    epoll_event events[64];
    auto last_sweep = Clock::now();
    while (!stopping) {
      // The 100 ms limit lets deadlines be checked when no socket is active. A failed or
      // interrupted wait gives -1, and the event loop below is skipped.
      const int n = ::epoll_wait(epoll_fd, events, 64, 100);
      for (int i = 0; i < n && !stopping; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listen_fd) {
          accept_all();
        } else if (fd == wake_fd) {
          std::uint64_t v = 0;
          // Reading resets the counter, or the event would repeat. It comes before the list is
          // taken, so a connection pushed later brings its own wake-up.
          [[maybe_unused]] auto r = ::read(wake_fd, &v, sizeof v);
          take_returned();
        } else {
          on_readable(fd);
        }
      }
      const auto now = Clock::now();
      // The sweep visits every loop-owned connection, so under load it runs at most once per 50
      // ms.
      if (now - last_sweep >= std::chrono::milliseconds(50)) {
        last_sweep = now;
        expire();
      }
    }
    for (auto& [fd, c] : conns) ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    // Subtracted before clear() empties the map. Connections held by workers are counted down by
    // serve().
    open_count -= conns.size();
    conns.clear();
  }
};

// The signal setting holds for the whole process. It is needed beside MSG_NOSIGNAL because
// sendfile takes no such flag.
Server::Server(Limits limits) : impl_(std::make_unique<Impl>(limits)) {
  // Writes to a client that has gone answer EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  impl_->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Server::~Server() {
  stop();
  // Workers still use the wake-up descriptor and the shared state, so they must end before
  // anything is closed. The loop uses them too, so run() must have returned by then.
  impl_->workers.join();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->epoll_fd >= 0) ::close(impl_->epoll_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

void Server::set_gate(Gate gate) { impl_->gate = std::move(gate); }

void Server::route(std::string method, std::string pattern, std::uint64_t max_body, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(pattern), max_body, std::move(handler), nullptr});
}

void Server::route_stream(std::string method, std::string pattern, std::uint64_t max_body, StreamHandler handler) {
  impl_->routes.push_back({std::move(method), std::move(pattern), max_body, nullptr, std::move(handler)});
}

// Port 0 lets the system choose, and the result is the port really in use. On failure the text
// says why and no listener is stored, so run() would return at once.
std::expected<int, std::string> Server::bind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 511) != 0) {
    // Saved before close(), which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listen_fd = fd;
  // Room for the connection cap within the descriptor limit.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    const rlim_t want = std::min<rlim_t>(lim.rlim_max, 8192);
    if (lim.rlim_cur < want) {
      lim.rlim_cur = want;
      ::setrlimit(RLIMIT_NOFILE, &lim);
      ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    // 256 descriptors are kept back for other uses. A soft limit of 1024 with a high hard limit is
    // raised to 8192 and leaves 7936; if it has to stay at 1024, 768 remain. The configured
    // maximum is lowered to this, never raised.
    const std::size_t room = lim.rlim_cur > 256 ? static_cast<std::size_t>(lim.rlim_cur - 256) : 64;
    impl_->limits.max_connections = std::min(impl_->limits.max_connections, room);
  }
  return static_cast<int>(ntohs(addr.sin_port));
}

// Blocks the calling thread until stop() is called, then waits for the workers.
void Server::run() {
  if (impl_->listen_fd < 0) return;
  impl_->loop();
  impl_->workers.join();
}

void Server::stop() {
  // A second call finds the flag set and does nothing, so the destructor can call this after an
  // explicit stop.
  if (impl_->stopping.exchange(true)) return;
  impl_->wake();
  // Workers blocked on a client's socket return at once.
  std::lock_guard lock(impl_->mu);
  // Shut down rather than closed: the worker still owns the descriptor and closes it once its
  // blocked call has returned.
  for (const int fd : impl_->busy) ::shutdown(fd, SHUT_RDWR);
}

std::size_t Server::connection_count() const { return impl_->open_count.load(); }

}  // namespace velto::shell::http

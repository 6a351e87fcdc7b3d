#pragma once
// HTTP on libcurl: clients with fixed time-outs, proxy policy and
// User-Agent, shared per process; one request/response API for JSON calls,
// multipart forms, file uploads and streamed downloads; cancellation from a
// CancelToken; and the small helpers several modules use the same way.
//
// Every call blocks its thread. "Async" clients are the ones used from tasks
// on the TaskPool; nothing here runs an event loop of its own.
//
// House rules held here for every request: loopback hosts are never proxied;
// proxies come from HTTP_PROXY/http_proxy, HTTPS_PROXY/https_proxy,
// ALL_PROXY/all_proxy with NO_PROXY/no_proxy; redirects (at most 10) never go
// from https to http and never carry credentials to another host; TLS is
// always verified; buffered reply bodies are capped. Error texts carry URLs
// with userinfo and query values masked, never a header value.
#include "core/cancel.h"
#include "core/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto::net::http {

inline constexpr std::string_view kUserAgent = "velto-desktop/1.0.0";
inline constexpr std::size_t kDefaultMaxBodyBytes = 32u << 20;
inline constexpr int kMaxRedirects = 10;

enum class ProxyPolicy {
  kEnvironment,  // the proxy named by the environment (never for loopback hosts)
  kNone,         // never a proxy
};

struct ClientConfig {
  std::string name;  // names the client in diagnostics
  ProxyPolicy proxy = ProxyPolicy::kEnvironment;
  std::optional<std::chrono::milliseconds> connect_timeout;  // nothing: libcurl's own
  std::chrono::milliseconds total_timeout{30'000};
  std::optional<std::string> user_agent;
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Pooled connections idle longer than this are not reused (nothing: libcurl's own).
  std::optional<std::chrono::seconds> idle_connection_limit;
  // Test hooks: "host:port:address" entries mapping names to loopback, and
  // a CA bundle that replaces the system trust roots. Verification stays on.
  std::vector<std::string> resolve;
  std::optional<std::filesystem::path> ca_file;
};

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// A body produced on demand with its length declared up front (an open
// file, say). `read` fills at most `n` bytes and answers how many; 0 before
// `length` bytes were given, or nothing, fails the transfer as a sending
// error. A source is read once: a request that must be sent again needs a
// new one.
struct BodySource {
  std::uint64_t length = 0;
  std::function<std::optional<std::size_t>(char* buffer, std::size_t n)> read;
};

// One part of a multipart/form-data body: in-memory data, a file streamed
// from disk, or a body source.
struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::filesystem::path> file;  // replaces `data` when set
  std::optional<std::string> filename;        // the file's name when absent and `file` is set
  std::optional<std::string> content_type;
  std::shared_ptr<BodySource> source;  // replaces `data` and `file` when set
};

struct Progress {
  std::uint64_t uploaded = 0;
  std::uint64_t upload_total = 0;  // 0 when unknown
  std::uint64_t downloaded = 0;
  std::uint64_t download_total = 0;  // 0 when unknown
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // At most one body source.
  std::optional<std::string> body;
  std::vector<MultipartPart> multipart;
  std::optional<std::filesystem::path> upload_file;
  std::shared_ptr<BodySource> body_source;  // sent with Content-Length = its length
  // Replaces the client's total time-out; zero means no total limit (for
  // long downloads, with `stall_timeout` guarding against a dead peer).
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::seconds> stall_timeout;  // fails when under 1 byte/s for this long
  std::optional<std::size_t> max_body_bytes;          // buffered bodies only
  const core::CancelToken* cancel = nullptr;
  // libcurl's receive buffer: the largest chunk on_body sees at once.
  std::optional<long> receive_buffer_bytes;
  std::function<void(const Progress&)> on_progress;
  // Streams a 2xx body to the caller instead of buffering it (error bodies
  // are still buffered, capped, into Response::body). Returning false stops
  // the transfer as cancelled.
  std::function<bool(std::string_view chunk)> on_body;
  // Sees the final response's status and headers before any of its body (a
  // redirect that is followed is not final). Returning false stops the
  // transfer as cancelled.
  std::function<bool(long status, const Headers& headers)> on_head;
  // Runs once on the sending thread when the whole request has been written
  // and the transfer first waits for the reply (a multipart body: at that
  // first wait), so a caller can do work of its own meanwhile (the next
  // request's body). Must not throw; the reply is read once it returns.
  std::function<void()> on_sent;
  // When false the body of a 2xx reply is not read (loopback_post_blocking).
  bool read_success_body = true;
  // When true no body is read at all: the transfer ends once the final
  // response head has arrived (probes that only want the status).
  bool head_only = false;
  // When false a redirect is returned as the response it is (requests that
  // carry credentials, or a body source that can be sent only once, follow
  // no redirect at all).
  bool follow_redirects = true;
  // Credentials the request carries other than as a credential header's
  // value (a key inside a signed header, a secret that only signs). These
  // and the values of its credential headers ("Authorization", names with
  // "key", "token", "secret" and the like; a value's part after a scheme word
  // such as "Bearer" too) are masked wherever they occur in the reply body
  // before the caller sees it (mask_request_secrets): a service that echoes
  // them cannot carry them into a log line or an error text. Streamed bodies
  // (on_body) are left as they are.
  std::vector<std::string> secrets;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final response, in arrival order
  std::string body;
  std::string url;  // the final URL after redirects
  std::chrono::milliseconds elapsed{0};  // until the final response head arrived
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first match
  bool success() const { return status >= 200 && status <= 299; }
};

enum class ErrorKind {
  kTimeout,         // the total or connect time-out ran out
  kConnect,         // resolving, connecting, TLS handshake, or the proxy
  kCancelled,       // the cancel token fired, or on_body asked to stop
  kTooLarge,        // the reply body is over the cap
  kRedirect,        // a refused or endless redirect
  kInvalidRequest,  // a malformed URL, unsupported scheme, unreadable upload file
  kTransport,       // anything else after connecting (reset, protocol error)
};

struct Error {
  ErrorKind kind = ErrorKind::kTransport;
  std::string message;  // English; URLs masked; never a header value
  std::chrono::milliseconds elapsed{0};
  // Set when the failure came after the final response head had arrived
  // (the body could not be read): that head's status.
  std::optional<long> status;
  bool is_timeout() const { return kind == ErrorKind::kTimeout; }
  bool is_connect() const { return kind == ErrorKind::kConnect; }
};

using Result = std::expected<Response, Error>;

// A client: fixed settings and its own pool of reusable connections. Safe
// for concurrent requests from any number of threads.
class Client {
 public:
  explicit Client(ClientConfig config);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Result send(const Request& request) const;
  const ClientConfig& config() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shared clients, each built on first use and kept for the process.
const Client& shared_async_client();
const Client& loopback_postprocess_client();

// Loads and sets up the HTTP library now, on the calling thread, rather than
// with the first request or URL parse (which then waits for a load under way).
void preload_http_library();
const Client& cloud_direct_postprocess_client();
const Client& llm_probe_client(ProxyPolicy variant);
const Client& stt_probe_client(ProxyPolicy variant);
const Client& blocking_get_client();
const Client& blocking_loopback_post_client();

// Their settings, so tests can build a client that differs only in test hooks.
ClientConfig shared_async_client_config();
ClientConfig loopback_postprocess_client_config();
ClientConfig cloud_direct_postprocess_client_config();
ClientConfig llm_probe_client_config(ProxyPolicy variant);
ClientConfig stt_probe_client_config(ProxyPolicy variant);
ClientConfig blocking_get_client_config();
ClientConfig blocking_loopback_post_client_config();

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);
// "404 Not Found"; "599 <unknown status code>" without a phrase.
std::string status_text(long status);

// Host of a URL in lower case (IPv6 in brackets), or nothing.
std::optional<std::string> url_host(std::string_view url);
// Scheme of an absolute URL of any scheme, in lower case, or nothing.
std::optional<std::string> url_scheme(std::string_view url);
// Host (as url_host) and the port only when the URL names it, of an
// absolute URL of any scheme; nothing when the text does not parse.
struct UrlAuthority {
  std::string host;
  std::optional<std::uint32_t> explicit_port;
};
std::optional<UrlAuthority> url_authority(std::string_view url);
// 127.0.0.1 (any 127.x.y.z), localhost, ::1: never sent through a proxy.
bool is_loopback_host(std::string_view host);

// POST without a body; 2xx is success.
std::expected<void, std::string> loopback_post_blocking(const std::string& url, const Headers& headers,
                                                        const Client& client = blocking_loopback_post_client());
// GET; the body as JSON or text, nothing for any failure.
std::optional<Json> http_get_json_blocking(const std::string& url, const Client& client = blocking_get_client());
std::optional<std::string> http_get_text_blocking(const std::string& url,
                                                  const Client& client = blocking_get_client());

struct PostJsonResponse {
  long status = 0;
  std::string body;  // empty when the body could not be read
  std::uint64_t elapsed_ms = 0;
};
struct PostJsonTimedOut {
  std::uint64_t elapsed_ms = 0;
  std::chrono::milliseconds timeout{0};
};
struct PostJsonConnectFailed {
  std::string message;  // "无法连接讯飞 OST：" + error
  std::uint64_t elapsed_ms = 0;
};
struct PostJsonFailed {
  std::string message;
  std::uint64_t elapsed_ms = 0;
};
using PostJsonOutcome = std::variant<PostJsonResponse, PostJsonTimedOut, PostJsonConnectFailed, PostJsonFailed>;

// POST with "accept: application/json", then the caller's headers in order,
// on the proxy variant of the STT probe client with the given time-out.
PostJsonOutcome http_post_json_blocking(const std::string& url, const Headers& headers, const std::string& body,
                                        std::chrono::milliseconds timeout,
                                        const Client& client = stt_probe_client(ProxyPolicy::kEnvironment));

// User texts for a failed LLM request; `operation` leads the text.
std::string llm_request_error_text(std::string_view operation, const Error& error, std::string_view url);
std::string export_polish_error_text(const Error& error, bool local, std::string_view operation);

// Whether an endpoint URL may be used: https to any host, http only to
// localhost, 127.0.0.1 or [::1].
bool is_http_url(std::string_view text);
// The same rule under the name the online speech engines use.
inline bool is_allowed_online_url(std::string_view text) { return is_http_url(text); }

}  // namespace velto::net::http

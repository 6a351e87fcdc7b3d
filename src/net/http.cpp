/*
 * Sends HTTP requests through a libcurl loaded at run time and builds small GET, POST and URL
 * helpers on top. Client::send loops over hops: perform borrows a slot, sets its options afresh,
 * drives one transfer and returns a result, and send then decides whether a redirect is followed.
 * The libcurl callbacks record what arrives, and why they stopped, in a HopState that is new for
 * each hop, while the deadline and the on_sent flag span the whole request. Slots keep connections
 * alive between requests; DNS and TLS session data are shared by the slots of one client.
 */
#include "net/http.h"

#include "core/desktop_log.h"
#include "core/text.h"

#include "platform/program_module.h"

// The calls go through a table of function pointers: the option checks of
// the header's macros would stand in their way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <mutex>
#include <system_error>

namespace velto::net::http {

using namespace velto::core;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// libcurl, looked up in libvelto-curl.so by the first URL parse or client:
// most commands never reach the network, and libcurl with the libraries it
// links is a large share of a start.
#define VELTO_CURL_FUNCTIONS(X)                                                                                  \
  X(curl_global_init) X(curl_free) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_reset) X(curl_easy_setopt) \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)     \
  X(curl_slist_append) X(curl_slist_free_all) X(curl_share_init) X(curl_share_setopt) X(curl_share_cleanup)      \
  X(curl_multi_init) X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)                  \
  X(curl_multi_poll) X(curl_multi_wakeup) X(curl_multi_info_read) X(curl_multi_cleanup) X(curl_mime_init)        \
  X(curl_mime_free) X(curl_mime_addpart) X(curl_mime_name) X(curl_mime_filename) X(curl_mime_type)               \
  X(curl_mime_data) X(curl_mime_filedata) X(curl_mime_data_cb)

// The members come from the list above, which also goes to the loader, so a further libcurl
// function has to be named there before curl() can offer it.
struct CurlApi {
  VELTO_CURL_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

// The library, loaded and initialised once; or why it cannot be.
const std::expected<CurlApi, std::string>& load_curl() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failure is kept as well: later calls return the same error and do not try to load again.
  static const std::expected<CurlApi, std::string> api = []() -> std::expected<CurlApi, std::string> {
    auto curl = VELTO_LOAD_FUNCTION_TABLE(CurlApi, VELTO_CURL_FUNCTIONS, "libvelto-curl.so");
    if (!curl) return std::unexpected("cannot load libcurl: " + curl.error());
    // Runs inside that one-time initialisation, hence before a handle can be created and not from
    // two threads at once.
    curl->curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl;
  }();
  return api;
}

// Only reached after load_curl() succeeded: past a URL parse or in a client.
const CurlApi& curl() { return *load_curl(); }

milliseconds since(Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(Clock::now() - t); }

// ---- URL parts through libcurl's URL parser ----

struct UrlParts {
  std::string scheme;
  std::string host;  // lower case; IPv6 in brackets
  std::string port;  // explicit or the scheme's default
};

// Gives nullopt when the library is missing, the text does not parse, or scheme or host cannot be
// read. The extra flags loosen the parsing, for instance to admit schemes that libcurl itself
// cannot transfer.
std::optional<UrlParts> parse_url(std::string_view url, unsigned extra_flags = 0) {
  if (!load_curl()) return std::nullopt;
  CURLU* h = curl().curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlParts> out;
  // libcurl wants a terminated string, which a string_view does not promise.
  const std::string u(url);
  if (curl().curl_url_set(h, CURLUPART_URL, u.c_str(), extra_flags) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl().curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl().curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      UrlParts p;
      p.scheme = text::ascii_lower(scheme);
      p.host = text::ascii_lower(host);
      // Asking for the default port makes an https URL without a port yield "443", so that send
      // sees the same origin whether or not the port is written out.
      if (curl().curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) p.port = port;
      out = std::move(p);
    }
    // The three pointers start as null and curl_free accepts null, so this holds whichever of the
    // reads above failed.
    curl().curl_free(scheme);
    curl().curl_free(host);
    curl().curl_free(port);
  }
  curl().curl_url_cleanup(h);
  return out;
}

std::string masked(std::string_view url) { return mask_url_for_log(url); }

// ---- proxy policy ----

std::string env_value(const char* lower, const char* upper) {
  // The lower-case name wins. A variable set to an empty text counts as unset, and the next name
  // is tried.
  for (const char* name : {lower, upper}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

struct ProxyChoice {
  std::string proxy;     // "" disables any proxy
  std::string no_proxy;  // exceptions passed to libcurl's own matcher
};

ProxyChoice choose_proxy(ProxyPolicy policy, const UrlParts& url) {
  // Loopback hosts bypass the proxy under either policy, since a proxy would look for the service
  // on its own machine.
  if (policy == ProxyPolicy::kNone || is_loopback_host(url.host)) return {};
  std::string proxy = url.scheme == "https" ? env_value("https_proxy", "HTTPS_PROXY") : env_value("http_proxy", "HTTP_PROXY");
  // The scheme's own variable goes first: for an https URL, all_proxy matters only when neither
  // spelling of https_proxy has a value.
  if (proxy.empty()) proxy = env_value("all_proxy", "ALL_PROXY");
  if (proxy.empty()) return {};
  return {proxy, env_value("no_proxy", "NO_PROXY")};
}

// ---- test hooks ----

// Fakes of outside services run on loopback under their real names:
// VELTO_TEST_EXTRA_CA_FILE adds a CA to the trusted roots, and
// VELTO_TEST_CONNECT_TO ("host:port:127.0.0.1:port" entries separated by
// ";" or ",") sends a host's connections to a loopback port. Certificates
// are still verified against the requested name, and only loopback targets
// are taken, so neither hook can lower what a real connection checks.
struct TestHooks {
  std::string extra_ca_file;
  std::vector<std::string> connect_to;
};

// Called for each hop, so a change of the variables takes effect with the next transfer. An entry
// that does not fit the form is skipped and the remaining ones still count.
TestHooks test_hooks_from_environment() {
  TestHooks h;
  if (const char* ca = std::getenv("VELTO_TEST_EXTRA_CA_FILE"); ca && *ca) h.extra_ca_file = ca;
  const char* map = std::getenv("VELTO_TEST_CONNECT_TO");
  if (!map || !*map) return h;
  std::string_view rest(map);
  while (!rest.empty()) {
    const auto cut = rest.find_first_of(";,");
    std::string_view entry = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    entry = text::trim(entry);
    // host:port:target:port with a loopback target.
    const auto last = entry.rfind(':');
    if (last == std::string_view::npos) continue;
    const auto before = entry.substr(0, last);
    const auto open = before.ends_with(']') ? before.rfind('[') : std::string_view::npos;
    const auto mid = before.rfind(':', open == std::string_view::npos ? std::string_view::npos : open);
    if (mid == std::string_view::npos) continue;
    std::string_view target = before.substr(mid + 1);
    if (target.size() >= 2 && target.front() == '[' && target.back() == ']') target = target.substr(1, target.size() - 2);
    if (!is_loopback_host(target)) continue;
    h.connect_to.emplace_back(entry);
  }
  return h;
}

// Headers that must not follow a redirect to another origin.
bool is_credential_header(std::string_view name) {
  const std::string n = text::ascii_lower(name);
  if (n == "cookie") return true;
  // Matched as parts of the name, which errs towards yes: "X-Api-Key" matches through "key", but
  // so would "X-Keyboard". A match means that the header is dropped on a redirect to another
  // origin and that its value joins the reply's secrets.
  for (std::string_view word : {"auth", "key", "token", "secret", "signature", "password", "credential", "session"}) {
    if (n.find(word) != std::string::npos) return true;
  }
  return false;
}

// What the reply must not hand back: the listed secrets and the values of
// the credential headers, each also without its scheme word.
std::vector<std::string> reply_secrets(const Request& req) {
  std::vector<std::string> out = req.secrets;
  for (const auto& h : req.headers) {
    if (!is_credential_header(h.name)) continue;
    const std::string_view v = text::trim(h.value);
    out.emplace_back(v);
    // For the value "Bearer abc" the list gets both "Bearer abc" and "abc", since a reply may echo
    // the token without the word before it.
    if (const auto space = v.find(' '); space != std::string_view::npos) out.emplace_back(text::trim(v.substr(space + 1)));
  }
  return out;
}

bool has_header(const Headers& h, std::string_view name) {
  return std::any_of(h.begin(), h.end(), [&](const Header& x) { return text::ascii_iequals(x.name, name); });
}

// ---- one transfer ----

struct HopState {
  // Set by perform before the transfer starts. The callbacks use it without a null test, and the
  // request must outlive the hop.
  const Request* req = nullptr;
  std::size_t max_body = 0;
  Clock::time_point start;
  // Response head of the current response (reset on every status line).
  long code = 0;
  Headers headers;
  // True once the blank line after a head of status 200 or more has come; an interim 1xx head
  // leaves it false. From then on an error carries the status.
  bool head_done = false;
  bool has_location = false;
  milliseconds head_elapsed{0};
  std::string body;
  // A callback can stop libcurl only through its return value, which shows up as a general error
  // code. This flag and those below keep the actual reason, and perform looks at them before that
  // code.
  bool too_large = false;
  bool sink_stopped = false;
  bool cancelled = false;
  bool stopped_at_head = false;  // head_only: the body was refused on purpose
  bool source_failed = false;    // a BodySource could not give its bytes
  bool* on_sent_ran = nullptr;   // shared by the hops of one request

  bool is_redirect() const {
    // A redirect status without a Location header is an ordinary answer, and so are 300 and 304.
    // Because has_location is required here, send may use the location it looks up without testing
    // it.
    return head_done && has_location && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
  }
};

// libcurl calls this once per header line, the status line and the closing blank line included. A
// return value other than the line's length aborts the transfer.
size_t on_header(char* data, size_t size, size_t n, void* ud) {
  auto* st = static_cast<HopState*>(ud);
  const size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // One transfer can bring several heads, such as a 100 or 103 before the final 200. A status line
  // therefore starts over, or the fields of the interim head would mix with those of the final
  // one.
  if (line.starts_with("HTTP/")) {
    st->code = 0;
    st->headers.clear();
    st->head_done = false;
    st->has_location = false;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // The three characters after the first space: "HTTP/1.1 404 Not Found" and "HTTP/2 404" both
      // give 404, and text that is no number gives 0.
      const std::string code(line.substr(sp + 1, 3));
      st->code = std::strtol(code.c_str(), nullptr, 10);
    }
    return len;
  }
  if (line.empty()) {
    if (st->code >= 200) {
      st->head_done = true;
      st->head_elapsed = since(st->start);
      // on_head is not told of a redirect that send is going to follow, so it sees the head of the
      // answer itself and not those of the hops before. When redirects are not followed, it gets
      // the 3xx head like any other.
      if (st->req->on_head && !(st->is_redirect() && st->req->follow_redirects) &&
          !st->req->on_head(st->code, st->headers)) {
        st->sink_stopped = true;
        return 0;
      }
    }
    return len;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Cut at the first colon, so a value may hold colons of its own, as a URL or a time does.
    Header h{std::string(text::trim(line.substr(0, colon))), std::string(text::trim(line.substr(colon + 1)))};
    if (text::ascii_iequals(h.name, "location")) st->has_location = true;
    st->headers.push_back(std::move(h));
  }
  return len;
}

// Decides by the head already seen where a piece of the body goes: dropped, to the consumer, or
// into st->body. Returning less than len makes libcurl stop with an error, whose meaning perform
// reads from the flag set here.
size_t on_write(char* data, size_t size, size_t n, void* ud) {
  auto* st = static_cast<HopState*>(ud);
  const size_t len = size * n;
  // The body of a followed redirect is read and thrown away instead of aborting, which leaves the
  // connection fit for another request.
  if (st->is_redirect() && st->req->follow_redirects) return len;
  if (st->req->head_only) {
    st->stopped_at_head = true;
    return 0;
  }
  const bool success = st->code >= 200 && st->code <= 299;
  // Only a 2xx body goes to the consumer. Error bodies are collected below even when on_body is
  // set, so a streaming caller does not take an error page for its data and can still read the
  // text.
  if (success && st->req->on_body) {
    if (!st->req->on_body(std::string_view(data, len))) {
      st->sink_stopped = true;
      return 0;
    }
    return len;
  }
  if (success && !st->req->read_success_body) return len;
  // Tested before appending, and a piece is never split: with a limit of 10, 8 bytes held and 4
  // arriving, the transfer fails with the 8 still held. A body of exactly the limit passes.
  if (st->body.size() + len > st->max_body) {
    st->too_large = true;
    return 0;
  }
  st->body.append(data, len);
  return len;
}

int on_progress(void* ud, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* st = static_cast<HopState*>(ud);
  if (st->req->cancel && st->req->cancel->cancelled()) {
    st->cancelled = true;
    // A nonzero return makes libcurl abort, so a cancel also takes effect in the middle of a busy
    // transfer, between two rounds of the loop in perform.
    return 1;
  }
  if (st->req->on_progress) {
    // libcurl names the download before the upload and the total before the current count; here
    // the upload comes first and the current count before its total. A total that libcurl does not
    // know is 0.
    st->req->on_progress(Progress{static_cast<std::uint64_t>(ulnow), static_cast<std::uint64_t>(ultotal),
                                  static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal)});
  }
  return 0;
}

size_t on_read_file(char* buf, size_t size, size_t n, void* ud) {
  auto* f = static_cast<std::FILE*>(ud);
  const size_t got = std::fread(buf, 1, size * n, f);
  // fread returns 0 both at the end of the file and on an error. Returning 0 for an error would
  // tell libcurl that the upload is complete, so the two are told apart here.
  if (got == 0 && std::ferror(f)) return CURL_READFUNC_ABORT;
  return got;
}

// libcurl rewinds through this when it has to send the body again, for example after a kept
// connection turned out to be closed.
int on_seek_file(void* ud, curl_off_t offset, int origin) {
  auto* f = static_cast<std::FILE*>(ud);
  return fseeko(f, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// One BodySource being sent: what libcurl's read callback needs.
struct SourceRead {
  BodySource* source = nullptr;
  HopState* st = nullptr;
  // Bytes handed to libcurl so far. It does not pass source->length, so the subtraction in
  // on_read_source cannot wrap.
  std::uint64_t sent = 0;
};

// Delivers exactly the announced length: no more than the remainder is requested, and 0, which
// ends the body, is returned once nothing is left.
size_t on_read_source(char* buf, size_t size, size_t n, void* ud) {
  auto* r = static_cast<SourceRead*>(ud);
  const std::uint64_t left = r->source->length - r->sent;
  if (left == 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * n));
  // Sources may hand over small pieces (4 KiB of a file at a time); the
  // buffer libcurl offers is filled from several, so a piece is not a send.
  std::size_t filled = 0;
  while (filled < want) {
    const auto got = r->source->read ? r->source->read(buf + filled, want - filled) : std::nullopt;
    // No value, an end before the announced length, and a count larger than the room offered are
    // all failures, as is a source without a read function. The bytes already filled in this call
    // are dropped with the transfer.
    if (!got || *got == 0 || *got > want - filled) {
      r->st->source_failed = true;
      return CURL_READFUNC_ABORT;
    }
    filled += *got;
  }
  r->sent += filled;
  return filled;
}

// libcurl keeps a pointer to the list and makes no copy. The guards are locals of perform and so
// outlive the transfer, and freeing an empty list does nothing.
struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl().curl_slist_free_all(list); }
  void add(const std::string& s) { list = curl().curl_slist_append(list, s.c_str()); }
};
struct MimeGuard {
  curl_mime* mime = nullptr;
  ~MimeGuard() { curl().curl_mime_free(mime); }
};
struct FileGuard {
  std::FILE* f = nullptr;
  ~FileGuard() {
    if (f) std::fclose(f);
  }
};

// Failures of the proxy, the name lookup, the connection and the TLS handshake count as one kind.
// A rejected certificate is thus reported as a connect error, not as a transport error.
bool is_connect_code(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- the client ----

struct Client::Impl {
  ClientConfig config;
  // Lets the slots use one DNS cache and one store of TLS sessions. Open connections are not
  // shared through it; they belong to a slot's multi handle.
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, so that a thread at the DNS cache does not hold up one
  // at the TLS sessions.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  // The handles of one running transfer. A slot belongs to a single perform call from acquire to
  // release, so its handles need no lock of their own.
  struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~Slot() {
      if (easy) curl().curl_easy_cleanup(easy);
      if (multi) curl().curl_multi_cleanup(multi);
    }
  };
  std::mutex slots_mu;
  std::vector<std::unique_ptr<Slot>> idle;
  // Limits the slots kept for later, not the transfers at one time: ten parallel requests get ten
  // slots, and if they all come back while none is taken, eight stay and two are destroyed with
  // their connections.
  static constexpr std::size_t kMaxIdle = 8;

  explicit Impl(ClientConfig c) : config(std::move(c)) {
    // Throws when the library cannot be loaded. Once a client exists, curl() may therefore be used
    // without a further check.
    if (const auto& api = load_curl(); !api) throw std::runtime_error("cannot build HTTP client " + config.name + ": " + api.error());
    share = curl().curl_share_init();
    if (!share) throw std::runtime_error("cannot build HTTP client " + config.name);
    curl().curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl().curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // libcurl keeps this address for the lock callbacks, so an Impl must not move. Client holds it
    // through a unique_ptr, which keeps the address fixed.
    curl().curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Impl() {
    // The idle easy handles still refer to the share, and libcurl refuses to free a share in use,
    // so the slots have to go first.
    idle.clear();
    curl().curl_share_cleanup(share);
  }

  // The access argument is ignored: readers take the same exclusive mutex as writers.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* ud) {
    static_cast<Impl*>(ud)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* ud) {
    static_cast<Impl*>(ud)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }

  std::unique_ptr<Slot> acquire() {
    {
      std::lock_guard lock(slots_mu);
      if (!idle.empty()) {
        // The slot returned last is taken first, as its connection is the likeliest to be still
        // open.
        auto s = std::move(idle.back());
        idle.pop_back();
        return s;
      }
    }
    // The lock has been given up by now, so creating handles does not hold up other threads. If
    // one of the two fails, the slot's destructor frees the other.
    auto s = std::make_unique<Slot>();
    s->multi = curl().curl_multi_init();
    s->easy = curl().curl_easy_init();
    if (!s->multi || !s->easy) return nullptr;
    return s;
  }

  void release(std::unique_ptr<Slot> s) {
    std::lock_guard lock(slots_mu);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(s));
  }

  // The part of a request that redirects may change. send rewrites it between hops, while the
  // caller's Request stays as it was given.
  struct Hop {
    std::string url;
    std::string method;
    Headers headers;
    bool with_body = true;  // false once a redirect turned the request into a GET
  };

  Result perform(const Request& req, const Hop& hop, Clock::time_point start,
                 std::optional<Clock::time_point> deadline, HopState& st);
};

// Runs one hop and turns its end into a Response or an Error. A redirect comes back as a normal
// Response for send to judge. Each return after acquire has to release the slot first; one that
// forgets it still frees the handles, but loses the open connections.
Result Client::Impl::perform(const Request& req, const Hop& hop, Clock::time_point start,
                             std::optional<Clock::time_point> deadline, HopState& st) {
  auto fail = [&](ErrorKind kind, std::string message) {
    Error e{kind, std::move(message), since(start), std::nullopt};
    // Once the head has arrived, an error of whatever kind also carries the status and the time to
    // the head. loopback_post_blocking and http_post_json_blocking rely on this to tell a broken
    // body from a missing answer.
    if (st.head_done) {
      e.status = st.code;
      e.elapsed = st.head_elapsed;
    }
    return std::unexpected(std::move(e));
  };
  const std::string shown_url = masked(hop.url);
  const auto parts = parse_url(hop.url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    return fail(ErrorKind::kInvalidRequest, fmt::format("invalid or unsupported URL ({})", shown_url));
  }
  for (const auto& h : hop.headers) {
    // A line break inside a name or value would begin a header line of its own, and a colon in the
    // name would move the start of the value, so such headers fail before a slot is taken.
    if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos) {
      return fail(ErrorKind::kInvalidRequest, "invalid header name or value");
    }
  }

  auto slot = acquire();
  if (!slot) return fail(ErrorKind::kTransport, "cannot create an HTTP transfer");
  CURL* easy = slot->easy;
  // A used slot still carries the options of its last request, among them pointers to locals of a
  // call that has ended. The reset drops them but leaves the connections in the multi handle.
  curl().curl_easy_reset(easy);
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl().curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would not work with several threads.
  curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // send follows redirects itself, because it has to drop credential headers and refuse some
  // targets between the hops.
  curl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl().curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl().curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this, on_header would also see the proxy's own "200" for the tunnel, mark the head as
  // done and show it to on_head as the answer.
  curl().curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const TestHooks hooks = test_hooks_from_environment();
  // A CA file in the configuration wins, and the test CA is then not used.
  if (config.ca_file) {
    curl().curl_easy_setopt(easy, CURLOPT_CAINFO, config.ca_file->c_str());
  } else if (!hooks.extra_ca_file.empty()) {
    // The test CA beside the system roots (the hashed folder stays trusted).
    curl().curl_easy_setopt(easy, CURLOPT_CAINFO, hooks.extra_ca_file.c_str());
    curl().curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  SlistGuard resolve;
  for (const auto& r : config.resolve) resolve.add(r);
  if (resolve.list) curl().curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve.list);
  SlistGuard connect_to;
  for (const auto& c : hooks.connect_to) connect_to.add(c);
  if (connect_to.list) curl().curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);

  if (deadline) {
    // Measured against the deadline of the whole request, so the hops share one budget: with 30 s
    // in total and 12 s spent on the first hop, the second gets 18 s.
    const auto left = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
    // Less than a millisecond rounds to 0, which libcurl would read as "no limit"; hence the
    // request ends here instead.
    if (left.count() <= 0) {
      release(std::move(slot));
      return fail(ErrorKind::kTimeout, fmt::format("operation timed out ({})", shown_url));
    }
    curl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  if (config.connect_timeout) {
    curl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout->count()));
  }
  if (req.stall_timeout) {
    // Less than one byte per second, averaged over the given time, ends the transfer as a timeout,
    // however much of the total is left.
    curl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_timeout->count()));
  }
  if (config.user_agent) curl().curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent->c_str());
  if (req.receive_buffer_bytes) curl().curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, *req.receive_buffer_bytes);
  if (config.idle_connection_limit) {
    // A kept connection that has been idle for longer is not used again; a new one is opened.
    curl().curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(config.idle_connection_limit->count()));
  }

  const ProxyChoice proxy = choose_proxy(config.proxy, *parts);
  // Set even when empty: an empty text turns the proxy off, whereas an option left unset would let
  // libcurl look up the environment variables itself and undo the policy.
  curl().curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl().curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());

  // Body and method.
  MimeGuard mime;
  FileGuard upload;
  std::vector<std::unique_ptr<SourceRead>> sources;
  auto source_read = [&](BodySource* source) {
    // libcurl keeps a raw pointer to each entry. Allocating them one by one keeps the addresses
    // valid when the vector grows.
    sources.push_back(std::make_unique<SourceRead>(SourceRead{source, &st, 0}));
    return sources.back().get();
  };
  const bool has_body =
      hop.with_body && (req.body || !req.multipart.empty() || req.upload_file || req.body_source);
  // The body bytes the request has once written, when known up front (for on_sent).
  std::optional<curl_off_t> upload_size = has_body ? std::nullopt : std::optional<curl_off_t>(0);
  SlistGuard headers;
  for (const auto& h : hop.headers) headers.add(h.name + ": " + h.value);
  // An empty value removes the header. libcurl would otherwise send "Expect: 100-continue" with
  // larger bodies and wait for the server's consent before sending them.
  headers.add("Expect:");
  if (hop.method == "HEAD") {
    curl().curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (has_body || hop.method == "POST") {
    // If a request sets several kinds of body, the first in this order is sent: multipart, source,
    // file, text. A POST without a body, or one whose body a redirect removed, falls through to
    // the last branch unless it became a GET.
    if (!req.multipart.empty() && hop.with_body) {
      mime.mime = curl().curl_mime_init(easy);
      for (const auto& p : req.multipart) {
        curl_mimepart* part = curl().curl_mime_addpart(mime.mime);
        curl().curl_mime_name(part, p.name.c_str());
        if (p.source) {
          curl().curl_mime_data_cb(part, static_cast<curl_off_t>(p.source->length), on_read_source, nullptr, nullptr,
                            source_read(p.source.get()));
          if (p.filename) curl().curl_mime_filename(part, p.filename->c_str());
        } else if (p.file) {
          if (curl().curl_mime_filedata(part, p.file->c_str()) != CURLE_OK) {
            release(std::move(slot));
            return fail(ErrorKind::kInvalidRequest, "cannot read a multipart file");
          }
          // Must come after curl_mime_filedata, which sets the file's own base name as the file
          // name; this replaces it.
          if (p.filename) curl().curl_mime_filename(part, p.filename->c_str());
        } else {
          // Copies the bytes into the part, unlike CURLOPT_POSTFIELDS below.
          curl().curl_mime_data(part, p.data.data(), p.data.size());
          if (p.filename) curl().curl_mime_filename(part, p.filename->c_str());
        }
        if (p.content_type) curl().curl_mime_type(part, p.content_type->c_str());
      }
      curl().curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.mime);
    } else if (req.body_source && hop.with_body) {
      curl().curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl().curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read_source);
      curl().curl_easy_setopt(easy, CURLOPT_READDATA, source_read(req.body_source.get()));
      curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body_source->length));
      upload_size = static_cast<curl_off_t>(req.body_source->length);
    } else if (req.upload_file && hop.with_body) {
      upload.f = std::fopen(req.upload_file->c_str(), "rb");
      std::error_code ec;
      const auto size = fs::file_size(*req.upload_file, ec);
      if (!upload.f || ec) {
        const std::string why = ec ? ec.message() : std::error_code(errno, std::generic_category()).message();
        release(std::move(slot));
        return fail(ErrorKind::kInvalidRequest, "cannot read the upload file: " + why);
      }
      curl().curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl().curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read_file);
      curl().curl_easy_setopt(easy, CURLOPT_READDATA, upload.f);
      curl().curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek_file);
      curl().curl_easy_setopt(easy, CURLOPT_SEEKDATA, upload.f);
      curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      upload_size = static_cast<curl_off_t>(size);
    } else {
      // Static, because libcurl keeps the pointer to the body. A null pointer in its place would
      // make libcurl fetch the body through the read callback instead of sending an empty one.
      static const std::string kEmpty;
      const std::string& b = (req.body && hop.with_body) ? *req.body : kEmpty;
      // The size is given explicitly, so a body may contain zero bytes; libcurl would otherwise
      // measure it up to the first one.
      curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
      curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, b.data());
      upload_size = static_cast<curl_off_t>(b.size());
    }
    // libcurl would label a raw body as a form; the caller names the type.
    if (req.multipart.empty() && !has_header(hop.headers, "content-type")) headers.add("Content-Type:");
    // The options above imply POST. For PUT, PATCH and the like this replaces just the method
    // word; the body is sent in the same way.
    if (hop.method != "POST") curl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method != "GET") {
    curl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl().curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // Handed over only now, when the list is complete.
  curl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

  st.req = &req;
  st.start = start;
  curl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &st);
  curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
  curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &st);
  // The progress callback, and with it the cancel check inside it, stays silent unless this is
  // switched off.
  curl().curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl().curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl().curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &st);

  // Driven through the slot's multi handle so a cancel is seen within
  // 100 ms even while the peer is silent; the multi handle keeps the
  // slot's connections alive for the next request.
  CURLcode rc = CURLE_OK;
  // Separate from rc, which starts as CURLE_OK: a loop left without a final message would
  // otherwise pass for a success. Below, that case becomes a receive error unless the request was
  // cancelled.
  bool done = false;
  if (curl().curl_multi_add_handle(slot->multi, easy) != CURLM_OK) {
    release(std::move(slot));
    return fail(ErrorKind::kTransport, "cannot start the HTTP transfer");
  }
  {
    // A cancel interrupts the poll below at once instead of at its next tick.
    const auto wake = req.cancel ? req.cancel->on_cancel([multi = slot->multi] { curl().curl_multi_wakeup(multi); })
                                 : CancelToken::WakeGuard{};
    // Each round moves the transfer on, collects its final message, and only then looks at cancel
    // and on_sent. A transfer that finished in the same round as a cancel therefore still counts
    // as finished.
    while (true) {
      int running = 0;
      if (curl().curl_multi_perform(slot->multi, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* msg = curl().curl_multi_info_read(slot->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          rc = msg->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (req.cancel && req.cancel->cancelled()) {
        st.cancelled = true;
        break;
      }
      // The flag lives in send, so on_sent runs at most once per request, even when a redirect
      // sends the body again.
      if (req.on_sent && !*st.on_sent_ran) {
        curl_off_t uploaded = 0;
        curl().curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        if (!upload_size || uploaded >= *upload_size) {
          *st.on_sent_ran = true;
          req.on_sent();
          // The reply may have come meanwhile: read before waiting.
          continue;
        }
      }
      // Sleeps until there is network activity, a wake-up or 100 ms have passed, so the loop does
      // not spin.
      curl().curl_multi_poll(slot->multi, nullptr, 0, 100, nullptr);
    }
  }
  if (!done && !st.cancelled) rc = CURLE_RECV_ERROR;
  curl().curl_multi_remove_handle(slot->multi, easy);
  long status = 0;
  // Read before the slot is released, since from then on another thread may take the handle and
  // reset it. The wake guard's block has closed by now too.
  curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  release(std::move(slot));

  const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl().curl_easy_strerror(rc));
  // The recorded reasons are tested before rc, because libcurl reports these deliberate stops as
  // mere write, read or callback errors. A cancel goes ahead of the others.
  if (st.cancelled) return fail(ErrorKind::kCancelled, "request cancelled");
  // A head_only request refuses the first piece of the body, which libcurl reports as a write
  // error. With the head complete, that is the success the caller asked for.
  if (st.stopped_at_head && st.head_done) rc = CURLE_OK;
  if (st.source_failed) {
    return fail(ErrorKind::kTransport,
                fmt::format("error sending request for url ({}): the request body could not be read", shown_url));
  }
  if (st.sink_stopped) return fail(ErrorKind::kCancelled, "the body consumer stopped the transfer");
  if (st.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return fail(ErrorKind::kTooLarge, fmt::format("response body exceeds {} bytes ({})", st.max_body, shown_url));
  }
  if (rc != CURLE_OK) {
    // What matches none of the groups below stays a transport error. A timeout while connecting
    // also counts as a timeout, as libcurl uses one code for both.
    ErrorKind kind = ErrorKind::kTransport;
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      kind = ErrorKind::kTimeout;
    } else if (is_connect_code(rc)) {
      kind = ErrorKind::kConnect;
    } else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_READ_ERROR) {
      kind = ErrorKind::kInvalidRequest;
    }
    const char* what = kind == ErrorKind::kTimeout   ? "operation timed out"
                       : kind == ErrorKind::kConnect ? "error trying to connect"
                                                     : "error sending request";
    return fail(kind, fmt::format("{} for url ({}): {}", what, shown_url, detail));
  }
  Response r;
  r.status = st.code ? st.code : status;
  r.headers = std::move(st.headers);
  r.body = mask_request_secrets(std::move(st.body), reply_secrets(req));
  r.url = hop.url;
  // The time to the end of the head, not of the body, counted from the start of send and so
  // including earlier redirects.
  r.elapsed = st.head_done ? st.head_elapsed : since(start);
  return r;
}

Client::Client(ClientConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Defined here and not in the header, because destroying the unique_ptr needs the complete Impl.
Client::~Client() = default;
const ClientConfig& Client::config() const { return impl_->config; }

// Runs the request hop by hop until an answer is no redirect to be followed, or something fails.
// The caller gets the last hop's Response, whose url is the final address and not the requested
// one.
Result Client::send(const Request& req) const {
  const auto start = Clock::now();
  const milliseconds total = req.timeout.value_or(impl_->config.total_timeout);
  std::optional<Clock::time_point> deadline;
  // A total of zero or less means no deadline.
  if (total.count() > 0) deadline = start + total;
  const std::size_t max_body = req.max_body_bytes.value_or(impl_->config.max_body_bytes);

  std::string method = req.method.empty() ? std::string("GET") : req.method;
  // Brought to upper case because perform and the redirect rules compare with "HEAD", "GET" and
  // "POST"; "post" would otherwise be sent as a custom method.
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Impl::Hop hop{req.url, std::move(method), req.headers, true};
  bool on_sent_ran = false;
  for (int redirects = 0;; ++redirects) {
    HopState st;
    st.max_body = max_body;
    st.on_sent_ran = &on_sent_ran;
    auto r = impl_->perform(req, hop, start, deadline, st);
    if (!r) return r;
    if (!st.is_redirect() || !req.follow_redirects) return r;
    auto fail = [&](std::string message) {
      return std::unexpected(Error{ErrorKind::kRedirect, std::move(message), since(start), std::nullopt});
    };
    // The counter starts at 0, so exactly kMaxRedirects redirects are followed and the next one is
    // an error.
    if (redirects >= kMaxRedirects) return fail(fmt::format("too many redirects ({})", masked(req.url)));
    const auto location = r->header("location");
    // Resolve the target against the current URL.
    CURLU* h = curl().curl_url();
    std::string next;
    // Setting a second URL on a handle that already has one resolves it as relative: from /a/b,
    // the location "c" leads to /a/c and "/c" to /c. A full URL replaces the first.
    if (h && curl().curl_url_set(h, CURLUPART_URL, hop.url.c_str(), 0) == CURLUE_OK &&
        curl().curl_url_set(h, CURLUPART_URL, location->c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) == CURLUE_OK) {
      char* out = nullptr;
      if (curl().curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK && out) next = out;
      curl().curl_free(out);
    }
    curl().curl_url_cleanup(h);
    const auto from = parse_url(hop.url);
    // next is empty when the location could not be resolved, and is then refused like an
    // unsupported scheme.
    const auto to = next.empty() ? std::nullopt : parse_url(next);
    if (!to || (to->scheme != "http" && to->scheme != "https")) {
      return fail(fmt::format("refused redirect to an unsupported location ({})", masked(hop.url)));
    }
    // Refused even on the same host, since the request would go on unencrypted. The step from http
    // to https is allowed, but counts as another origin below.
    if (from && from->scheme == "https" && to->scheme == "http") {
      return fail(fmt::format("refused redirect from https to http ({})", masked(next)));
    }
    if (!from || from->scheme != to->scheme || from->host != to->host || from->port != to->port) {
      // Removed from the hop for good: a later redirect back to the first origin does not bring
      // these headers back.
      std::erase_if(hop.headers, [](const Header& x) { return is_credential_header(x.name); });
    }
    const long code = st.code;
    // A 303 turns every method but HEAD into a GET, a 301 or 302 only POST. A PUT answered with
    // 302 is therefore sent again as a PUT with its body, and 307 and 308 keep method and body in
    // all cases.
    if (hop.method != "HEAD" && (code == 303 || ((code == 301 || code == 302) && hop.method == "POST"))) {
      hop.method = "GET";
      hop.with_body = false;
      // These two describe the body, which is no longer sent.
      std::erase_if(hop.headers, [](const Header& x) {
        return text::ascii_iequals(x.name, "content-type") || text::ascii_iequals(x.name, "content-length");
      });
    }
    hop.url = std::move(next);
  }
}

std::optional<std::string> Response::header(std::string_view name) const {
  // Names are compared without regard to case, and the first match wins; for a repeated header
  // such as Set-Cookie, go through headers instead.
  for (const auto& h : headers) {
    if (text::ascii_iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// ---- the shared clients ----

namespace {
// No connect limit here means that perform leaves libcurl's default in place; the total still
// bounds the connecting. Without the user agent, no such header is sent.
ClientConfig make_config(std::string name, ProxyPolicy proxy, std::optional<milliseconds> connect, milliseconds total,
                         bool user_agent) {
  ClientConfig c;
  c.name = std::move(name);
  c.proxy = proxy;
  c.connect_timeout = connect;
  c.total_timeout = total;
  if (user_agent) c.user_agent = std::string(kUserAgent);
  return c;
}
}  // namespace

ClientConfig shared_async_client_config() {
  return make_config("shared_async_client", ProxyPolicy::kEnvironment, milliseconds(8'000), milliseconds(30'000), true);
}
ClientConfig loopback_postprocess_client_config() {
  return make_config("loopback_postprocess_client", ProxyPolicy::kNone, milliseconds(15'000), milliseconds(900'000),
                     true);
}
ClientConfig cloud_direct_postprocess_client_config() {
  return make_config("cloud_direct_postprocess_client", ProxyPolicy::kNone, milliseconds(8'000), milliseconds(30'000),
                     true);
}
ClientConfig llm_probe_client_config(ProxyPolicy variant) {
  // The name tells the variants apart in the error that the constructor throws.
  return make_config(variant == ProxyPolicy::kNone ? "llm_probe_client(direct)" : "llm_probe_client(proxy)", variant,
                     milliseconds(6'000), milliseconds(12'000), true);
}
ClientConfig stt_probe_client_config(ProxyPolicy variant) {
  return make_config(variant == ProxyPolicy::kNone ? "stt_probe_client(direct)" : "stt_probe_client(proxy)", variant,
                     milliseconds(6'000), milliseconds(30'000), true);
}
ClientConfig blocking_get_client_config() {
  return make_config("blocking_get_client", ProxyPolicy::kEnvironment, std::nullopt, milliseconds(8'000), false);
}
ClientConfig blocking_loopback_post_client_config() {
  // The environment policy does not send loopback targets through a proxy, because choose_proxy
  // excludes them first.
  return make_config("blocking_loopback_post_client", ProxyPolicy::kEnvironment, std::nullopt, milliseconds(600'000),
                     false);
}

const Client& shared_async_client() {
  // Built by the first call, also when threads race for it, and shared from then on together with
  // its idle slots. If the constructor throws, the next call tries again, but a failed library
  // load is remembered and throws once more.
  static const Client c(shared_async_client_config());
  return c;
}
// Takes the cost of loading ahead of the first request. A failure is not reported here; it appears
// when a client is built.
void preload_http_library() { (void)load_curl(); }

const Client& loopback_postprocess_client() {
  static const Client c(loopback_postprocess_client_config());
  return c;
}
const Client& cloud_direct_postprocess_client() {
  static const Client c(cloud_direct_postprocess_client_config());
  return c;
}
const Client& llm_probe_client(ProxyPolicy variant) {
  // Both clients are built by the first call, whichever variant it asks for.
  static const Client proxied(llm_probe_client_config(ProxyPolicy::kEnvironment));
  static const Client direct(llm_probe_client_config(ProxyPolicy::kNone));
  return variant == ProxyPolicy::kNone ? direct : proxied;
}
const Client& stt_probe_client(ProxyPolicy variant) {
  static const Client proxied(stt_probe_client_config(ProxyPolicy::kEnvironment));
  static const Client direct(stt_probe_client_config(ProxyPolicy::kNone));
  return variant == ProxyPolicy::kNone ? direct : proxied;
}
const Client& blocking_get_client() {
  static const Client c(blocking_get_client_config());
  return c;
}
const Client& blocking_loopback_post_client() {
  static const Client c(blocking_loopback_post_client_config());
  return c;
}

// ---- reason phrases ----

std::string_view reason_phrase(long status) {
  // A status that is not listed, such as 299, gives an empty view, for which status_text puts in
  // its placeholder. The views point to literals and stay valid.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(long status) {
  const auto phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// ---- hosts ----

std::optional<std::string> url_host(std::string_view url) {
  // The flag admits schemes that libcurl cannot transfer, so this gives a host for them too. An
  // IPv6 host keeps its brackets.
  auto p = parse_url(text::trim(url), CURLU_NON_SUPPORT_SCHEME);
  if (!p) return std::nullopt;
  return p->host;
}

std::optional<std::string> url_scheme(std::string_view url) {
  auto p = parse_url(text::trim(url), CURLU_NON_SUPPORT_SCHEME);
  if (!p) return std::nullopt;
  return p->scheme;
}

// Unlike parse_url, this reports a port only when the URL spells it out, and it neither trims the
// text nor needs the scheme.
std::optional<UrlAuthority> url_authority(std::string_view url) {
  if (!load_curl()) return std::nullopt;
  CURLU* h = curl().curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlAuthority> out;
  const std::string u(url);
  if (curl().curl_url_set(h, CURLUPART_URL, u.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl().curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
      UrlAuthority a;
      a.host = text::ascii_lower(host);
      // Without the default-port flag, libcurl answers with an error when the URL has no port, and
      // explicit_port stays untouched.
      if (curl().curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
        unsigned long n = 0;
        const std::string_view ps(port);
        const auto [end, ec] = std::from_chars(ps.data(), ps.data() + ps.size(), n);
        // The whole text has to be a number of at most 65535; otherwise the host is returned
        // without a port.
        if (ec == std::errc() && end == ps.data() + ps.size() && n <= 65535) a.explicit_port = static_cast<std::uint32_t>(n);
      }
      out = std::move(a);
    }
    curl().curl_free(host);
    curl().curl_free(port);
  }
  curl().curl_url_cleanup(h);
  return out;
}

bool is_loopback_host(std::string_view host) {
  std::string h = text::ascii_lower(host);
  // One closing dot marks a fully qualified name: "localhost." is the same host as "localhost".
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h.ends_with(".localhost") || h == "[::1]" || h == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  // Exactly four conversions are wanted. The extra %c catches trailing text, so
  // "127.0.0.1.example" converts five and is no loopback address, and the short form "127.1"
  // converts too few.
  if (std::sscanf(h.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4) return a == 127 && b < 256 && c < 256 && d < 256;
  return false;
}

namespace {
// The three hosts the LLM texts and the endpoint check call local.
bool is_local_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }
}  // namespace

// ---- helpers ----

std::expected<void, std::string> loopback_post_blocking(const std::string& url, const Headers& headers,
                                                        const Client& client) {
  Request req;
  req.method = "POST";
  req.url = url;
  req.headers = headers;
  // on_write then drops a 2xx body unread, however long it is, while an error body is still
  // collected for the message below.
  req.read_success_body = false;
  auto r = client.send(req);
  if (!r) {
    if (r.error().status) {
      // The head arrived but the body did not: still an HTTP answer.
      const long s = *r.error().status;
      if (s >= 200 && s <= 299) return {};
      return std::unexpected("loopback POST HTTP " + status_text(s) + ": ");
    }
    return std::unexpected("loopback POST failed: " + r.error().message);
  }
  if (r->success()) return {};
  return std::unexpected("loopback POST HTTP " + status_text(r->status) + ": " + text::to_valid_utf8(r->body));
}

std::optional<std::string> http_get_text_blocking(const std::string& url, const Client& client) {
  Request req;
  req.url = url;
  auto r = client.send(req);
  // A failed transfer and a status outside the success range look the same to the caller: nullopt.
  if (!r || !r->success()) return std::nullopt;
  return text::to_valid_utf8(r->body);
}

std::optional<Json> http_get_json_blocking(const std::string& url, const Client& client) {
  Request req;
  req.url = url;
  auto r = client.send(req);
  if (!r || !r->success()) return std::nullopt;
  // Parsed with exceptions turned off, so malformed text comes back as a discarded value and ends
  // as nullopt.
  Json j = Json::parse(r->body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

PostJsonOutcome http_post_json_blocking(const std::string& url, const Headers& headers, const std::string& body,
                                        milliseconds timeout, const Client& client) {
  Request req;
  req.method = "POST";
  req.url = url;
  req.headers.push_back({"accept", "application/json"});
  // Added after the accept header; a second accept header from the caller does not replace the
  // first, and both are sent.
  req.headers.insert(req.headers.end(), headers.begin(), headers.end());
  req.body = body;
  req.timeout = timeout;
  // The callers sign their requests for one host: a redirect is an answer.
  req.follow_redirects = false;
  auto r = client.send(req);
  // Whatever its status, an HTTP answer counts as a response, 3xx and 5xx included; the other
  // outcomes mean that no head arrived.
  if (r) {
    return PostJsonResponse{r->status, text::to_valid_utf8(r->body), static_cast<std::uint64_t>(r->elapsed.count())};
  }
  const Error& e = r.error();
  const auto elapsed = static_cast<std::uint64_t>(e.elapsed.count());
  // Tested before the timeout: if the head came but the body ran out of time, the caller gets the
  // status with an empty body, not a timeout.
  if (e.status) return PostJsonResponse{*e.status, std::string(), elapsed};
  if (e.is_timeout()) return PostJsonTimedOut{elapsed, timeout};
  if (e.is_connect()) return PostJsonConnectFailed{"无法连接讯飞 OST：" + e.message, elapsed};
  return PostJsonFailed{e.message, elapsed};
}

std::string llm_request_error_text(std::string_view operation, const Error& error, std::string_view url) {
  const auto host = url_host(url);
  // A URL that cannot be parsed has no host and gets the texts for a remote service.
  const bool local = host && is_local_host(*host);
  const std::string op(operation);
  if (local) {
    if (error.is_timeout()) return op + "超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。";
    return op + "失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：" + error.message;
  }
  if (error.is_timeout()) return op + "超时，请检查网络、系统代理或稍后重试。";
  // This text leaves out error.message, unlike the local one above and the remote one in
  // export_polish_error_text.
  return op + "请求失败，请检查网络、系统代理、模型配置或 API Key。";
}

// Here the caller says whether the service is local; llm_request_error_text derives it from the
// URL.
std::string export_polish_error_text(const Error& error, bool local, std::string_view operation) {
  const std::string op(operation);
  if (local) {
    if (error.is_timeout()) return op + "超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。";
    return op + "失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：" + error.message;
  }
  if (error.is_timeout()) return op + "超时，请检查网络或稍后重试。";
  return op + "失败，请检查网络、模型配置或 API Key。详情：" + error.message;
}

bool is_http_url(std::string_view input) {
  const auto p = parse_url(text::trim(input), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (!p) return false;
  if (p->scheme == "https") return !p->host.empty();
  if (p->scheme == "http") return is_local_host(p->host);
  return false;
}

}  // namespace velto::net::http

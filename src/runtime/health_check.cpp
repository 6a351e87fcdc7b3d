#include "runtime/health_check.h"

#include "asr/asr_prefs.h"
#include "asr/sidecar_env.h"
#include "core/fs_util.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"
#include "core/time.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <set>
#include <signal.h>
#include <thread>

namespace velto::runtime {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// "exit code: 1" (or "signal: 9") of a wait status.
std::string exit_status_text(int status) {
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "exit code: " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

std::string errno_text() { return core::io_error_text(std::error_code(errno, std::system_category())); }

struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// A private 0700 folder for the child's logs, removed with them.
class LogFolder {
 public:
  LogFolder() {
    std::string tmpl = (fs::temp_directory_path() / "velto-local-runtime-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    else error_ = errno_text();
  }
  ~LogFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

std::expected<Json, std::string> probe_runtime_health(const net::http::Client& client, const std::string& url) {
  net::http::Request req;
  req.url = url;
  auto r = client.send(req);
  if (!r) {
    if (r.error().status && (*r.error().status < 200 || *r.error().status > 299)) {
      return std::unexpected(fmt::format("local_runtime_verify_http_{}", *r.error().status));
    }
    if (r.error().status) return std::unexpected("local_runtime_verify_json_failed: " + r.error().message);
    return std::unexpected("local_runtime_verify_health_unreachable: " + r.error().message);
  }
  if (!r->success()) return std::unexpected(fmt::format("local_runtime_verify_http_{}", r->status));
  auto body = core::parse_json(r->body);
  if (!body) return std::unexpected(std::string("local_runtime_verify_json_failed: the health answer is not JSON"));
  return std::move(*body);
}

// Children of the health checks in progress, so an exit can end them.
std::mutex g_children_mu;
std::set<pid_t> g_children;

class ChildRegistration {
 public:
  explicit ChildRegistration(pid_t pid) : pid_(pid) {
    std::lock_guard lock(g_children_mu);
    g_children.insert(pid_);
  }
  ~ChildRegistration() {
    std::lock_guard lock(g_children_mu);
    g_children.erase(pid_);
  }
  ChildRegistration(const ChildRegistration&) = delete;
  ChildRegistration& operator=(const ChildRegistration&) = delete;

 private:
  pid_t pid_;
};

struct Context {
  const core::CancelToken* cancel;
  core::ChildProcess& child;
  std::optional<ChildRegistration>& registration;
  fs::path stderr_log;
  fs::path stdout_log;
  const net::http::Client& client;
  std::string url;
};

bool cancelled(const Context& c) { return c.cancel != nullptr && c.cancel->cancelled(); }

std::expected<void, std::string> wait_runtime_health(Context& c, const VerifyOptions& o) {
  const auto deadline = Clock::now() + o.deadline;
  std::string last_error = "local_runtime_verify_timeout";
  auto fail = [&](std::string e) {
    return std::unexpected(append_verify_log_tails(std::move(e), c.stderr_log, c.stdout_log));
  };
  while (true) {
    if (Clock::now() >= deadline) return fail(last_error);
    if (cancelled(c)) return std::unexpected(std::string("cancelled"));
    if (const auto st = c.child.try_wait()) {
      c.registration.reset();
      return fail("local_runtime_verify_process_exited:" + exit_status_text(*st));
    }
    auto body = probe_runtime_health(c.client, c.url);
    if (!body) {
      if (is_fatal_health_http_status(body.error())) return fail(body.error());
      last_error = body.error();
    } else if (is_healthy_answer(*body)) {
      if (const auto st = c.child.try_wait()) {
        c.registration.reset();
        return fail("local_runtime_verify_process_exited_after_health:" + exit_status_text(*st));
      }
      return {};
    } else {
      last_error = "local_runtime_verify_health_incomplete:" + to_compact(*body);
    }
    if (cancelled(c)) return std::unexpected(std::string("cancelled"));
    if (c.cancel != nullptr) {
      (void)c.cancel->sleep_for(o.poll_interval);
    } else {
      std::this_thread::sleep_for(o.poll_interval);
    }
  }
}

}  // namespace

void stop_running_health_checks() {
  std::lock_guard lock(g_children_mu);
  // Still registered means not yet reaped: the pid is still that child's.
  for (const pid_t pid : g_children) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
}

void apply_sidecar_model_env(core::ProcessOptions& command, const fs::path& models_dir) {
  std::optional<std::string> model;
  std::string language = "zh";
  if (models_dir.has_parent_path()) {
    const fs::path data_root = models_dir.parent_path();
    model = asr::get_local_asr_hub_model_pref(data_root);
    language = asr::get_local_asr_recognition_language_pref(data_root);
  }
  asr::sidecar_model_env(command, models_dir, model, language);
}

std::expected<std::uint16_t, std::string> pick_free_loopback_port() {
  FdGuard s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return std::unexpected("local_runtime_verify_port_bind_failed: " + errno_text());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return std::unexpected("local_runtime_verify_port_bind_failed: " + errno_text());
  }
  socklen_t len = sizeof a;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return std::unexpected("local_runtime_verify_port_query_failed: " + errno_text());
  }
  return ntohs(a.sin_port);
}

fs::path verify_log_path(const fs::path& folder, std::string_view purpose, std::uint16_t port,
                         std::string_view stream) {
  return folder / fmt::format("velto-local-runtime-{}-{}-{}-{}.log", purpose, port, now_ms(), stream);
}

bool is_healthy_answer(const Json& body) {
  if (!body.is_object()) return false;
  auto is_true = [&](const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
  };
  const auto service = body.find("service");
  return service != body.end() && service->is_string() && service->get<std::string>() == "velto-asr" &&
         is_true("funasr_import_ok") && is_true("ffmpeg_ok") && is_true("funasr_ready");
}

bool is_fatal_health_http_status(std::string_view error) {
  constexpr std::string_view kPrefix = "local_runtime_verify_http_";
  if (!error.starts_with(kPrefix)) return false;
  std::string_view digits = error.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.starts_with('+') || digits.starts_with('-')) return false;
  std::uint16_t code = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  return r.ec == std::errc() && r.ptr == digits.data() + digits.size() && code >= 500;
}

std::optional<std::string> read_log_tail(const fs::path& log) {
  auto bytes = core::read_file_text(log);
  if (!bytes || bytes->empty()) return std::nullopt;
  constexpr std::size_t kWindow = 8192;
  const bool cut = bytes->size() > kWindow;
  std::string tail = text::to_valid_utf8(std::string_view(*bytes).substr(cut ? bytes->size() - kWindow : 0));
  if (cut) {
    if (const auto nl = tail.find('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= tail.size()) {
    const auto nl = tail.find('\n', start);
    std::string_view line = std::string_view(tail).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) lines.emplace_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (lines.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += " | ";
    out += lines[i];
  }
  return out;
}

std::string append_verify_log_tails(std::string error, const fs::path& stderr_log, const fs::path& stdout_log) {
  std::vector<std::string> parts;
  if (auto t = read_log_tail(stderr_log)) parts.push_back("stderr=" + *t);
  if (auto t = read_log_tail(stdout_log)) parts.push_back("stdout=" + *t);
  for (const auto& p : parts) error += "; " + p;
  return error;
}

bool is_transient_verify_failure(std::string_view error) {
  return error == "cancelled" || error.starts_with("local_runtime_verify_health_unreachable:") ||
         error.starts_with("local_runtime_verify_port_bind_failed:") ||
         error.starts_with("local_runtime_verify_port_query_failed:");
}

std::expected<void, std::string> verify_installed_runtime(const fs::path& executable, const fs::path& models_dir,
                                                          const core::CancelToken* cancel,
                                                          const VerifyOptions& options) {
  const fs::path workdir = executable.parent_path();
  if (workdir.empty()) return std::unexpected(std::string("local_runtime_verify_workdir_missing"));
  if (cancel != nullptr && cancel->cancelled()) return std::unexpected(std::string("cancelled"));
  const auto port = pick_free_loopback_port();
  if (!port) return std::unexpected(port.error());

  LogFolder logs;
  if (logs.path().empty()) return std::unexpected("local_runtime_verify_stdout_log_failed: " + logs.error());
  const fs::path out_log = verify_log_path(logs.path(), "verify", *port, "stdout");
  const fs::path err_log = verify_log_path(logs.path(), "verify", *port, "stderr");
  FdGuard out{::open(out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) return std::unexpected("local_runtime_verify_stdout_log_failed: " + errno_text());
  FdGuard err{::open(err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (err.fd < 0) return std::unexpected("local_runtime_verify_stderr_log_failed: " + errno_text());

  core::ProcessOptions command;
  command.argv = {executable.string()};
  command.cwd = workdir;
  apply_sidecar_model_env(command, models_dir);
  command.env.emplace_back("ASR_HOST", "127.0.0.1");
  command.env.emplace_back("ASR_PORT", std::to_string(*port));
  auto child = core::ChildProcess::start(command, out.fd, err.fd);
  if (!child) return std::unexpected("local_runtime_verify_spawn_failed: " + child.error());

  // Registered while it may run; unregistered before it is reaped, after
  // which its pid may belong to someone else.
  std::optional<ChildRegistration> registration;
  registration.emplace(child->pid());
  // Whatever happens below, the child ends here (its handle alone would let it run on).
  struct Stop {
    core::ChildProcess& child;
    std::optional<ChildRegistration>& registration;
    ~Stop() {
      // The group as well: helpers it started outlive a runtime that has exited,
      // and the group's id stays theirs while any of them runs.
      if (child.pid() > 0) ::kill(-child.pid(), SIGKILL);
      child.signal(SIGKILL);
      registration.reset();
      child.wait();
    }
  } stop{*child, registration};
  const std::string url = fmt::format("http://127.0.0.1:{}/health", *port);
  std::unique_ptr<net::http::Client> client;
  try {
    net::http::ClientConfig config;
    config.name = "runtime-health";
    config.proxy = net::http::ProxyPolicy::kNone;
    config.total_timeout = options.request_timeout;
    client = std::make_unique<net::http::Client>(std::move(config));
  } catch (const std::exception& e) {
    return std::unexpected("local_runtime_verify_client_failed: " + std::string(e.what()));
  }
  Context ctx{cancel, *child, registration, err_log, out_log, *client, url};
  return wait_runtime_health(ctx, options);
}

}  // namespace velto::runtime

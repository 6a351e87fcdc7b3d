/*
 * Starts child programs through one spawn helper and then lives with them in three ways: run to
 * the end with captured output, start and forget, or hold a handle. The child leads its own
 * process group, so a signal to the negative pid also reaches descendants that stayed in that
 * group. run_process feeds stdin and drains both outputs in one poll loop before it reaps.
 * Elsewhere the caller's handle or a detached thread reaps. A reaped pid may be reused by the
 * system, so the handle keeps the wait status and stops signalling once it has one.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace velto::core {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An end set to -1 counts as closed, so ends closed early are not closed again by the destructor.
struct Pipe {
  int r = -1, w = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps the parent's ends out of children spawned by other threads. The dup2
    // copies made for the child itself do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0];
    w = fds[1];
    return true;
  }
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    close_fd(r);
    close_fd(w);
  }
};

// Inherited entries that are overridden are left out instead of being followed by a second one, so
// the child sees one value per name. With PATH=/bin inherited and PATH set to /opt, only PATH=/opt
// is passed.
std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    const std::string key = entry.substr(0, eq);
    bool overridden = false;
    for (const auto& [k, _] : overrides) overridden = overridden || k == key;
    if (!overridden) env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : overrides) env.push_back(k + "=" + v);
  return env;
}

std::expected<pid_t, std::string> spawn(const ProcessOptions& o, int in_fd, int out_fd, int err_fd) {
  if (o.argv.empty()) return std::unexpected(std::string("empty command"));
  std::string program = o.argv[0];
  // The lookup uses this process's PATH, not one set in o.env. The child still receives argv[0] as
  // it was written.
  if (program.find('/') == std::string::npos) {
    auto found = find_in_path(program);
    if (!found) return std::unexpected("program not found: " + program);
    program = found->string();
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in the order they are added: the streams must be duplicated before everything
  // from 3 up is closed, since their sources usually lie there.
  posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&fa, o.cwd->c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive exec. Without this reset a child could start with SIGTERM
  // blocked and sit out the grace period of terminate().
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 means a new group whose id is the child's pid, which is what kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = build_env(o.env);
  // These arrays only borrow pointers into o.argv and env, so both must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv_c, env_c;
  for (const auto& a : o.argv) argv_c.push_back(const_cast<char*>(a.c_str()));
  argv_c.push_back(nullptr);
  for (auto& e : env) env_c.push_back(e.data());
  env_c.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  return pid;
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void fill_status(ProcessResult& r, int status) {
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.term_signal = WTERMSIG(status);
  }
}

}  // namespace

// Empty PATH elements are skipped, not read as the current directory: "/a::/b" tries /a, then /b.
// An unset PATH uses the fallback list, while an empty one finds nothing.
std::optional<fs::path> find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view p = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!p.empty()) {
    const auto colon = p.find(':');
    const std::string_view dir = p.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      // X_OK also succeeds for a searchable directory, hence the second test.
      if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    p.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::expected<ProcessResult, std::string> run_process(const ProcessOptions& o) {
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return std::unexpected(std::string(std::strerror(errno)));
  auto pid = spawn(o, in.r, out.w, err.w);
  // The parent has to drop its copies of the child's ends. While it held out.w or err.w open, the
  // reads below would never see end of file.
  Pipe::close_fd(in.r);
  Pipe::close_fd(out.w);
  Pipe::close_fd(err.w);
  if (!pid) return std::unexpected(pid.error());

  ProcessResult result;
  std::string input = o.stdin_data.value_or("");
  std::size_t input_off = 0;
  // Without input the child gets end of file at once. With input the pipe must not block, or a
  // large write could wait on a child that is itself waiting for its output to be read.
  if (input.empty()) Pipe::close_fd(in.w);
  else ::fcntl(in.w, F_SETFL, O_NONBLOCK);

  const auto deadline = o.timeout.count() > 0 ? Clock::now() + o.timeout : Clock::time_point::max();
  bool killed = false;
  char buf[65536];
  while (out.r >= 0 || err.r >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.r >= 0) fds[n++] = {out.r, POLLIN, 0};
    if (err.r >= 0) fds[n++] = {err.r, POLLIN, 0};
    if (in.w >= 0) fds[n++] = {in.w, POLLOUT, 0};
    // A cancel token cannot wake poll, so the 100 ms limit bounds how late a cancel or deadline is
    // noticed.
    const int rc = ::poll(fds, static_cast<nfds_t>(n), 100);
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < n && rc > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.w) {
        const ssize_t w = ::write(in.w, input.data() + input_off, input.size() - input_off);
        if (w > 0) input_off += static_cast<std::size_t>(w);
        // A hard write error gives up on the remaining input by marking it as sent, which closes
        // the pipe below. EAGAIN and EINTR keep the offset for the next round.
        if (w < 0 && errno != EAGAIN && errno != EINTR) input_off = input.size();
        if (input_off >= input.size()) Pipe::close_fd(in.w);
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        std::string& sink = fds[i].fd == out.r ? result.out : result.err;
        // With a limit of 10 and 8 bytes held, a read of 5 appends 2. Later reads append nothing
        // but still empty the pipe, so the child does not stall on it.
        const std::size_t room = o.max_output_bytes > sink.size() ? o.max_output_bytes - sink.size() : 0;
        sink.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        Pipe::close_fd(fds[i].fd == out.r ? out.r : err.r);
      }
    }
    if (!killed) {
      // Cancel is tested first, so when the deadline has passed too only cancelled is set.
      if (o.cancel != nullptr && o.cancel->cancelled()) {
        result.cancelled = true;
        killed = true;
      } else if (Clock::now() >= deadline) {
        result.timed_out = true;
        killed = true;
      }
      if (killed) {
        kill_group(*pid);
        // Grandchildren may keep the pipes open; stop reading once killed.
        Pipe::close_fd(out.r);
        Pipe::close_fd(err.r);
      }
    }
  }
  Pipe::close_fd(in.w);
  // The child may close its streams and keep running: keep honouring the
  // deadline and the cancel token until it is reaped.
  int status = 0;
  while (true) {
    // After a kill the wait may block. Before it, WNOHANG returns 0 while the child runs, which
    // leads to the checks below.
    const pid_t w = ::waitpid(*pid, &status, killed ? 0 : WNOHANG);
    if (w == *pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (o.cancel != nullptr && o.cancel->cancelled()) {
        result.cancelled = true;
      } else if (Clock::now() >= deadline) {
        result.timed_out = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      kill_group(*pid);
      killed = true;
    }
  }
  fill_status(result, status);
  return result;
}


std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return std::unexpected(std::string(std::strerror(errno)));
  ProcessOptions o;
  o.argv = argv;
  auto pid = spawn(o, devnull, devnull, devnull);
  ::close(devnull);
  if (!pid) return std::unexpected(pid.error());
  std::thread([p = *pid] {
    int status = 0;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<ChildProcess, std::string> ChildProcess::start(const ProcessOptions& options, int out_fd, int err_fd,
                                                            int in_fd) {
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return std::unexpected(std::string(std::strerror(errno)));
  auto pid = spawn(options, in_fd >= 0 ? in_fd : devnull, out_fd >= 0 ? out_fd : devnull,
                   err_fd >= 0 ? err_fd : devnull);
  ::close(devnull);
  if (!pid) return std::unexpected(pid.error());
  return ChildProcess(*pid);
}

// Clearing the source keeps its destructor from starting a reaper for a child that now belongs to
// this handle.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
  other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far needs its reaper before its pid is overwritten.
    detach();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
    other.status_.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() { detach(); }

std::optional<int> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = status;
  return status_;
}

// Checks at least once, even with a zero limit, and can overrun by about one interval: limit 120
// and poll 50 check near 0, 50, 100 and 150 ms.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (auto s = try_wait()) return s;
    if (pid_ <= 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll);
  }
}

int ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // A failed wait is stored as -1, so later calls return at once.
  status_ = r == pid_ ? status : -1;
  return *status_;
}

void ChildProcess::signal(int sig) const {
  if (pid_ <= 0 || status_) return;
  ::kill(-pid_, sig);
  ::kill(pid_, sig);
}

// A child that ends just before SIGKILL is sent is still unreaped, so the pid is still its own and
// wait() collects its real status.
int ChildProcess::terminate(std::chrono::milliseconds grace) {
  signal(SIGTERM);
  if (auto s = wait_for(grace)) return *s;
  signal(SIGKILL);
  return wait();
}

void ChildProcess::detach() {
  if (pid_ > 0 && !status_ && !try_wait()) {
    std::thread([p = pid_] {
      int status = 0;
      while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  pid_ = -1;
  status_.reset();
}

// Takes the raw wait status, not an exit code: on Linux 256 reads as "exit code 1" and 9 as
// "signal 9".
std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace velto::core

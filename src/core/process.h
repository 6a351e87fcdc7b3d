#pragma once
// Child processes: spawned from an argument vector (never a shell string),
// inherited descriptors closed, in their own process group, output drained
// while they run, and killed and reaped on deadline or cancel.
#include "core/cancel.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velto::core {

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set or override
  std::chrono::milliseconds timeout{0};                  // 0: no deadline
  const CancelToken* cancel = nullptr;
  std::size_t max_output_bytes = 64u << 20;  // per stream; the rest is drained and dropped
  std::optional<std::string> stdin_data;
};

struct ProcessResult {
  int exit_code = -1;     // -1 when ended by a signal
  int term_signal = 0;
  bool timed_out = false;
  bool cancelled = false;
  std::string out;
  std::string err;
  bool success() const { return exit_code == 0 && !timed_out && !cancelled; }
};

// Runs to completion (or deadline/cancel); the error is a spawn failure text.
std::expected<ProcessResult, std::string> run_process(const ProcessOptions& options);

// Starts a program without waiting for it; a background thread reaps it.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  int code = -1;  // -1 when ended by a signal
  int signal = 0;
};
// "exit code: 1", or "signal: 9" for a child ended by a signal.
std::string exit_status_text(const ExitStatus& s);

// A child that runs on while the caller does other work (a server it polls
// over HTTP). The handle kills and reaps it at the latest when destroyed, so
// no child outlives its owner's scope.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Nothing while it runs; its status once it has ended. The error is the
  // system's text when the question itself fails.
  std::expected<std::optional<ExitStatus>, std::string> try_wait();
  // SIGKILL to its process group; nothing once it has been reaped.
  void kill();
  // Blocks until it has ended.
  ExitStatus wait();

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// Descriptors the child gets as its standard streams; -1 is the null device.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts options.argv with its cwd and environment (timeout, cancel and the
// output limits of run_process do not apply). The error is a spawn failure text.
std::expected<ChildProcess, std::string> spawn_child(const ProcessOptions& options, ChildStreams streams);

// Full path of a program found in PATH, if any.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

}  // namespace velto::core

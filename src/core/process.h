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

// A long-running child the caller owns: started in its own process group
// with standard input and output on the given descriptors (-1: /dev/null); the owner signals, waits for and reaps it. Dropping a
// handle of a child still running leaves a reaper behind (no zombie).
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> start(const ProcessOptions& options, int out_fd = -1,
                                                        int err_fd = -1, int in_fd = -1);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  // The wait status once the child has ended (reaped then); nothing while it
  // runs or when it cannot be asked.
  std::optional<int> try_wait();
  // Waits up to `limit` (polling every `poll`); the status when it ended.
  std::optional<int> wait_for(std::chrono::milliseconds limit,
                              std::chrono::milliseconds poll = std::chrono::milliseconds(50));
  int wait();
  // Sends the signal to the child's process group (and the child).
  void signal(int sig) const;
  // SIGTERM, then SIGKILL when it has not ended after `grace`; reaps it.
  int terminate(std::chrono::milliseconds grace);
  // Lets it run on alone; a background thread reaps it when it ends.
  void detach();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  int pid_ = -1;
  std::optional<int> status_;
};

// "exit code N" or "signal N" of a wait status.
std::string describe_wait_status(int status);

// Full path of a program found in PATH, if any.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

}  // namespace velto::core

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

// Full path of a program found in PATH, if any.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

}  // namespace velto::core

/*
 * Starts the program with its stdout on a pipe and turns the lines it prints into port and token
 * pairs. The constructor merges the environment and spawns the child, next_address reads the pipe
 * through a buffer that lasts between calls, and wait_exit reaps a child that ends by itself. The
 * pid ties them together: while it is positive, the destructor kills and reaps the child.
 */
#pragma once
// `velto-desktop --serve --port 0` run as a child, its stdout read line by
// line for the "Velto serving at …" address; killed when it goes out of scope.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velto::test {

class ServedProgram {
 public:
  // `env_extra` entries replace inherited variables of the same name.
  ServedProgram(const std::filesystem::path& exe, const std::vector<std::pair<std::string, std::string>>& env_extra) {
    // Close-on-exec keeps both pipe ends out of the child, while the copy made on descriptor 1
    // stays open there. The parent also closes its write end after the spawn, since otherwise a
    // read would not report end of file when the child exits.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const auto name = kv.substr(0, kv.find('='));
      bool overridden = false;
      for (const auto& [k, v] : env_extra) overridden = overridden || k == name;
      if (!overridden) env.push_back(kv);
    }
    for (const auto& [k, v] : env_extra) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn returns.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe_s = exe.string(), serve = "--serve", port = "--port", zero = "0";
    char* argv[] = {exe_s.data(), serve.data(), port.data(), zero.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, exe_s.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("spawn failed");
  }
  ~ServedProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  ServedProgram(const ServedProgram&) = delete;
  ServedProgram& operator=(const ServedProgram&) = delete;

  // The next "Velto serving at ..." line: (port, token).
  std::optional<std::pair<int, std::string>> next_address(std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The whole line must match, so other output is passed over. Port 40123 with token ab12 gives
    // the pair (40123, "ab12").
    static const std::regex kLine(R"(^Velto serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)");
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // Buffered lines are used up before the pipe is polled, because one read may bring several.
      // An unfinished line stays for the next read.
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        std::smatch m;
        if (std::regex_match(line, m, kLine)) return std::pair{std::stoi(m[1]), m[2].str()};
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      // The short wait brings the loop back to its deadline check even when the child prints
      // nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The pid is reaped and may be reused, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace velto::test

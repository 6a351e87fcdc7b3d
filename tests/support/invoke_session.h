/*
 * Forks the binary with one pipe as its standard input and another as its standard output, and
 * keeps the opposite ends in the parent. Requests go out through send, and replies gather in a
 * buffer from which read_line hands out one line at a time. Closing the input tells the child that
 * no more requests follow, so nothing can be sent after finish. Destruction closes the input too,
 * then waits for the child and kills it if it lingers.
 */
#pragma once
// One running `velto-desktop invoke -` whose request lines are written and
// whose output lines are read while it runs, so a test can send a cancel
// after a job has reached its peer and see when each reply arrives.
#include "support/velto_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velto::test {

class InvokeSession {
 public:
  // `env` entries override the inherited environment; proxies are cleared
  // unless the test sets them.
  // `binary` is velto-desktop unless a test drives one of its test builds.
  InvokeSession(const std::filesystem::path& xdg_data_home, std::vector<std::pair<std::string, std::string>> env = {},
                const std::string& binary = velto_binary()) {
    std::vector<std::pair<std::string, std::string>> all = {
        {"HTTP_PROXY", ""}, {"http_proxy", ""}, {"HTTPS_PROXY", ""}, {"https_proxy", ""},
        {"ALL_PROXY", ""},  {"all_proxy", ""},  {"NO_PROXY", ""},    {"no_proxy", ""}};
    all.emplace_back("XDG_DATA_HOME", xdg_data_home.string());
    // A caller's entry replaces an earlier one of the same name, so each name is passed once and
    // the last value wins.
    for (const auto& [k, v] : env) {
      std::erase_if(all, [&](const auto& kv) { return kv.first == k; });
      all.emplace_back(k, v);
    }
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      // "PATH=/usr/bin" yields "PATH", which is compared with the override names so that an
      // inherited copy is dropped.
      const auto name = kv.substr(0, kv.find('='));
      bool overridden = false;
      for (const auto& [k, v] : all) overridden = overridden || k == name;
      if (!overridden) envs.push_back(kv);
    }
    for (const auto& [k, v] : all) envs.push_back(k + "=" + v);

    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts. A stray copy of
    // the input's write end would stop the child from seeing end of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string bin = binary;
    std::vector<char*> argv = {const_cast<char*>(bin.c_str()), const_cast<char*>("invoke"), const_cast<char*>("-"),
                               nullptr};
    // These pointers refer into the strings of envs, which must not change before execve. Building
    // them ahead of the fork spares the child any allocation.
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child uses _exit when execve fails, so it never returns into the test or runs the
    // parent's exit handlers.
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close_range(3, ~0U, 0);
      ::execve(bin.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, a read reports end of output once the last writer is
    // gone.
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~InvokeSession() {
    close_input();
    if (pid_ > 0) {
      // Either path reaps the child, so no zombie is left. The output pipe stays open meanwhile,
      // so late writes still have a reader.
      if (!wait_exit(std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (from_child_ >= 0) ::close(from_child_);
  }
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  void send(const std::string& line) {
    const std::string l = line + "\n";
    std::size_t done = 0;
    // A pipe may accept only part of a long line, so writing resumes at the first unsent byte.
    while (done < l.size()) {
      const ssize_t n = ::write(to_child_, l.data() + done, l.size() - done);
      if (n <= 0) throw std::runtime_error("write to velto-desktop failed");
      done += static_cast<std::size_t>(n);
    }
  }
  // The next output line, or nothing when none comes within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The deadline is fixed once, so output trickling in without a newline cannot extend the wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      // With "a\nb\nc" buffered, two calls return "a" and "b" without polling, and "c" waits for
      // its newline.
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_child_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the remaining time decides.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(from_child_, buf, sizeof buf);
      // End of output gives the same empty result as a timeout, and an unfinished last line stays
      // in the buffer.
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    // The -1 makes a second call harmless, as when the destructor follows finish.
    to_child_ = -1;
  }
  // Closes the input and collects every remaining line.
  std::vector<std::string> finish() {
    close_input();
    std::vector<std::string> lines;
    while (auto l = read_line()) lines.push_back(std::move(*l));
    return lines;
  }

 private:
  bool wait_exit(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // WNOHANG returns 0 while the child still runs. A match means it has been reaped, after
      // which its pid must not be signalled.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      ::usleep(10'000);
    }
    return false;
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  // Bytes already read but not yet returned, possibly several lines and a partial one.
  std::string pending_;
};

}  // namespace velto::test

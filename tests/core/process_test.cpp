/*
 * Runs real commands through run_process and checks the exit code, both output streams, stdin, the
 * deadline and cancellation. Each test fills a ProcessOptions and reads the returned result, which
 * is empty when the program cannot be started. The programs sh, echo, sleep and cat must be on the
 * PATH, and the liveness check reads Linux's /proc.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

namespace velto::core {
namespace {

// A killed process that nobody reaped yet is a zombie: dead for our purposes.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to find. The state letter is two places on: in "42 (sleep) S" they are at 9 and 11.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(RunProcess, CapturesBothStreamsAndExitCode) {
  ProcessOptions o;
  o.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
  auto r = run_process(o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(RunProcess, ArgumentsAreNeverInterpretedByAShell) {
  ProcessOptions o;
  o.argv = {"echo", "$(id)", "; rm -rf /"};
  auto r = run_process(o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "$(id) ; rm -rf /\n");
}

TEST(RunProcess, DeadlineKillsTheWholeGroupAndReaps) {
  ProcessOptions o;
  // The grandchild keeps the pipes open; the group kill must end it too.
  o.argv = {"sh", "-c", "sleep 600 & echo $!; wait"};
  o.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process(o);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  // Not held until the grandchild's 600 s: the bound sits at half of them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
  const pid_t grandchild = std::stoi(r->out);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(alive(grandchild));
}

TEST(RunProcess, CancelTokenStopsTheChild) {
  CancelToken token;
  ProcessOptions o;
  o.argv = {"sleep", "30"};
  o.cancel = &token;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  auto r = run_process(o);
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a joinable
  // thread ends the whole test program.
  t.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->success());
}

TEST(RunProcess, MissingProgramIsASpawnError) {
  ProcessOptions o;
  o.argv = {"velto-no-such-program"};
  EXPECT_FALSE(run_process(o).has_value());
}

TEST(RunProcess, FeedsStdin) {
  ProcessOptions o;
  o.argv = {"cat"};
  // More than a Linux pipe holds by default (64 KiB), so input and output must be moved together;
  // writing everything first would leave both sides blocked.
  o.stdin_data = std::string(200000, 'z');
  auto r = run_process(o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 200000u);
}

}  // namespace
}  // namespace velto::core

#pragma once
// Where command bodies run: one serial thread for synchronous commands (in
// arrival order) and a thread pool for asynchronous ones and their blocking
// work. Every task body is wrapped so an escaping exception never ends a thread.
// Threads start when work first needs them: a one-shot `invoke` that runs one
// command starts one thread, not the whole pool.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace velto::core {

// Names the calling thread for debuggers and `top -H`; Linux keeps the first
// 15 bytes of the name.
void set_current_thread_name(std::string_view name);

class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  void post(std::function<void()> task);

 private:
  void run(std::stop_token stop);
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_;
  std::jthread thread_;  // started by the first post
};

// Runs up to `threads` tasks at once, each on the thread that went idle last.
// A thread is added only when a task arrives and no idle thread is free to
// take it; idle threads stay.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  void post(std::function<void()> task);
  // Waits for all outstanding work, including what running tasks post, then
  // stops the threads; posts after that are dropped.
  void join();
  // Threads started so far, and of those the ones waiting for work.
  std::size_t started_threads() const;
  std::size_t idle_threads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto::core
